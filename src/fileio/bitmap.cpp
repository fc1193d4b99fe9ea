/*
 * Holds an uncompressed picture as rows padded to 4 bytes, plus a palette of at most 256 entries.
 * Single pixels of every supported format can be read back as BGRA. SetSize validates the size and
 * derives the stride from the format before it allocates. SetPixelFormat converts existing pixels
 * by building a second bitmap and reading each source pixel through Pixel. File loading and saving
 * route through the virtual stream methods, which in this base class always raise EInvalidGraphic.
 */
#include "fileio/bitmap.h"
#include "fileio/replace_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

namespace jx {

int BitsPerPixel(TPixelFormat format) {
    switch (format) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        // 15-bit pixels are stored in a 16-bit word, so both formats take 16 bits.
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit: return 16;
        case TPixelFormat::pf24bit: return 24;
        case TPixelFormat::pf32bit: return 32;
        default: return 0;
    }
}

size_t TBitmap::StrideFor(int width, TPixelFormat format) {
    const uint64_t bits = uint64_t(std::max(width, 0)) * uint64_t(BitsPerPixel(format));
    // Rounds the bits up to whole 32-bit words. Width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes; width 5 at 1 bit gives 4 bytes.
    return size_t((bits + 31) / 32 * 4);
}

void TBitmap::SetSize(int width, int height) {
    if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        throw ERangeError("Image size is out of range.");
    // A format with no bit count would give stride 0, so pfDevice and pfCustom become pf24bit
    // before the stride is computed.
    if (format_ == TPixelFormat::pfDevice || format_ == TPixelFormat::pfCustom)
        format_ = TPixelFormat::pf24bit;
    const size_t stride = StrideFor(width, format_);
    const uint64_t bytes = uint64_t(stride) * uint64_t(height);
    // The byte count is formed in 64 bits, so stride times height cannot wrap before this check.
    if (bytes > uint64_t(kMaxBitmapBytes)) throw ERangeError("Image size is out of range.");
    // The buffer is built before width, height and stride change, so a failed allocation leaves
    // the bitmap as it was.
    pixels_ = WithinImageMemory(width, height, [&] { return std::vector<uint8_t>(size_t(bytes), 0); });
    width_ = width;
    height_ = height;
    stride_ = stride;
}

void TBitmap::FreeImage() {
    pixels_.clear();
    // clear keeps the capacity; shrink_to_fit asks for the memory back.
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
    stride_ = 0;
    format_ = TPixelFormat::pfDevice;
    palette_ = TPalette{};
}

void TBitmap::SetPalette(TPalette palette) {
    if (palette.Entries.size() > 256) palette.Entries.resize(256);
    palette_ = std::move(palette);
}

