// Palette order: the orders of the colour table, and the choice of the one that encodes smallest.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "pngopt/output_internal.h"
#include "pngopt/trial_engine.h"

namespace jx::quillox {
namespace {

using detail::Hi;

// Channels are 16 bits each in the 64-bit value, R at the top: channel 0 shifts by 48, channel 3
// (alpha) by 0.
uint16_t Ch(uint64_t rgba, int channel) { return uint16_t(rgba >> (48 - 16 * channel)); }

using ColorTable = std::vector<ColorUse>;

// Quicksort-like callers compare the full key; ties keep their order. Each entry's key is
// worked out once, not at every comparison.
template <typename Key>
void SortByKey(ColorTable& table, size_t start, Key key, bool descending) {
    // The key is paired with the entry's index so that the sort moves small pairs, not table
    // entries; start must not exceed the table's size.
    std::vector<std::pair<int64_t, size_t>> keyed;  // key, place in the table
    keyed.reserve(table.size() - start);
    for (size_t i = start; i < table.size(); ++i) keyed.emplace_back(key(table[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
        return descending ? x.first > y.first : x.first < y.first;
    });
    // A copy of the unsorted tail is needed because the tail is overwritten in place while its old
    // entries are still being read.
    const ColorTable unsorted(table.begin() + std::ptrdiff_t(start), table.end());
    for (size_t i = 0; i < keyed.size(); ++i) table[start + i] = unsorted[keyed[i].second - start];
}

using Features = std::array<int64_t, 4>;

// Each entry is followed by the nearest of those after it (first minimum), the distance being
// the sum of the squared differences of four features of each colour.
template <typename FeaturesOf>
void NearestNeighbourChain(ColorTable& table, size_t start, FeaturesOf featuresOf) {
    // The vector is sized for the whole table so indices match the table's, but only entries from
    // start on get features.
    std::vector<Features> f(table.size());
    for (size_t i = start; i < table.size(); ++i) f[i] = featuresOf(table[i].rgba);
    auto distance = [&](size_t a, size_t b) {
        int64_t s = 0;
        for (int c = 0; c < 4; ++c) s += (f[a][c] - f[b][c]) * (f[a][c] - f[b][c]);
        return s;
    };
    // The loop stops when two entries remain after p, since the last one has nothing left to be
    // chosen from.
    for (size_t p = start; p + 2 < table.size(); ++p) {
        size_t nearest = p + 1;
        int64_t best = distance(p, p + 1);
        for (size_t q = p + 2; q < table.size(); ++q) {
            int64_t d = distance(p, q);
            if (d < best) best = d, nearest = q;
        }
        // The features are swapped along with the entries so that f[i] keeps describing table[i]
        // for the later steps.
        std::swap(table[p + 1], table[nearest]);
        std::swap(f[p + 1], f[nearest]);
    }
}

int64_t UseCount(const ColorUse& c) { return int64_t(c.count); }

int64_t ScaledLuma(uint64_t v, bool withAlpha) {
    double y = (0.299 * Hi(v, 0) + 0.587 * Hi(v, 1) + 0.114 * Hi(v, 2)) / 256;
    if (withAlpha) y += Hi(v, 3) / 256.0;
    // Multiplying by 2147483647 keeps the fractional part of the luma as integer key differences
    // instead of losing it in the cast.
    return int64_t(y * 2147483647.0);
}

// Bit 7 of A, R, G, B, then bit 6 ...
int64_t InterleavedCode(uint64_t v) {
    // Eight bit planes of four channels fill 32 bits. For example, a colour whose only set bit
    // among those taken is bit 7 of Hi(v, 3) gives 0x80000000.
    uint32_t c = 0;
    for (int bit = 7; bit >= 0; --bit)
        for (int ch : {3, 0, 1, 2}) c = c << 1 | ((Hi(v, ch) >> bit) & 1);
    return int64_t(c);
}

// The distance of the plain chains: the high bytes of R, G, B and A.
Features HighBytes(uint64_t v) { return {Hi(v, 0), Hi(v, 1), Hi(v, 2), Hi(v, 3)}; }

// The distance of the luma-ordered chain: luma, two chroma differences and alpha.
Features LumaChroma(uint64_t v) {
    int64_t r = Ch(v, 0), g = Ch(v, 1), b = Ch(v, 2);
    int64_t y = (r + 2 * g + b) >> 2;
    // For a grey colour, r - y is 0, so (0 - 32768) & 0xFFFF is 32768, and shifting by 8 gives 128
    // for both chroma features.
    return {y / 256, (((r - y) / 2 - 32768) & 0xFFFF) >> 8, (((b - y) / 2 - 32768) & 0xFFFF) >> 8, Ch(v, 3) / 256};
}

void OrderByUseCount(ColorTable& t, size_t start) { SortByKey(t, start, UseCount, true); }

void OrderByInterleavedCode(ColorTable& t, size_t start) {
    SortByKey(t, start, [](const ColorUse& c) { return InterleavedCode(c.rgba); }, true);
}

void OrderByLumaAlpha(ColorTable& t, size_t start) {
    SortByKey(t, start, [](const ColorUse& c) { return ScaledLuma(c.rgba, true); }, true);
}

void OrderByUseCountChain(ColorTable& t, size_t start) {
    SortByKey(t, start, UseCount, true);
    NearestNeighbourChain(t, start, HighBytes);
}

void OrderByRareFirstChain(ColorTable& t, size_t start) {
    SortByKey(t, start, UseCount, false);
    NearestNeighbourChain(t, start, HighBytes);
}

void OrderByLumaChromaChain(ColorTable& t, size_t start) {
    SortByKey(t, start, [](const ColorUse& c) { return ScaledLuma(c.rgba, false); }, false);
    NearestNeighbourChain(t, start, LumaChroma);
}

}  // namespace

void OrderColorTable(std::vector<ColorUse>& table, PaletteOrder order, bool transparentFirst) {
    // With fewer than three entries, every order gives the same table, so it is left as it is.
    if (table.size() < 3) return;
    size_t start = 0;
    // Only the first fully transparent entry goes to the front, and start = 1 keeps the chosen
    // order from moving it; with no such entry, the whole table is ordered.
    if (transparentFirst) {
        for (size_t i = 0; i < table.size(); ++i)
            if (Ch(table[i].rgba, 3) == 0) {
                std::swap(table[0], table[i]);
                start = 1;
                break;
            }
    }
    switch (order) {
        case PaletteOrder::UseCount: OrderByUseCount(table, start); break;
        case PaletteOrder::InterleavedCode: OrderByInterleavedCode(table, start); break;
        case PaletteOrder::LumaAlpha: OrderByLumaAlpha(table, start); break;
        case PaletteOrder::UseCountChain: OrderByUseCountChain(table, start); break;
        case PaletteOrder::RareFirstChain: OrderByRareFirstChain(table, start); break;
        case PaletteOrder::LumaChromaChain: OrderByLumaChromaChain(table, start); break;
    }
}

namespace detail {

std::optional<Candidate> ChoosePaletteOrder(const WorkImage& image, const Options& options, int depth,
                                            Transparency kind, const Measurer& m, const SizeLimit& limit,
                                            const SizeSeen& seen) {
    if (!Reorderable(image, options)) {
        // A palette of 2^depth entries must hold every colour: at depth 4, for example, a 17-entry
        // palette gives no candidate.
        if ((size_t(1) << depth) < image.palette.size()) return std::nullopt;
        return Measure(BuildInputPalette(image, depth), m, limit, seen);
    }
    const std::vector<ColorUse>& base = image.analysis.colorTable;
    if ((size_t(1) << depth) < base.size()) return std::nullopt;
    constexpr size_t kOrders = std::size(kChooserOrders);
    // Binary transparency doubles the orders. Index i below kOrders uses order i as it is, and
    // index i from kOrders on uses order i - kOrders with the transparent entry first.
    const size_t count = (kind == Transparency::Binary ? 2 : 1) * kOrders;
    std::vector<OutputImage> images(count);
    ParallelFor(m.Pool(), count, [&](size_t i) {
        std::vector<ColorUse> table = base;
        // Each job orders its own copy of the table and writes only images[i], so the jobs share
        // no state to change.
        OrderColorTable(table, kChooserOrders[i % kOrders], i >= kOrders);
        images[i] = BuildPalette(image, table, depth);
    });
    std::vector<const OutputImage*> list;
    for (const OutputImage& out : images) list.push_back(&out);
    // Winner's index points into list, which matches images one to one. Since Winner replaces the
    // best only on a strictly smaller size, a tie goes to the lower index, that is, to the order
    // without transparent-first.
    std::optional<Measurer::Measured> w = m.Winner(list, Measurer::NoneAndAll(), limit, seen);
    if (!w) return std::nullopt;
    return Candidate{std::move(images[w->index]), w->size};
}

}  // namespace detail
}  // namespace jx::quillox
