#pragma once
// When zlib's memory level cannot change its output. The memory level sets two things only: the
// size of the hash that finds earlier occurrences of three bytes, and how many symbols a block
// holds before it is closed. A colliding hash entry is checked against the bytes and skipped, so
// it changes the result only when the walk along a hash chain stops at its limit before the
// chain ends; a block is closed early only on input of at least its symbol count. Input short
// enough and without crowded hash buckets thus deflates to the same stream at such memory levels.
// Tested against the zlib in use; another deflate library is never assumed to behave so.
#include <cstddef>
#include <cstdint>
#include <span>

namespace jx::pngenc {

// Whether deflating `data` as one stream at this level and strategy (and any one window size)
// gives, at this memory level, the very stream it gives at every other memory level this answers
// true for.
bool MemoryLevelKeepsOutput(std::span<const uint8_t> data, int level, int strategy, int memLevel);

// The input size above which the answer is false at every memory level.
inline constexpr size_t kLargestMemoryLevelFreeInput = (size_t(1) << 15) - 2;

}  // namespace jx::pngenc
