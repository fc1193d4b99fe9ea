// Choosing the output layout, and reducing colours to fit one: the pixels written are the
// pixels read, or the reduced ones.
#include <gtest/gtest.h>

#include <set>

#include "common/test_data.h"
#include "pngopt/encoder.h"
#include "pngopt/output.h"
#include "pngopt/quantize.h"
#include "quillox_test_util.h"

namespace jx::quillox {
namespace {
using test::MakeImage;
using test::Opts;
using test::Rgba8;

WorkImage Suite(const std::string& name, bool clean = true) {
    return ReadInputFile((jx::test::PngSuiteDir() / (name + ".png")).string(), ReadSettings{GammaMode::Keep, clean});
}

// Same alpha everywhere, same colour where visible (or everywhere when strict).
void ExpectSamePixels(const WorkImage& want, const std::vector<uint8_t>& png, bool strict) {
    // Reads the encoded bytes back with the second setting false, so the comparison sees the
    // samples as stored.
    WorkImage got = ReadPng(png, ReadSettings{GammaMode::Keep, false});
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    auto to16 = [](uint16_t v, int depth) { return depth == 16 ? uint32_t(v) : uint32_t(v >> 8) * 257; };
    // `i` steps over RGBA quadruples, so i / 4 is the pixel index reported on failure.
    for (uint64_t i = 0; i < want.rgba.size(); i += 4) {
        uint32_t a = to16(want.rgba[i + 3], want.sampleDepth), b = to16(got.rgba[i + 3], got.sampleDepth);
        ASSERT_EQ(a, b) << "alpha at pixel " << i / 4;
        // Unless strict, the colour of a fully transparent pixel is not compared, because a layout
        // may repaint what cannot be seen.
        if (a == 0 && !strict) continue;
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(to16(want.rgba[i + c], want.sampleDepth), to16(got.rgba[i + c], got.sampleDepth))
                << "channel " << c << " at pixel " << i / 4;
    }
}

OutputImage Convert(WorkImage image, const std::vector<std::string>& args) {
    return BuildOutputImage(image, Opts(args));
}

// Every layout the format choice may pick decodes to the original pixels; hidden colours too
// when nothing may touch them.
TEST(QuilloxConvert, SuiteKeepsPixelsUnderEveryLayoutOption) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{}, true}, {{"/nc"}, true}, {{"/np"}, true}, {{"/a1"}, false}, {{"/na", "/nc"}, false}};
    for (const std::string& name : jx::test::PngSuiteNames(false)) {
        SCOPED_TRACE(name);
        const WorkImage original = Suite(name, false);
        for (const auto& [args, clean] : cases) {
            WorkImage image = Suite(name, clean);
            const Options o = Opts(args);
            OutputImage out = BuildOutputImage(image, o);
            // Hidden colours must match only when neither cleanTransparent nor optimizeTransparent
            // is set in the parsed options.
            const bool strict = !o.cleanTransparent && !o.optimizeTransparent;
            ExpectSamePixels(original, EncodePngJx(out, EncodeSettings{}).bytes, strict);
        }
    }
}

TEST(QuilloxConvert, SmallestLayoutWins) {
    // Black and white: grey 1-bit.
    OutputImage bw = Convert(MakeImage(64, 64, [](uint32_t x, uint32_t y) {
        // Cells 3 columns wide and 5 rows high alternate between 0 and 255, giving exactly two
        // grey levels: (3, 0) gives 1, so 255.
        uint8_t v = ((x / 3 + y / 5) % 2) ? 255 : 0;
        return Rgba8{v, v, v, 255};
    }), {});
    EXPECT_EQ(bw.bitDepth, 1);
    // Either a grey image or a two-entry palette is accepted, as long as it is at 1 bit.
    EXPECT_TRUE(bw.colorType == 0 || bw.colorType == 3);
    // 16 colours in RGB: a 4-bit palette.
    OutputImage pal = Convert(MakeImage(64, 64, [](uint32_t x, uint32_t y) {
        // Red takes 0, 60, 120 or 180 and green 0, 70, 140 or 210, with blue fixed. That is 4 × 4
        // = 16 colours, which just fit 4-bit indices.
        return Rgba8{uint8_t((x % 4) * 60), uint8_t((y % 4) * 70), 40, 255};
    }), {});
    EXPECT_EQ(pal.colorType, 3);
    EXPECT_EQ(pal.bitDepth, 4);
    EXPECT_EQ(pal.palette.size(), 16u);
}

