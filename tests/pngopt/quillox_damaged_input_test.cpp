// Inputs whose reading lost or contradicted something: never replaced in place by what was read
// of them, written to another file with the warning, told also under "/quiet".
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "common/test_data.h"
#include "pngenc/png_image.h"
#include "pngopt/program.h"
#include "quillox_test_util.h"

namespace jx::quillox {
namespace {
namespace fs = std::filesystem;
using jx::test::ReadBytes;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void PutBe32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The first chunk of that name given new data (length and CRC to match); appended before IEND
// when there is none.
std::vector<uint8_t> WithChunkData(const std::vector<uint8_t>& f, const char* name, const std::vector<uint8_t>& data) {
    size_t pos = 8;
    while (pos + 12 <= f.size() && std::memcmp(&f[pos + 4], name, 4) != 0 && std::memcmp(&f[pos + 4], "IEND", 4) != 0)
        pos += 12 + Be32(&f[pos]);
    const bool replace = std::memcmp(&f[pos + 4], name, 4) == 0;
    std::vector<uint8_t> out(f.begin(), f.begin() + long(pos));
    out.insert(out.end(), 8, 0);
    PutBe32(out, pos, uint32_t(data.size()));
    std::memcpy(&out[pos + 4], name, 4);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), 4, 0);
    PutBe32(out, out.size() - 4, uint32_t(crc32(0, &out[pos + 4], uInt(data.size() + 4))));
    out.insert(out.end(), f.begin() + long(replace ? pos + 12 + Be32(&f[pos]) : pos), f.end());
    return out;
}

// IHDR's height and colour type rewritten, its CRC made to match.
std::vector<uint8_t> WithHeader(std::vector<uint8_t> f, uint32_t height, uint8_t colorType) {
    PutBe32(f, 20, height);
    f[25] = colorType;
    PutBe32(f, 29, uint32_t(crc32(0, &f[12], 17)));
    return f;
}

// A 64 x 48 image of many colours, written loosely so that optimising it pays.
std::vector<uint8_t> Photo() {
    PngImage png(64, 48, kPngRgb, 8);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            for (unsigned c = 0; c < 3; ++c) png.SetSample(x, y, c, uint16_t((x * 4 + y * 5 * c + x * y) & 0xFF));
    png.FilterSet = 1;
    png.CompressionLevel = 1;
    return png.Encode();
}

// A 16 x 16 palette image of 4 entries at 2 bits with a tRNS of `alphas`.
std::vector<uint8_t> Palette(const std::vector<uint8_t>& alphas) {
    PngImage png(16, 16, kPngPalette, 2);
    png.Palette = {{0, 0, 0}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) png.SetSample(x, y, 0, uint16_t((x + y / 2) % 4));
    if (!alphas.empty()) png.PaletteAlpha = {0};
    png.FilterSet = 1;
    png.CompressionLevel = 1;
    std::vector<uint8_t> file = png.Encode();
    return alphas.empty() ? file : WithChunkData(file, "tRNS", alphas);
}

std::vector<uint8_t> Compressed(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> z(compressBound(uLong(data.size())));
    uLongf n = uLongf(z.size());
    compress2(z.data(), &n, data.data(), uLong(data.size()), 9);
    z.resize(n);
    return z;
}

// An iCCP chunk's data whose profile header names the colour space.
std::vector<uint8_t> Profile(const char space[4]) {
    std::vector<uint8_t> icc(200, 0);
    PutBe32(icc, 0, 200);
    std::memcpy(&icc[12], "mntr", 4);
    std::memcpy(&icc[16], space, 4);
    std::memcpy(&icc[20], "XYZ ", 4);
    std::memcpy(&icc[36], "acsp", 4);
    std::vector<uint8_t> data{'I', 'C', 'C', 0, 0};
    const std::vector<uint8_t> z = Compressed(icc);
    data.insert(data.end(), z.begin(), z.end());
    return data;
}

