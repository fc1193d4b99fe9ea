// PNG files through the encoder layer's libpng reader, mapped to pixel records.
#include <algorithm>
#include <array>
#include <string>

#include "fileio/errors.h"
#include "fileio/open_decoders.h"
#include "fileio/file_bytes.h"
#include "platform/byte_order.h"
#include "pngenc/png_chunks.h"
#include "pngenc/png_image.h"

namespace jx {

namespace {

// Sub-byte grey samples widened to 8 bits.
uint8_t ScaleGrey(uint16_t v, uint8_t depth) {
    // Scales sub-byte samples so that the top value becomes 255: 1-bit 1→255, 2-bit 3→255 (3×85),
    // 4-bit 15→255 (15×17). 16-bit samples keep the high byte, and 8-bit samples pass unchanged.
    switch (depth) {
        case 1: return static_cast<uint8_t>(v * 255);
        case 2: return static_cast<uint8_t>(v * 85);
        case 4: return static_cast<uint8_t>(v * 17);
        case 16: return static_cast<uint8_t>(v >> 8);
        default: return static_cast<uint8_t>(v);
    }
}

// 16-bit samples keep the high byte, so 0xABCD gives 0xAB; 8-bit samples pass unchanged.
uint8_t Byte(uint16_t v, uint8_t depth) { return depth == 16 ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v); }

void MapPalette(const PngImage& png, TDecodedImage& out) {
    const int32_t w = out.Pixels.Width(), h = out.Pixels.Height();
    // HasAlpha follows whether any palette alpha entries exist, even if every one of them is 255.
    out.HasAlpha = !png.PaletteAlpha.empty();
    // Indices past PLTE read as opaque black rather than past the table.
    std::array<TPixelRec, 256> table{};
    // Every entry starts opaque, so palette entries beyond the alpha list stay at 255.
    for (auto& e : table) e.A = 255;
    for (size_t i = 0; i < png.Palette.size() && i < 256; ++i) {
        table[i].R = png.Palette[i].R;
        table[i].G = png.Palette[i].G;
        table[i].B = png.Palette[i].B;
        if (i < png.PaletteAlpha.size()) table[i].A = png.PaletteAlpha[i];
    }
    const size_t entries = std::min<size_t>(png.Palette.size(), 256);
    unsigned highest = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Masking to 8 bits keeps the index inside the 256-entry table.
            const unsigned index = png.Sample(uint32_t(x), uint32_t(y), 0) & 0xFF;
            highest = std::max(highest, index);
            out.Pixels[y][x] = table[index];
        }
    // Only the highest index is reported. For example, a 16-entry palette with index 20 in use
    // gives "pixels use palette index 20 but the palette holds 16 entries; those pixels show
    // black".
    if (highest >= entries)
        out.Warnings.push_back("pixels use palette index " + std::to_string(highest) + " but the palette holds " +
                               std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
                               "; those pixels show black");
}

// The common photograph: straight from the stored rows.
void MapRgba8(const PngImage& png, TDecodedImage& out) {
    const int32_t w = out.Pixels.Width(), h = out.Pixels.Height();
    // HasAlpha is set only when some pixel's alpha is not 255, so a fully opaque RGBA file loads
    // without alpha.
    bool translucent = false;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = png.Row(uint32_t(y));
        TPixelRec* dst = out.Pixels[y];
        for (int32_t x = 0; x < w; ++x, row += 4) {
            TPixelRec& p = dst[x];
            p.R = row[0];
            p.G = row[1];
            p.B = row[2];
            p.A = row[3];
            translucent |= row[3] != 255;
        }
    }
    out.HasAlpha = translucent;
}

// Grey + alpha, and 16-bit RGBA.
void MapAlphaChannel(const PngImage& png, TDecodedImage& out) {
    const int32_t w = out.Pixels.Width(), h = out.Pixels.Height();
    const uint8_t depth = png.BitDepth();
    const bool grey = png.ColorType() == kPngGreyAlpha;
    // This is the index of the alpha sample: 1 after the grey sample, or 3 after R, G and B.
    const unsigned a = grey ? 1 : 3;
    bool translucent = false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            TPixelRec& p = out.Pixels[y][x];
            const uint32_t ux = uint32_t(x), uy = uint32_t(y);
            p.R = Byte(png.Sample(ux, uy, 0), depth);
            // Grey copies its one sample into all three channels.
            p.G = grey ? p.R : Byte(png.Sample(ux, uy, 1), depth);
            p.B = grey ? p.R : Byte(png.Sample(ux, uy, 2), depth);
            p.A = Byte(png.Sample(ux, uy, a), depth);
            translucent |= p.A != 255;
        }
    out.HasAlpha = translucent;
}

// 8-bit RGB without a transparent key, straight from the stored rows.
void MapRgb8(const PngImage& png, TDecodedImage& out) {
    const int32_t w = out.Pixels.Width(), h = out.Pixels.Height();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = png.Row(uint32_t(y));
        TPixelRec* dst = out.Pixels[y];
        for (int32_t x = 0; x < w; ++x, row += 3) {
            TPixelRec& p = dst[x];
            p.R = row[0];
            p.G = row[1];
            p.B = row[2];
            p.A = 255;
        }
    }
    // No key and no alpha channel, so the image loads opaque.
    out.HasAlpha = false;
}

