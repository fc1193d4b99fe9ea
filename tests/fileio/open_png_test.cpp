// PNG decoding against the conformance suite's reference decodes.
#include <gtest/gtest.h>

#include "common/test_data.h"
#include "fake_tools.h"
#include "save_test_util.h"
#include "fileio/errors.h"
#include "fileio/open_decoders.h"
#include "pngenc/png_image.h"

#include <cstring>
#include <filesystem>

namespace jx {
namespace {

using test::PngSuiteDir;

std::string SuiteFile(const std::string& name) { return (PngSuiteDir() / (name + ".png")).string(); }

TEST(OpenPng, EverySuiteImageMatchesItsReferenceDecode) {
    const auto names = test::PngSuiteNames(false);
    ASSERT_GT(names.size(), 150u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const TDecodedImage d = DecodePngFile(SuiteFile(name));
        const std::vector<uint8_t> ref = test::PngSuiteReference8(name);
        ASSERT_EQ(ref.size(), size_t(d.Pixels.Count()) * 4);
        bool translucent = false;
        size_t bad = 0;
        for (int64_t i = 0; i < d.Pixels.Count(); ++i) {
            const TPixelRec& p = d.Pixels.Data()[i];
            const uint8_t* r = &ref[size_t(i) * 4];
            if (p.R != r[0] || p.G != r[1] || p.B != r[2] || p.A != r[3]) ++bad;
            translucent |= r[3] != 255;
        }
        EXPECT_EQ(bad, 0u);
        // Every image with a translucent pixel has alpha; keyed or palette images with tRNS do too.
        if (translucent) {
            EXPECT_TRUE(d.HasAlpha);
        }
    }
}

// Small files written through the encoder layer for the cases the suite does not hold.
class OpenPngMade : public test::ScratchDir {
protected:
    std::string Save(PngImage& png, const std::string& name) {
        png.SaveFile(dir_ / name);
        return (dir_ / name).string();
    }
};

TEST_F(OpenPngMade, OpaqueAlphaChannelIsNoAlpha) {
    PngImage png(2, 1, kPngRgba, 8);
    for (unsigned c = 0; c < 4; ++c) png.SetSample(0, 0, c, 255), png.SetSample(1, 0, c, 255);
    EXPECT_FALSE(DecodePngFile(Save(png, "a.png")).HasAlpha);
}

TEST_F(OpenPngMade, PaletteIndexPastPlteStaysInBounds) {
    PngImage png(3, 1, kPngPalette, 2);
    png.Palette = {{10, 20, 30}, {40, 50, 60}};
    png.PaletteAlpha = {128};
    png.SetSample(0, 0, 0, 0);
    png.SetSample(1, 0, 0, 1);
    png.SetSample(2, 0, 0, 3);
    const std::string f = Save(png, "p.png");
    TDecodedImage d;
    try {
        d = DecodePngFile(f);
    } catch (const FileIoError&) {
        return;  // refusing the file is sound too
    }
    EXPECT_TRUE(d.HasAlpha);
    EXPECT_EQ(d.Pixels[0][0].A, 128);
    EXPECT_EQ(d.Pixels[0][1].R, 40);
    EXPECT_EQ(d.Pixels[0][1].A, 255);
    EXPECT_EQ(d.Pixels[0][2].R, 0);
    EXPECT_EQ(d.Pixels[0][2].A, 255);
    EXPECT_EQ(d.Warnings,
              std::vector<std::string>{"pixels use palette index 3 but the palette holds 2 entries; those pixels show black"});
    png.SetSample(2, 0, 0, 1);
    EXPECT_TRUE(DecodePngFile(Save(png, "q.png")).Warnings.empty());
}

// A file of sound chunks whose image data holds fewer rows than its header promises, or a row
// with an unknown filter type: refused, never an image with made-up rows.
TEST_F(OpenPngMade, ShortOrDamagedImageDataIsRefused) {
    // 64 x 64 rows cycling through every filter type: whole, cut to 10 rows, cut inside the last
    // row, and with filter type 9 in row 20; RGB and RGBA.
    for (uint8_t colorType : {2, 6}) {
        const size_t rowBytes = colorType == 2 ? 193 : 257;
        std::vector<uint8_t> whole(64 * rowBytes, 7);
        for (size_t y = 0; y < 64; ++y) whole[y * rowBytes] = uint8_t(y % 5);
        const std::string f = (dir_ / "p.png").string();
        test::WriteBytes(f, test::PngBytes(64, 64, 8, colorType, whole));
        EXPECT_EQ(DecodePngFile(f).Pixels.Count(), 64 * 64);
        std::vector<uint8_t> bad = whole;
        bad[20 * rowBytes] = 9;
        const std::vector<std::vector<uint8_t>> damaged{{whole.begin(), whole.begin() + long(10 * rowBytes)},
                                                        {whole.begin(), whole.end() - long(rowBytes / 2)}, bad};
        for (const auto& raw : damaged) {
            test::WriteBytes(f, test::PngBytes(64, 64, 8, colorType, raw));
            EXPECT_THROW(DecodePngFile(f), FileIoError) << "colour type " << int(colorType) << ", " << raw.size() << " bytes";
        }
    }
}

// What libpng leaves out of a palette image reaches the user: a tRNS longer than the palette,
// and a PLTE in an image whose colour type byte says grey.
TEST_F(OpenPngMade, PaletteAndTransparencyLibpngLeavesOutAreTold) {
    // 4 x 1 at 2 bits: indices 0, 1, 2, 3.
    const std::vector<uint8_t> raw{0, 0x1B};
    const std::vector<uint8_t> plte{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    auto file = [&](uint8_t colorType, const std::vector<uint8_t>& trns) {
        std::vector<uint8_t> png = test::PngBytes(4, 1, 2, colorType, raw);
        std::vector<uint8_t> extra;
        test::PutChunk(extra, "PLTE", plte);
        if (!trns.empty()) test::PutChunk(extra, "tRNS", trns);
        png.insert(png.begin() + 33, extra.begin(), extra.end());  // after IHDR
        const std::string f = (dir_ / "t.png").string();
        test::WriteBytes(f, png);
        return f;
    };
    EXPECT_TRUE(DecodePngFile(file(3, {0, 255, 255, 255})).Warnings.empty());
    const TDecodedImage longKey = DecodePngFile(file(3, {0, 255, 255, 255, 0}));
    ASSERT_EQ(longKey.Warnings.size(), 1u);
    EXPECT_EQ(longKey.Warnings[0].rfind("tRNS", 0), 0u) << longKey.Warnings[0];
    const TDecodedImage grey = DecodePngFile(file(0, {}));
    ASSERT_EQ(grey.Warnings.size(), 1u);
    EXPECT_EQ(grey.Warnings[0].rfind("PLTE", 0), 0u) << grey.Warnings[0];
}

// `png`'s one IDAT chunk with `tail` after its data, cut into IDAT chunks at the offsets `cuts`.
std::vector<uint8_t> ImageDataCut(const std::vector<uint8_t>& png, const std::vector<uint8_t>& tail,
                                  const std::vector<size_t>& cuts) {
    constexpr size_t kIdat = 33;  // after the signature and IHDR
    EXPECT_EQ(std::string(png.begin() + kIdat + 4, png.begin() + kIdat + 8), "IDAT");
    const size_t length = size_t(png[kIdat]) << 24 | size_t(png[kIdat + 1]) << 16 | size_t(png[kIdat + 2]) << 8 | png[kIdat + 3];
    std::vector<uint8_t> data(png.begin() + kIdat + 8, png.begin() + long(kIdat + 8 + length));
    data.insert(data.end(), tail.begin(), tail.end());
    std::vector<uint8_t> out(png.begin(), png.begin() + kIdat);
    size_t from = 0;
    for (size_t to : cuts) {
        test::PutChunk(out, "IDAT", {data.begin() + long(from), data.begin() + long(to)});
        from = to;
    }
    test::PutChunk(out, "IDAT", {data.begin() + long(from), data.end()});
    out.insert(out.end(), png.end() - 12, png.end());
    return out;
}

// Bytes after the end of the compressed stream are counted wherever the writer cut the stream
// into chunks, also where the second of two chunks holds nothing else: a reader that takes the
// chunks one at a time has the rows and the stream's end from the first and never looks at it.
TEST_F(OpenPngMade, BytesPastTheCompressedStreamAreCounted) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < 40; ++y) {
        raw.push_back(uint8_t(y % 5));
        for (uint32_t x = 0; x < 120; ++x) raw.push_back(uint8_t((x * 7 + y * 13) ^ (x * y)));
    }
    const std::vector<uint8_t> png = test::PngBytes(40, 40, 8, 2, raw);
    const size_t stream = png.size() - 57;  // less signature, IHDR, IDAT's 12, IEND
    const std::string f = (dir_ / "tail.png").string();
    test::WriteBytes(f, png);
    const TDecodedImage whole = DecodePngFile(f);
    // The whole stream in one chunk; cut in its middle, in its checksum, at its very end.
    for (const std::vector<size_t>& cuts : std::vector<std::vector<size_t>>{{}, {stream / 2}, {stream - 2}, {stream}}) {
        SCOPED_TRACE(cuts.empty() ? "one chunk" : "two chunks, cut at " + std::to_string(cuts[0]) + " of " +
                                                      std::to_string(stream));
        test::WriteBytes(f, ImageDataCut(png, {}, cuts));
        EXPECT_TRUE(DecodePngFile(f).Warnings.empty());
        test::WriteBytes(f, ImageDataCut(png, {1, 2, 3}, cuts));
        const TDecodedImage three = DecodePngFile(f);
        EXPECT_EQ(three.Warnings, std::vector<std::string>{"3 bytes of image data follow the end of the compressed stream"});
        ASSERT_EQ(three.Pixels.Count(), whole.Pixels.Count());
        EXPECT_EQ(std::memcmp(three.Pixels.Data(), whole.Pixels.Data(), size_t(whole.Pixels.Count()) * sizeof(TPixelRec)), 0);
        test::WriteBytes(f, ImageDataCut(png, {9}, cuts));
        EXPECT_EQ(DecodePngFile(f).Warnings,
                  std::vector<std::string>{"1 byte of image data follows the end of the compressed stream"});
    }
}

// A header that declares more pixels than the editor takes is refused from the header: its image
// data (here no deflate stream at all) is never inflated.
TEST_F(OpenPngMade, HugeHeaderIsRefusedBeforeItsDataIsRead) {
    std::vector<uint8_t> png = test::PngBytes(65535, 65535, 1, 0, {0});
    std::vector<uint8_t> idat;
    test::PutChunk(idat, "IDAT", std::vector<uint8_t>(530000, 0x55));
    png.insert(png.end() - 12, idat.begin(), idat.end());
    const std::string f = (dir_ / "huge.png").string();
    test::WriteBytes(f, png);
    const std::string message = test::MessageOf<FileIoError>([&] { DecodePngFile(f); });
    EXPECT_NE(message.find("too large"), std::string::npos) << message;
}

}  // namespace
}  // namespace jx