TEST(QuilloxConvert, SixteenBitThatHoldsEightBitsBecomesEightBit) {
    WorkImage image = MakeImage(40, 40, [](uint32_t x, uint32_t y) { return Rgba8{uint8_t(x * 6), uint8_t(y * 6), uint8_t(x ^ y), 255}; });
    image.sampleDepth = 16;
    // Each sample becomes its high byte repeated, (v >> 8) * 257: 0x7800 becomes 0x7878. Sixteen
    // bits then carry no more than eight, so depth 8 loses nothing.
    for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = uint16_t((image.rgba[i] >> 8) * 257);
    // Analysis is recomputed after rgba and sampleDepth were edited directly; the reference copy
    // is taken afterwards, so it holds the same analysis.
    Analyze(image);
    WorkImage original = image;
    OutputImage out = BuildOutputImage(image, Opts({}));
    EXPECT_EQ(out.bitDepth, 8);
    ExpectSamePixels(original, EncodePngJx(out, EncodeSettings{}).bytes, true);
}

// More than 256 colours, one transparent colour: an RGB key, never a colour an opaque pixel has.
TEST(QuilloxConvert, TransparentKeyNeverHitsAnOpaqueColour) {
    auto pixel = [](uint32_t x, uint32_t y) {
        // Pixels in column 3, rows 0 to 3, are the only transparent ones, all black.
        if (x == 3 && y < 4) return Rgba8{0, 0, 0, 0};
        // Pixel (0, 0) is opaque black, so a black key would also hide it. x * 13 and y * 17 over
        // 20 × 20 give the more than 256 colours asserted next.
        return Rgba8{uint8_t(x * 13), uint8_t(y * 17), uint8_t(x + y), 255};  // includes opaque black
    };
    WorkImage image = MakeImage(20, 20, pixel);
    ASSERT_GT(image.analysis.colorCount, 256);
    WorkImage original = image;
    OutputImage out = BuildOutputImage(image, Opts({}));
    EXPECT_EQ(out.colorType, 2);
    ASSERT_TRUE(out.hasKey);
    // The key must differ from the opaque black at (0, 0).
    EXPECT_FALSE(out.key.r == 0 && out.key.g == 0 && out.key.b == 0);
    // Not strict: the transparent pixels may come back in the key colour rather than black.
    ExpectSamePixels(original, EncodePngJx(out, EncodeSettings{}).bytes, false);

    // Transparent pixels of several colours that must be kept: an alpha channel.
    WorkImage mixed = MakeImage(20, 20, [&](uint32_t x, uint32_t y) {
        Rgba8 c = pixel(x, y);
        // Transparent pixels get red = row, so four hidden colours. With cleanTransparent off they
        // must all survive, which a single key cannot express.
        if (c.a == 0) c.r = uint8_t(y);
        return c;
    });
    Options keep = Opts({});
    keep.cleanTransparent = false;
    WorkImage mixedOriginal = mixed;
    OutputImage alpha = BuildOutputImage(mixed, keep);
    EXPECT_EQ(alpha.colorType, 6);
    ExpectSamePixels(mixedOriginal, EncodePngJx(alpha, EncodeSettings{}).bytes, true);
}