TBitmap::TBgra TBitmap::Pixel(int x, int y) const {
    const uint8_t* row = ScanLine(y);
    auto from_palette = [&](unsigned index) {
        TBgra c;
        // An index past the palette's end gives black with alpha 255, from TBgra's defaults.
        if (index < palette_.Entries.size()) {
            const TPaletteEntry& e = palette_.Entries[index];
            c.B = e.Blue;
            c.G = e.Green;
            c.R = e.Red;
        }
        return c;
    };
    switch (format_) {
        // The first pixel sits in the most significant bit. For example, x = 9 reads byte 1, bit 6
        // counted from the bottom.
        case TPixelFormat::pf1bit: return from_palette((row[x >> 3] >> (7 - (x & 7))) & 1);
        // Even x takes the high nibble and odd x the low one.
        case TPixelFormat::pf4bit: return from_palette((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
        case TPixelFormat::pf8bit: return from_palette(row[x]);
        case TPixelFormat::pf15bit: {
            const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            TBgra c;
            // Each 5-bit channel is scaled to 0..255: 31 gives 255, and 16 gives 16 * 255 / 31 =
            // 131.
            c.R = uint8_t(((v >> 10) & 31) * 255 / 31);
            c.G = uint8_t(((v >> 5) & 31) * 255 / 31);
            c.B = uint8_t((v & 31) * 255 / 31);
            return c;
        }
        case TPixelFormat::pf16bit: {
            const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            TBgra c;
            c.R = uint8_t(((v >> 11) & 31) * 255 / 31);
            // Green has 6 bits here, so it scales by 63.
            c.G = uint8_t(((v >> 5) & 63) * 255 / 63);
            c.B = uint8_t((v & 31) * 255 / 31);
            return c;
        }
        case TPixelFormat::pf24bit: return TBgra{row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
        case TPixelFormat::pf32bit:
            return TBgra{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
        default: return TBgra{};
    }
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    // Without pixels only the format changes. A bitmap that has a size is reallocated, zeroed, in
    // the new format.
    if (Empty() || pixels_.empty()) {
        format_ = format;
        if (width_ > 0 || height_ > 0) SetSize(width_, height_);
        return;
    }
    const bool to_true_colour = format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit;
    const bool index_widening =
        format == TPixelFormat::pf8bit &&
        (format_ == TPixelFormat::pf1bit || format_ == TPixelFormat::pf4bit);
    if (!to_true_colour && !index_widening)
        throw FileIoError("Pixel format conversion is not supported.");

    // Conversion goes into a separate bitmap, so a throw from its SetSize leaves this one
    // unchanged. format_ must still hold the old format while Pixel reads the source.
    TBitmap converted;
    converted.format_ = format;
    converted.SetSize(width_, height_);
    converted.palette_ = palette_;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* src = ScanLine(y);
        uint8_t* dst = converted.ScanLine(y);
        // Widening copies each 1- or 4-bit index into its own byte and keeps the palette.
        if (index_widening) {
            for (int x = 0; x < width_; ++x)
                dst[x] = format_ == TPixelFormat::pf1bit ? (src[x >> 3] >> (7 - (x & 7))) & 1
                                                         : (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
            continue;
        }
        const int step = format == TPixelFormat::pf32bit ? 4 : 3;
        for (int x = 0; x < width_; ++x) {
            const TBgra c = Pixel(x, y);
            dst[step * x] = c.B;
            dst[step * x + 1] = c.G;
            dst[step * x + 2] = c.R;
            if (step == 4) dst[step * x + 3] = c.A;
        }
    }
    // True-colour pixels carry no indices, so the palette is dropped.
    if (to_true_colour) converted.palette_ = TPalette{};
    pixels_ = std::move(converted.pixels_);
    stride_ = converted.stride_;
    format_ = format;
    palette_ = std::move(converted.palette_);
}

void TBitmap::Assign(const TBitmap& source) {
    if (&source == this) return;
    // The copy is made before any field changes, so running out of memory leaves this bitmap
    // intact, with an error naming the source's size.
    std::vector<uint8_t> pixels = WithinImageMemory(source.width_, source.height_, [&] { return source.pixels_; });
    width_ = source.width_;
    height_ = source.height_;
    format_ = source.format_;
    stride_ = source.stride_;
    pixels_ = std::move(pixels);
    palette_ = source.palette_;
}

void TBitmap::LoadFromStream(std::istream&) {
    throw EInvalidGraphic("Bitmap image is not valid");
}

void TBitmap::SaveToStream(std::ostream&) {
    throw EInvalidGraphic("Bitmap image is not valid");
}

void TBitmap::LoadFromFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw FileIoError("Cannot open file \"" + path.string() + "\".");
    // The virtual reader lets a derived class parse the opened stream.
    LoadFromStream(in);
}

void TBitmap::SaveToFile(const std::filesystem::path& path) {
    // Hands ReplaceFileWithStream a callback that writes through the virtual SaveToStream.
    ReplaceFileWithStream(path.string(), [&](std::ostream& out) { SaveToStream(out); });
}

}  // namespace jx