class QuilloxDamagedInput : public test::TempDir {
protected:
    fs::path Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        jx::test::WriteBytes(dir_ / name, bytes);
        return dir_ / name;
    }
    // Left byte-identical in place with exit 1, also under "/quiet"; written with "/out" and the
    // warning.
    void ExpectLeftInPlace(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& warning) {
        SCOPED_TRACE(name);
        const fs::path f = Put(name, bytes);
        const std::string left = f.string() + "\nThe file was read with a warning; left as it is\n";
        for (bool quiet : {false, true}) {
            std::vector<std::string> args{name};
            if (quiet) args.insert(args.begin(), "/quiet");
            EXPECT_EQ(Run(args), 1) << "quiet " << quiet;
            EXPECT_EQ(ReadBytes(f), bytes);
            EXPECT_NE(err_.str().find(left), std::string::npos) << err_.str();
            EXPECT_NE(err_.str().find(warning), std::string::npos) << err_.str();
        }
        EXPECT_EQ(Run({"/quiet", name, "/out", "o.png"}), 0) << err_.str();
        EXPECT_EQ(ReadBytes(f), bytes);
        EXPECT_TRUE(fs::exists(dir_ / "o.png"));
        EXPECT_NE(err_.str().find(warning), std::string::npos) << err_.str();
        EXPECT_EQ(err_.str().find(left), std::string::npos) << err_.str();
        fs::remove(dir_ / "o.png");
    }
};

TEST_F(QuilloxDamagedInput, WhatReadingLostKeepsTheInputInPlace) {
    const std::vector<uint8_t> photo = Photo();
    // The height damaged from 48 to 24: fixing the byte would bring the other rows back.
    ExpectLeftInPlace("height.png", WithHeader(photo, 24, kPngRgb),
                      "the image data holds more than the header's size (the width or height may be damaged)");
    // libpng drops a tRNS longer than the palette; a palette in an image whose type says grey.
    ExpectLeftInPlace("trns.png", Palette({0, 128, 255, 255, 9}), "tRNS");
    ExpectLeftInPlace("grey.png", WithHeader(Palette({}), 16, kPngGrey), "PLTE");
    // A tRNS after the image data, which libpng passes over without a word.
    ExpectLeftInPlace("late.png", WithChunkData(Palette({}), "tRNS", {0, 128}),
                      "tRNS: after the image data; the chunk was left out");
    // A text too large once inflated, and bytes after IEND.
    ExpectLeftInPlace("text.png", WithChunkData(photo, "zTXt", [] {
                          std::vector<uint8_t> d{'k', 0, 0};
                          const std::vector<uint8_t> z = Compressed(std::vector<uint8_t>((size_t(65) << 20), 'a'));
                          d.insert(d.end(), z.begin(), z.end());
                          return d;
                      }()),
                      "zTXt: too large once inflated, chunk dropped");
    std::vector<uint8_t> tail = photo;
    tail.insert(tail.end(), {'j', 'u', 'n', 'k'});
    ExpectLeftInPlace("tail.png", tail, "4 bytes after the IEND chunk are dropped");
}

// Sound files, and damage only in chunks the options remove, are replaced as before, silently.
TEST_F(QuilloxDamagedInput, SoundFilesAndChunksTheOptionsRemoveAreReplaced) {
    const std::vector<uint8_t> photo = Photo();
    for (const auto& [name, bytes] : {std::pair<std::string, std::vector<uint8_t>>{"photo.png", photo},
                                      {"palette.png", Palette({0, 128})}}) {
        const fs::path f = Put(name, bytes);
        EXPECT_EQ(Run({name}), 0) << err_.str();
        EXPECT_EQ(err_.str(), "");
        EXPECT_NE(ReadBytes(f), bytes) << name;
    }
    std::vector<uint8_t> text = WithChunkData(photo, "tEXt", {'k', 0, 'v'});
    for (size_t pos = 8;; pos += 12 + Be32(&text[pos]))
        if (std::memcmp(&text[pos + 4], "tEXt", 4) == 0) {
            text[pos + 11] ^= 1;  // the CRC
            break;
        }
    const fs::path f = Put("crc.png", text);
    EXPECT_EQ(Run({"/md", "remove", "text", "crc.png"}), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_NE(ReadBytes(f), text);
    Put("crc.png", text);
    EXPECT_EQ(Run({"/quiet", "crc.png"}), 1);
    EXPECT_NE(err_.str().find("tEXt: CRC error, chunk dropped"), std::string::npos) << err_.str();
    EXPECT_EQ(ReadBytes(f), text);
}

// An RGB image of grey pixels with an RGB profile stays in colour with its profile, and says why;
// without the profile it becomes grey.
TEST_F(QuilloxDamagedInput, AKeptRgbProfileKeepsTheColourType) {
    PngImage png(40, 30, kPngRgb, 8);
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            for (unsigned c = 0; c < 3; ++c) png.SetSample(x, y, c, uint16_t((x * 6 + y) & 0xFF));
    png.FilterSet = 1;
    png.CompressionLevel = 1;
    const std::vector<uint8_t> plain = png.Encode();
    const std::vector<uint8_t> profiled = WithChunkData(plain, "iCCP", Profile("RGB "));
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"/md", "keep", "iCCP"}}) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"in.png", "/out", "out.png", "/y"});
        Put("in.png", profiled);
        EXPECT_EQ(Run(args), 0) << err_.str();
        const std::vector<uint8_t> out = ReadBytes(dir_ / "out.png");
        EXPECT_TRUE(out[25] == kPngRgb || out[25] == kPngPalette) << int(out[25]);
        const auto chunks = PngImage::ListChunks(out);
        EXPECT_NE(std::find(chunks.begin(), chunks.end(), "iCCP"), chunks.end());
        EXPECT_NE(out_.str().find("iCCP: the colour profile kept is an RGB one"), std::string::npos) << out_.str();
    }
    Put("in.png", profiled);
    EXPECT_EQ(Run({"/md", "remove", "iCCP", "in.png", "/out", "out.png", "/y"}), 0) << err_.str();
    EXPECT_EQ(ReadBytes(dir_ / "out.png")[25], kPngGrey);
    EXPECT_EQ(out_.str().find("iCCP:"), std::string::npos) << out_.str();
}