TEST(QuilloxConvert, KeepPaletteUsesTheInputPaletteAtAFittingDepth) {
    WorkImage image = Suite("basn3p08");
    OutputImage out = BuildOutputImage(image, Opts({"/np"}));
    // The palette checks apply only if a palette was chosen; true colour is allowed when it is
    // smaller.
    if (out.colorType == 3) {  // true colour may still win on size
        ASSERT_EQ(out.palette.size(), image.palette.size());
        for (size_t i = 0; i < out.palette.size(); ++i) EXPECT_EQ(out.palette[i].r, image.palette[i].r) << i;
        // The input palette is kept entry for entry, in its own order, at depth 8.
        EXPECT_EQ(out.bitDepth, 8);
    }

    // A 200-entry palette that uses two colours cannot go to 1 bit with its own order.
    WorkImage two = image;
    for (uint64_t i = 0; i < two.indices.size(); ++i) {
        // Every seventh pixel uses entry 199 and the rest entry 0: two colours, but index 199
        // needs all 8 bits.
        uint8_t index = uint8_t(i % 7 == 0 ? 199 : 0);
        two.indices[i] = index;
        const PaletteEntry& e = two.palette[index];
        uint16_t* p = &two.rgba[i * 4];
        // Pixels are rebuilt from the palette with each 8-bit value in the high byte, so rgba
        // agrees with the new indices.
        p[0] = uint16_t(e.r << 8), p[1] = uint16_t(e.g << 8), p[2] = uint16_t(e.b << 8), p[3] = uint16_t(e.a << 8);
    }
    // Truncated only after the pixels were written; entry 199 is still inside the 200 kept.
    two.palette.resize(200);
    Analyze(two);
    WorkImage twoCopy = two;
    OutputImage any = BuildOutputImage(twoCopy, Opts({"/np"}));
    // A palette built under "/np" alone must still be 8-bit, since index 199 stays where it is.
    if (any.colorType == 3) { EXPECT_EQ(any.bitDepth, 8); }
    ExpectSamePixels(two, EncodePngJx(any, EncodeSettings{}).bytes, true);
    // With "/nc" added, the palette type must be chosen and all 200 entries kept.
    OutputImage kept = BuildOutputImage(two, Opts({"/nc", "/np"}));
    ASSERT_EQ(kept.colorType, 3);
    EXPECT_EQ(kept.bitDepth, 8);
    EXPECT_EQ(kept.palette.size(), 200u);
}

TEST(QuilloxConvert, KeepColorTypeWithReductionForcesPaletteOnlyWhenItFits) {
    auto rgbPng = [] {
        // Five reds times three greens make 15 opaque colours.
        WorkImage w = MakeImage(30, 30, [](uint32_t x, uint32_t y) { return Rgba8{uint8_t(x % 5 * 50), uint8_t(y % 3 * 90), 7, 255}; });
        // Marks the image as read from an 8-bit RGB PNG, so the colour-type option has an input
        // type to refer to.
        w.kind = InputKind::Png;
        w.pngColorType = kPngRgb;
        w.pngBitDepth = 8;
        return w;
    };
    WorkImage rgb = rgbPng(), plain = rgbPng();
    // With "/nc" and "/jx" together the 15 colours fit a palette and type 3 is chosen; "/nc" alone
    // keeps the input's type 2.
    EXPECT_EQ(BuildOutputImage(rgb, Opts({"/nc", "/jx"})).colorType, 3);
    EXPECT_EQ(BuildOutputImage(plain, Opts({"/nc"})).colorType, 2);

    WorkImage wide = Suite("basn2c16");
    // For this suite image the same option set must not produce a palette: the case where it does
    // not fit.
    OutputImage out = BuildOutputImage(wide, Opts({"/nc", "/jx", "c=256"}));
    EXPECT_NE(out.colorType, 3);
}

// The transparent-pixel variants keep alpha and visible colours and never lose to variant 1.
TEST(QuilloxConvert, TransparentFillsKeepVisiblePixels) {
    auto pixel = [](uint32_t x, uint32_t y) {
        // Pixels where (x + y) % 5 == 0 are transparent with colours varying by x and y. Elsewhere
        // alpha is 255, except 128 on every third column.
        if ((x + y) % 5 == 0) return Rgba8{uint8_t(x * 40), 9, uint8_t(y * 3), 0};
        return Rgba8{uint8_t(x * 4), uint8_t(y * 4), uint8_t(x * y), uint8_t(x % 3 ? 255 : 128)};
    };
    WorkImage image = MakeImage(48, 48, pixel);
    const WorkImage original = image;
    std::ostringstream dots;
    // Progress is written to `dots`; its first seven characters must all be dots.
    OutputImage out = BuildOutputImage(image, Opts({"/a1"}), &dots);
    EXPECT_EQ(dots.str().substr(0, 7), ".......");
    ExpectSamePixels(original, EncodePngJx(out, EncodeSettings{}).bytes, false);
}

