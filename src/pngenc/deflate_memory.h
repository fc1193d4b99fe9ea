#pragma once
// Working memory of deflate streams kept for the next stream. A stream holds a few hundred
// kilobytes (window, hash chains, pending output); the trials start one stream after another,
// and memory freed after each would go back to the system and be fetched again: a system call
// that flushes every core's address cache, then page faults. Kept blocks are handed out again
// as they are, as malloc hands out memory: a stream's output never depends on what its memory
// held before.
#include <zlib.h>

#include <cstddef>

namespace jx::pngenc {

// Has z take its memory from the kept blocks; call before deflateInit2.
void UseKeptMemory(z_stream& z);

// Bytes held in kept blocks not in use (for tests).
size_t KeptMemoryBytes();

}  // namespace jx::pngenc
