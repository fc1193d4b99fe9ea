// The memory levels said not to change zlib's output must give the very same stream, on data of
// every shape a PNG trial deflates; and the saying must not be empty where it matters (small
// images, whose memory pass it makes free).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pngenc/deflate_equivalence.h"
#include "pngenc_test_util.h"

namespace jx {
namespace {

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level, int strategy, int memLevel, int windowBits) {
    return test::DeflateAll(data, level, memLevel, strategy, windowBits);
}

uint32_t Next(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
}

// Bytes drawn from `alphabet` values: few values give long, crowded hash chains.
std::vector<uint8_t> Drawn(size_t n, unsigned alphabet, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(Next(seed) % alphabet * (256 / alphabet));
    return v;
}

// Rows as the PNG encoder hands them over: a filter byte, then a smooth ramp with some noise.
std::vector<uint8_t> Rows(size_t width, size_t height, uint32_t seed) {
    std::vector<uint8_t> v;
    for (size_t y = 0; y < height; ++y) {
        v.push_back(uint8_t(y % 5));
        for (size_t x = 0; x < width; ++x) v.push_back(uint8_t((x * 3 + y) / 4 + (Next(seed) % 8 == 0 ? Next(seed) % 4 : 0)));
    }
    return v;
}

// Short runs of a few strings whose three-byte hashes collide at some memory levels, repeated far
// past every chain limit.
std::vector<uint8_t> Colliding(size_t n, uint32_t seed) {
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const uint8_t a = uint8_t(Next(seed) % 2 ? 0x11 : 0x11 ^ 0xE0), b = uint8_t(Next(seed) % 2 ? 0x22 : 0x22 ^ 0xC0);
        v.insert(v.end(), {a, b, 0x33, uint8_t(Next(seed) % 3)});
    }
    v.resize(n);
    return v;
}

TEST(DeflateEquivalence, MemoryLevelsSaidFreeGiveTheSameStream) {
    std::map<std::string, std::vector<uint8_t>> inputs = {
        {"empty", {}},
        {"one byte", {7}},
        {"three bytes", {1, 2, 3}},
        {"noise 1000", Drawn(1000, 256, 1)},
        {"noise 16382", Drawn(16382, 256, 2)},
        {"noise 16383", Drawn(16383, 256, 3)},
        {"noise 32766", Drawn(32766, 256, 4)},
        {"four values 3000", Drawn(3000, 4, 5)},
        {"four values 16000", Drawn(16000, 4, 6)},
        {"sixteen values 12000", Drawn(12000, 16, 7)},
        {"rows 32x32", Rows(96, 32, 8)},
        {"rows 64x64", Rows(192, 64, 9)},
        {"rows 100x100 grey", Rows(100, 100, 10)},
        {"zeros 10000", std::vector<uint8_t>(10000, 0)},
        {"zeros 40000", std::vector<uint8_t>(40000, 0)},
        {"colliding 8000", Colliding(8000, 11)},
        {"colliding 30000", Colliding(30000, 12)},
    };
    int free = 0, differing = 0;
    for (const auto& [name, data] : inputs) {
        for (int level : {1, 3, 4, 6, 8, 9})
            for (int strategy = 0; strategy <= 4; ++strategy)
                for (int windowBits : {15, 10}) {
                    SCOPED_TRACE(name + " level " + std::to_string(level) + " strategy " + std::to_string(strategy) +
                                 " window " + std::to_string(windowBits));
                    std::vector<uint8_t> reference;
                    int referenceLevel = 0;
                    for (int memLevel = 1; memLevel <= 9; ++memLevel) {
                        if (!pngenc::MemoryLevelKeepsOutput(data, level, strategy, memLevel)) continue;
                        ++free;
                        std::vector<uint8_t> stream = Deflate(data, level, strategy, memLevel, windowBits);
                        if (referenceLevel == 0) {
                            reference = std::move(stream);
                            referenceLevel = memLevel;
                        } else {
                            EXPECT_EQ(stream, reference) << "memory level " << memLevel << " against " << referenceLevel;
                        }
                    }
                }
        // Where the answer matters: the streams of levels 8 and 9 do differ on some inputs here,
        // and then the answer must not be yes for both.
        if (Deflate(data, 9, 0, 8, 15) != Deflate(data, 9, 0, 9, 15)) {
            ++differing;
            EXPECT_FALSE(pngenc::MemoryLevelKeepsOutput(data, 9, 0, 8) && pngenc::MemoryLevelKeepsOutput(data, 9, 0, 9)) << name;
        }
    }
    EXPECT_GT(differing, 0);
    EXPECT_GT(free, 1000);
    // The small images the memory pass looks at: the default pass (9 against 8) costs nothing.
    for (const char* name : {"rows 32x32", "rows 64x64", "rows 100x100 grey", "zeros 10000", "four values 3000"})
        for (int strategy = 0; strategy <= 3; ++strategy)
            for (int memLevel : {8, 9}) EXPECT_TRUE(pngenc::MemoryLevelKeepsOutput(inputs[name], 9, strategy, memLevel)) << name;
    // Past the block size of memory level 8, or with crowded mixed buckets, no.
    EXPECT_FALSE(pngenc::MemoryLevelKeepsOutput(inputs["noise 16383"], 9, 0, 8));
    EXPECT_FALSE(pngenc::MemoryLevelKeepsOutput(inputs["colliding 30000"], 9, 0, 9));
}

}  // namespace
}  // namespace jx