// Packs the four 16-bit samples into one 64-bit key, red in the top 16 bits and alpha in the
// bottom; the set size is the distinct-colour count.
std::set<uint64_t> Colours(const WorkImage& image) {
    std::set<uint64_t> s;
    for (uint64_t i = 0; i < image.rgba.size(); i += 4)
        s.insert(uint64_t(image.rgba[i]) << 48 | uint64_t(image.rgba[i + 1]) << 32 | uint64_t(image.rgba[i + 2]) << 16 | image.rgba[i + 3]);
    return s;
}

WorkImage Gradient(uint32_t w, uint32_t h) {
    return MakeImage(w, h, [](uint32_t x, uint32_t y) { return Rgba8{uint8_t(x * 7), uint8_t(y * 5), uint8_t((x * y) & 0xFF), 255}; });
}

// Reduction only when there are more colours than asked for.
// Each palette order as its definition reads, compared at every step with the full key: ties
// (equal counts, equal lumas, equal distances) keep the earlier entry.
std::vector<ColorUse> OrderedByDefinition(std::vector<ColorUse> t, PaletteOrder order, bool transparentFirst) {
    // Tables of fewer than three entries come back as given, so OrderColorTable is expected to
    // leave them unchanged too.
    if (t.size() < 3) return t;
    // Takes the high byte of channel c from a packed colour: c = 0 reads bits 56 to 63 (red), c =
    // 3 reads bits 8 to 15 (alpha).
    auto hi = [](uint64_t v, int c) { return int64_t(uint8_t(v >> (56 - 16 * c))); };
    size_t start = 0;
    // Only the first entry whose low 16 bits (alpha) are zero is moved to the front. start = 1
    // then keeps it out of sorting; later transparent entries are sorted with the rest.
    for (size_t i = 0; transparentFirst && i < t.size(); ++i)
        if (uint16_t(t[i].rgba) == 0) {
            std::swap(t[0], t[i]);
            start = 1;
            break;
        }
    auto sort = [&](auto key, bool descending) {
        // stable_sort is what makes ties keep the earlier entry.
        std::stable_sort(t.begin() + std::ptrdiff_t(start), t.end(), [&](const ColorUse& x, const ColorUse& y) {
            return descending ? key(x) > key(y) : key(x) < key(y);
        });
    };
    auto luma = [&](const ColorUse& c, bool alpha) {
        // Weights 0.299, 0.587 and 0.114 on the high bytes, divided by 256, keep luma below 1;
        // alpha adds up to 0.996. Scaling by 2^31 − 1 and truncating gives integer keys that tie
        // exactly: opaque white gives about 1.99 × 2^31.
        double y = (0.299 * hi(c.rgba, 0) + 0.587 * hi(c.rgba, 1) + 0.114 * hi(c.rgba, 2)) / 256;
        return int64_t((alpha ? y + hi(c.rgba, 3) / 256.0 : y) * 2147483647.0);
    };
    auto count = [](const ColorUse& c) { return int64_t(c.count); };
    auto chain = [&](auto distance) {
        // Greedy chain: for each position p, the nearest later entry is swapped into p + 1. The
        // strict < keeps the first of equally near candidates. It stops when two entries remain,
        // since the last needs no choice.
        for (size_t p = start; p + 2 < t.size(); ++p) {
            size_t nearest = p + 1;
            for (size_t q = p + 2; q < t.size(); ++q)
                if (distance(t[p].rgba, t[q].rgba) < distance(t[p].rgba, t[nearest].rgba)) nearest = q;
            std::swap(t[p + 1], t[nearest]);
        }
    };
    auto squared = [&](uint64_t a, uint64_t b) {
        int64_t s = 0;
        // Squared distance over all four high bytes, alpha included.
        for (int c = 0; c < 4; ++c) s += (hi(a, c) - hi(b, c)) * (hi(a, c) - hi(b, c));
        return s;
    };
    auto lumaChroma = [](uint64_t a, uint64_t b) {
        auto f = [](uint64_t v, int i) {
            // y = (r + 2g + b) / 4 on full 16-bit samples. Each chroma is half the difference,
            // minus 32768, wrapped to 16 bits, high byte taken. For r = g = b = 0x8000 the
            // difference is 0, and −32768 & 0xFFFF >> 8 gives 128.
            int64_t r = uint16_t(v >> 48), g = uint16_t(v >> 32), b = uint16_t(v >> 16), y = (r + 2 * g + b) >> 2;
            return i == 0 ? y / 256 : i == 1 ? (((r - y) / 2 - 32768) & 0xFFFF) >> 8 : i == 2 ? (((b - y) / 2 - 32768) & 0xFFFF) >> 8 : int64_t(uint16_t(v)) / 256;
        };
        int64_t s = 0;
        for (int i = 0; i < 4; ++i) s += (f(a, i) - f(b, i)) * (f(a, i) - f(b, i));
        return s;
    };
    switch (order) {
        case PaletteOrder::UseCount: sort(count, true); break;
        case PaletteOrder::InterleavedCode:
            sort([&](const ColorUse& c) {
                uint32_t code = 0;
                // Interleaves bits from the most significant down, in channel order alpha, red,
                // green, blue, into a 32-bit code sorted descending. Opaque white sets all 32 bits
                // and comes first.
                for (int bit = 7; bit >= 0; --bit)
                    for (int ch : {3, 0, 1, 2}) code = code << 1 | uint32_t((hi(c.rgba, ch) >> bit) & 1);
                return int64_t(code);
            }, true);
            break;
        case PaletteOrder::LumaAlpha: sort([&](const ColorUse& c) { return luma(c, true); }, true); break;
        // The chained orders sort first, then chain from the first sorted entry.
        case PaletteOrder::UseCountChain: sort(count, true), chain(squared); break;
        case PaletteOrder::RareFirstChain: sort(count, false), chain(squared); break;
        // Ascending luma without alpha, then chained by the luma–chroma distance.
        case PaletteOrder::LumaChromaChain: sort([&](const ColorUse& c) { return luma(c, false); }, false), chain(lumaChroma); break;
    }
    return t;
}

