#include "pngenc/deflate_equivalence.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace jx::pngenc {
namespace {

// The reasoning holds for zlib's own deflate; a library standing in for it under zlib's name
// (which adds its own words to the version) may search otherwise.
bool ZlibAsReasoned() {
    static const bool ok = [] {
        const char* v = zlibVersion();
        const size_t n = std::strlen(v);
        if (n < 4 || std::strncmp(v, "1.", 2) != 0) return false;
        if (v[2] != '2' && v[2] != '3') return false;
        return std::all_of(v, v + n, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    }();
    return ok;
}

// The fewest entries a chain walk at this level looks at before it stops (its limit, quartered
// once a good match is in hand); 0 for the fast levels, which insert strings otherwise and are
// not answered for.
int ChainWalkFloor(int level) {
    switch (level) {
    case 4: return 16 >> 2;
    case 5: return 32 >> 2;
    case 6: return 128 >> 2;
    case 7: return 256 >> 2;
    case 8: return 1024 >> 2;
    case 9: return 4096 >> 2;
    default: return 0;
    }
}

// Whether no hash bucket of this memory level holds more than `limit` positions while mixing
// different three-byte strings. A bucket of one string alone holds the same chain at every
// memory level, cut off where it is cut off, so its size does not matter.
bool NoCrowdedMixedBucket(std::span<const uint8_t> data, int memLevel, size_t limit) {
    if (data.size() < 3) return true;
    const unsigned bits = unsigned(memLevel) + 7, shift = (bits + 2) / 3, mask = (1u << bits) - 1;
    // The buckets in use, in an open table of twice as many slots as positions (as many of its
    // pages fetched as the input needs, and emptied after each call). A slot: the hash + 1, the
    // count (below 2^15, as the input is), whether it is mixed, and the first string's first two
    // bytes, which with the hash tell the third.
    constexpr uint64_t kMixed = 1u << 15, kCount = kMixed - 1;
    constexpr size_t kMostSlots = size_t(1) << 16;
    thread_local const std::unique_ptr<uint64_t[]> table(new (std::nothrow) uint64_t[kMostSlots]);
    thread_local size_t zeroed = 0;  // the table's first slots are zero, fetched as needed
    if (!table) return false;
    const size_t positions = data.size() - 2;
    const size_t slots = std::min(kMostSlots, std::bit_ceil(positions * 2));
    const int slotBits = std::countr_zero(slots);
    uint64_t* const t = table.get();
    if (zeroed < slots) {
        std::fill(t + zeroed, t + slots, 0);
        zeroed = slots;
    }
    bool crowded = false;
    for (size_t p = 0; p < positions && !crowded; ++p) {
        const uint32_t h = ((uint32_t(data[p]) << (2 * shift)) ^ (uint32_t(data[p + 1]) << shift) ^ data[p + 2]) & mask;
        const uint64_t key = uint64_t(h + 1) << 32, head = (uint64_t(data[p]) << 8 | data[p + 1]) << 16;
        // The hash's high bits pick the slot too: masking alone would pile up strings that
        // differ in their first byte.
        size_t i = (h * 0x9E3779B1u) >> (32 - slotBits);
        while (t[i] != 0 && (t[i] & ~uint64_t(0xFFFFFFFF)) != key) i = (i + 1) & (slots - 1);
        uint64_t& b = t[i];
        if (b == 0) b = key | head;
        else if ((b & 0xFFFF0000u) != head) b |= kMixed;
        ++b;
        crowded = (b & kMixed) && (b & kCount) > limit;
    }
    std::fill(t, t + slots, 0);
    return !crowded;
}

}  // namespace

bool MemoryLevelKeepsOutput(std::span<const uint8_t> data, int level, int strategy, int memLevel) {
    if (!ZlibAsReasoned() || memLevel < 1 || memLevel > 9 || level < 1 || level > 9) return false;
    // Fewer symbols than a block holds: no block is closed before the end.
    if (data.size() + 2 > (size_t(1) << (memLevel + 6))) return false;
    if (strategy == Z_HUFFMAN_ONLY || strategy == Z_RLE) return true;  // they look nothing up
    const int floor = ChainWalkFloor(level);
    if (floor == 0) return false;
    // No chain is longer than the input.
    return data.size() <= size_t(floor) + 2 || NoCrowdedMixedBucket(data, memLevel, size_t(floor));
}

}  // namespace jx::pngenc
