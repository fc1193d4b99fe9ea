// Deflate streams on kept memory: a stream takes the blocks an earlier one left as they are,
// full of that stream's window and tables, and must still write what it writes on fresh memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "pngenc/deflate_memory.h"
#include "pngenc_test_util.h"

namespace jx {
namespace {

struct Stream {
    int level, memLevel, strategy, windowBits;
};

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, const Stream& p, bool kept) {
    return test::DeflateAll(data, p.level, p.memLevel, p.strategy, p.windowBits, kept);
}

// Noise fills the window and every hash chain; the rows after it repeat, so matches are found
// only where the tables hold what this stream put there.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

std::vector<uint8_t> Rows(size_t rows, size_t width) {
    std::vector<uint8_t> v;
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < width; ++x) v.push_back(uint8_t((x * 3 + y / 4) ^ (x % 7 == 0 ? y : 0)));
    return v;
}

TEST(PngDeflateMemory, ReusedBlocksWriteWhatFreshMemoryWrites) {
    const std::vector<std::pair<std::vector<uint8_t>, Stream>> runs = {
        {Noise(300000, 1), {9, 9, Z_DEFAULT_STRATEGY, 15}},  // leaves full tables behind
        {Rows(40, 97), {9, 9, Z_DEFAULT_STRATEGY, 15}},       // a small stream on them
        {Rows(40, 97), {9, 9, Z_FILTERED, 15}},
        {Noise(70000, 2), {6, 8, Z_DEFAULT_STRATEGY, 15}},
        {Rows(300, 301), {6, 8, Z_DEFAULT_STRATEGY, 15}},
        {Rows(5, 10), {1, 1, Z_HUFFMAN_ONLY, 9}},
        {Rows(300, 301), {9, 9, Z_RLE, 15}},
        {Rows(40, 97), {9, 9, Z_DEFAULT_STRATEGY, 15}},
    };
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Deflate(runs[i].first, runs[i].second, true), Deflate(runs[i].first, runs[i].second, false));
    }
    // The blocks are taken again, not fetched anew: the same streams keep no more than before.
    const size_t kept = pngenc::KeptMemoryBytes();
    EXPECT_GT(kept, 0u);
    for (const auto& [data, stream] : runs) Deflate(data, stream, true);
    EXPECT_EQ(pngenc::KeptMemoryBytes(), kept);
}

TEST(PngDeflateMemory, StreamsOnSeveralThreadsAtOnce) {
    const std::vector<uint8_t> data = Rows(200, 150);
    const Stream kinds[] = {{9, 9, Z_DEFAULT_STRATEGY, 15}, {6, 8, Z_FILTERED, 15}, {9, 8, Z_RLE, 12}};
    std::vector<std::vector<uint8_t>> expected;
    for (const Stream& s : kinds) expected.push_back(Deflate(data, s, false));
    std::vector<int> wrong(6, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const size_t k = (t + size_t(round)) % 3;
                if (Deflate(data, kinds[k], true) != expected[k]) ++wrong[t];
            }
        });
    for (std::thread& t : threads) t.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace jx