TEST(QuilloxConvert, PaletteOrdersFollowTheirDefinitions) {
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        // A fixed-seed linear congruential step, so every run builds the same tables; the low 8
        // bits are dropped before the modulo.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (size_t size : {3, 4, 9, 40, 256}) {
        for (int round = 0; round < 4; ++round) {
            // Few distinct values, so that keys and distances tie often; alpha 0 now and then.
            std::vector<ColorUse> table;
            for (size_t i = 0; i < size; ++i) {
                uint64_t v = 0;
                // In rounds 0 and 1 each channel is 0, 85, 170 or 255; in rounds 2 and 3 n * 85 %
                // 256 spreads over all bytes. Each value goes into the high byte of its 16 bits.
                for (int c = 0; c < 3; ++c) v = v << 16 | uint64_t(next(round < 2 ? 4 : 256) * 85 % 256) << 8;
                // Alpha is 0 with chance one in six, otherwise 128 or 255, in the high byte.
                v = v << 16 | (next(6) == 0 ? 0 : uint64_t(next(3) == 0 ? 128 : 255) << 8);
                // Odd rounds draw counts of 1 to 3 so that counts tie often; even rounds draw 1 to
                // 1000.
                table.push_back({v, next(round % 2 ? 3 : 1000) + 1});
            }
            for (PaletteOrder order : {PaletteOrder::UseCount, PaletteOrder::InterleavedCode, PaletteOrder::LumaAlpha,
                                       PaletteOrder::UseCountChain, PaletteOrder::RareFirstChain,
                                       PaletteOrder::LumaChromaChain})
                for (bool transparentFirst : {false, true}) {
                    SCOPED_TRACE(std::to_string(size) + " colours, order " + std::to_string(int(order)) +
                                 (transparentFirst ? ", transparent first" : ""));
                    std::vector<ColorUse> got = table;
                    OrderColorTable(got, order, transparentFirst);
                    const std::vector<ColorUse> want = OrderedByDefinition(table, order, transparentFirst);
                    ASSERT_EQ(got.size(), want.size());
                    for (size_t i = 0; i < got.size(); ++i) {
                        EXPECT_EQ(got[i].rgba, want[i].rgba) << i;
                        EXPECT_EQ(got[i].count, want[i].count) << i;
                    }
                }
        }
    }
}