// A profile asked to be kept that the image cannot carry (a GRAY one on a colour image that
// "/nc" keeps in colour) is a chunk lost: the input stays as it is; another file gets the result.
TEST_F(QuilloxDamagedInput, AProfileThatCannotBeKeptLeavesTheInputInPlace) {
    const std::vector<uint8_t> g = WithChunkData(Photo(), "iCCP", Profile("GRAY"));
    const fs::path f = Put("g.png", g);
    EXPECT_EQ(Run({"/nc", "/md", "keep", "iCCP", "g.png"}), 1);
    EXPECT_EQ(ReadBytes(f), g);
    EXPECT_NE(err_.str().find("iCCP: a profile of the GRAY colour space does not fit a colour image, chunk dropped"),
              std::string::npos)
        << err_.str();
    EXPECT_NE(err_.str().find("left as it is"), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"/quiet", "/nc", "/md", "keep", "iCCP", "g.png", "/out", "o.png"}), 0) << err_.str();
    EXPECT_NE(err_.str().find("iCCP: a profile of the GRAY"), std::string::npos) << err_.str();
    EXPECT_EQ(ReadBytes(f), g);
    // Removed as asked, it is no loss.
    EXPECT_EQ(Run({"/quiet", "/nc", "/md", "remove", "iCCP", "g.png"}), 0) << err_.str();
    EXPECT_EQ(err_.str(), "");
}

// The chunk-only copy keeps the same rule: a chunk it would keep but must drop for a bad CRC
// leaves the input as it is; a copy elsewhere is written with the line.
TEST_F(QuilloxDamagedInput, TheChunkOnlyCopyLeavesADamagedInputInPlace) {
    std::vector<uint8_t> bad = WithChunkData(Photo(), "tEXt", {'k', 0, 'v'});
    bad[bad.size() - 13] ^= 1;  // the CRC of the tEXt just before IEND
    const fs::path f = Put("t.png", bad);
    EXPECT_EQ(Run({"/quiet", "/nz", "/md", "keep", "text", "t.png"}), 1);
    EXPECT_NE(err_.str().find("tEXt: CRC error, chunk dropped"), std::string::npos) << err_.str();
    EXPECT_EQ(ReadBytes(f), bad);
    EXPECT_EQ(Run({"/quiet", "/nz", "/md", "keep", "text", "t.png", "/out", "copy.png"}), 0) << err_.str();
    EXPECT_EQ(ReadBytes(f), bad);
    EXPECT_EQ(PngImage::ListChunks(ReadBytes(dir_ / "copy.png")), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // "/o0" removes the text anyway: a bad CRC in a chunk it drops loses nothing.
    EXPECT_EQ(Run({"/quiet", "/o0", "t.png"}), 0) << err_.str();
    EXPECT_EQ(PngImage::ListChunks(ReadBytes(f)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

}  // namespace
}  // namespace jx::quillox