// Grey, and RGB with a transparent key or 16 bits.
void MapKeyed(const PngImage& png, TDecodedImage& out) {
    const int32_t w = out.Pixels.Width(), h = out.Pixels.Height();
    const uint8_t depth = png.BitDepth();
    const bool grey = png.ColorType() == kPngGrey;
    // Without a tRNS key, the default PngKey{} is never applied, because a pixel becomes
    // transparent only when HasAlpha is set.
    out.HasAlpha = png.Key.has_value();
    const PngKey key = png.Key.value_or(PngKey{});
    // The key is compared with the samples at the file's own depth: scaled to 8 bits a 2-bit key
    // of 1 would never meet the sample 85 it stands for.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            TPixelRec& p = out.Pixels[y][x];
            const uint32_t ux = uint32_t(x), uy = uint32_t(y);
            bool keyed;
            if (grey) {
                const uint16_t v = png.Sample(ux, uy, 0);
                p.R = p.G = p.B = ScaleGrey(v, depth);
                keyed = v == key.Grey;
            } else {
                const uint16_t r = png.Sample(ux, uy, 0), g = png.Sample(ux, uy, 1), b = png.Sample(ux, uy, 2);
                p.R = Byte(r, depth);
                p.G = Byte(g, depth);
                p.B = Byte(b, depth);
                // All three samples must match the key at the file's depth for the pixel to become
                // transparent.
                keyed = r == key.R && g == key.G && b == key.B;
            }
            p.A = out.HasAlpha && keyed ? 0 : 255;
        }
}

// CheckImageSize runs before Resize allocates anything. Colour type and depth pick the mapper: for
// example, 16-bit RGBA goes to MapAlphaChannel, and 8-bit RGB with a tRNS key goes to MapKeyed.
TDecodedImage MapPng(const PngImage& png) {
    TDecodedImage out;
    CheckImageSize(png.Width(), png.Height());
    out.Pixels.Resize(png.Width(), png.Height());
    const uint8_t depth = png.BitDepth();
    switch (png.ColorType()) {
        case kPngPalette: MapPalette(png, out); break;
        case kPngRgba:
            if (depth == 8)
                MapRgba8(png, out);
            else
                MapAlphaChannel(png, out);
            break;
        case kPngGreyAlpha: MapAlphaChannel(png, out); break;
        case kPngRgb:
            if (depth == 8 && !png.Key.has_value())
                MapRgb8(png, out);
            else
                MapKeyed(png, out);
            break;
        case kPngGrey: MapKeyed(png, out); break;
        default:
            throw FileIoError("PNG: unsupported colour type " + std::to_string(png.ColorType()));
    }
    return out;
}

}  // namespace

// PngError becomes FileIoError with its text unchanged, while ImagingError from mapping gets the
// "PNG: " tag. Warnings about dropped chunks come first, then the decoder's own warnings.
TDecodedImage DecodePngFile(const std::string& fileName) {
    PngImage png;
    std::vector<std::string> dropped, extra;
    try {
        PngDecodeOptions options;
        // Turning off row-filter reading skips data that the mapping below never uses.
        options.ReadRowFilters = false;  // the editor never looks at them
        options.DroppedChunks = &dropped;
        options.Warnings = &extra;
        // Refused from the header, before a small file inflates to a huge one.
        options.CheckSize = [](uint32_t width, uint32_t height) {
            try {
                CheckImageSize(width, height);
            } catch (const ImagingError& e) {
                // Thrown from inside the decoder's size check, it reaches the caller as the
                // FileIoError it already is, because only PngError is caught below.
                throw FileIoError(std::string("PNG: ") + e.what());
            }
        };
        png = PngImage::DecodeFile(fileName, options);
    } catch (const PngError& e) {
        throw FileIoError(e.what());
    }
    TDecodedImage out;
    try {
        out = MapPng(png);
    } catch (const ImagingError& e) {
        throw FileIoError(std::string("PNG: ") + e.what());
    }
    for (const std::string& name : dropped) out.Warnings.push_back("chunk " + name + " has a bad CRC and was left out");
    out.Warnings.insert(out.Warnings.end(), extra.begin(), extra.end());
    return out;
}

// Walks chunks only up to the image data. An acTL chunk of at least 8 bytes before the first IDAT
// gives its first big-endian 32-bit value as the frame count, with 0 raised to 1; without one the
// file counts as 1 frame.
uint32_t CountPngFrames(const std::string& fileName) {
    const std::vector<uint8_t> file = ReadFileBytes(fileName);
    try {
        for (const pngenc::ChunkRef& c : pngenc::WalkChunks(file, false, nullptr, pngenc::WalkEnd::ImageData)) {
            if (c.name == "IDAT") break;
            if (c.name == "acTL" && c.length >= 8) return std::max<uint32_t>(1, BigEndian32(&file[c.data]));
        }
    } catch (const PngError& e) {
        throw FileIoError(e.what());
    }
    return 1;
}

}  // namespace jx