TEST(QuilloxReduce, ReducesOnlyWhenThereAreTooManyColours) {
    WorkImage many = Gradient(30, 30);
    ASSERT_GT(Colours(many).size(), 256u);
    const WorkImage before = many;
    // Under "/jx" the passed image itself is reduced to at most 256 colours.
    BuildOutputImage(many, Opts({"/jx"}));
    EXPECT_LE(Colours(many).size(), 256u);
    WorkImage same = before;
    // c=5000 exceeds the colour count, so no pixel may change.
    BuildOutputImage(same, Opts({"/jx", "c=5000"}));
    EXPECT_EQ(same.rgba, before.rgba);
    for (int dither : {0, 100}) {
        WorkImage two = Gradient(40, 40);
        // QuantizeImage is called directly with two colours, both without dithering and with 100;
        // the result must stay within two either way.
        QuantizeImage(two, 2, dither, nullptr);
        EXPECT_LE(Colours(two).size(), 2u);
    }
}

TEST(QuilloxReduce, PlainMappingUsesOnlyTableColoursAndTransparentBecomesZero) {
    WorkImage image = MakeImage(300, 300, [](uint32_t x, uint32_t y) {
        // The first ten columns are transparent with colours varying by row; only column 0 is
        // checked afterwards.
        if (x < 10) return Rgba8{uint8_t(y), 50, 60, 0};
        return Rgba8{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255};
    });
    QuantizeImage(image, 16, 0, nullptr);
    std::set<uint64_t> colours = Colours(image);
    EXPECT_LE(colours.size(), 16u);
    for (uint32_t y = 0; y < 300; ++y) {
        const uint16_t* p = image.Pixel(0, y);
        // A transparent pixel must come back with all three colour samples zero.
        if (p[3] == 0) { EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0); }
    }
}

TEST(QuilloxReduce, ReduceColorsKeepsCountAndMergesWeights) {
    std::vector<QuantEntry> table;
    for (uint32_t i = 0; i < 50; ++i) {
        QuantEntry e;
        // The packed colour holds alpha 0xFF, then R = i * 5, G = i * 3, B = i. sum[0] to sum[3]
        // follow the same order (A, R, G, B), each the sample times count.
        e.color = 0xFF000000u | (i * 5) << 16 | (i * 3) << 8 | i;
        e.count = i + 1;
        e.sum[0] = 255ull * e.count;
        e.sum[1] = uint64_t(i * 5) * e.count;
        e.sum[2] = uint64_t(i * 3) * e.count;
        e.sum[3] = uint64_t(i) * e.count;
        table.push_back(e);
    }
    uint64_t total = 0;
    for (const QuantEntry& e : table) total += e.count;
    std::vector<QuantEntry> reduced = table;
    // Reducing to 10 must keep the total count, so merged entries add their counts; 128 and 30 are
    // passed as given.
    ReduceColors(reduced, 10, 128, 30, nullptr);
    EXPECT_EQ(reduced.size(), 10u);
    uint64_t after = 0;
    for (const QuantEntry& e : reduced) after += e.count;
    EXPECT_EQ(after, total);
    std::vector<QuantEntry> all = table;
    // A target of 100, above the 50 entries present, leaves every entry.
    ReduceColors(all, 100, 128, 30, nullptr);
    EXPECT_EQ(all.size(), 50u);
}

TEST(QuilloxReduce, ResamplerKeepsEdgesAndAlpha) {
    PackedImage source{600, 600, std::vector<uint32_t>(600 * 600, 0x80C04020u)};
    PackedImage small{256, 256, {}};
    ResampleDIB(source, small, 1);
    ASSERT_EQ(small.pixels.size(), 256u * 256u);
    for (uint32_t v : small.pixels) ASSERT_EQ(v, 0x80C04020u);
    // Left half transparent, right half opaque: alpha averages across the seam only.
    PackedImage half{600, 600, {}};
    for (uint32_t y = 0; y < 600; ++y)
        for (uint32_t x = 0; x < 600; ++x) half.pixels.push_back(x < 300 ? 0u : 0xFFFFFFFFu);
    ResampleDIB(half, small, 1);
    // The edge pixels keep their side's alpha. Pixel 129 maps to about source column 303, just
    // past the seam, so its alpha is non-zero.
    EXPECT_EQ(small.pixels[0] >> 24, 0u);
    EXPECT_EQ(small.pixels[255] >> 24, 255u);
    EXPECT_GT(small.pixels[129] >> 24, 0u);
}

}  // namespace
}  // namespace jx::quillox
