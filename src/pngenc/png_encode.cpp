// The image-data writer: rows filtered and chosen here, deflated with zlib directly, and the
// file framed by libpng around IDAT chunks of the chosen size.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pngenc/deflate_memory.h"
#include "pngenc/image_data.h"
#include "pngenc/png_guard.h"
#include "pngenc/png_image.h"
#include "pngenc/png_layout.h"
#include "pngenc/row_filter.h"
#include "platform/errors.h"
#include "platform/replace_file.h"

namespace jx {

namespace {

using pngenc::kAdam7;
using pngenc::PassSize;

// The deflate stream of the image data, growing its output as it goes.
class ImageDeflater {
public:
    // Starts the stream with all four deflate parameters only when UseDeflateInit2 is set,
    // otherwise with the level alone. The output buffer starts at deflateBound of the raw filtered
    // size plus 64 bytes, capped at 64 MiB. A larger image still encodes, because Feed and Finish
    // grow the buffer when it fills.
    ImageDeflater(const PngImage& img, uint64_t rawBytes) {
        pngenc::UseKeptMemory(z_);
        int rc = img.UseDeflateInit2
                     ? deflateInit2(&z_, img.CompressionLevel, Z_DEFLATED, img.WindowBits, img.MemoryLevel, img.Strategy)
                     : deflateInit(&z_, img.CompressionLevel);
        if (rc != Z_OK) throw PngError("PNG: cannot start deflate with these parameters");
        uint64_t bound = deflateBound(&z_, uLong(rawBytes));
        out_.resize(size_t(std::min<uint64_t>(bound + 64, uint64_t(64) << 20)));
        z_.next_out = out_.data();
        z_.avail_out = uInt(out_.size());
    }
    ~ImageDeflater() { deflateEnd(&z_); }
    ImageDeflater(const ImageDeflater&) = delete;
    ImageDeflater& operator=(const ImageDeflater&) = delete;

    // Hands the whole block to zlib and repeats until every input byte is consumed, growing the
    // output first whenever zlib has filled it. Any return other than Z_OK is taken as failure.
    void Feed(const uint8_t* data, size_t n) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(n);
        while (z_.avail_in > 0) {
            if (z_.avail_out == 0) Grow();
            if (deflate(&z_, Z_NO_FLUSH) != Z_OK) throw PngError("PNG: deflate failed");
        }
    }

    // Repeats Z_FINISH until zlib reports the end of the stream; Z_BUF_ERROR only means the output
    // filled, and Grow answers it on the next turn. The buffer is cut to total_out, which counts
    // every byte since the start because all output went into this one buffer. The buffer is then
    // moved out, so call this once.
    std::vector<uint8_t> Finish() {
        for (;;) {
            if (z_.avail_out == 0) Grow();
            int rc = deflate(&z_, Z_FINISH);
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) throw PngError("PNG: deflate failed");
        }
        out_.resize(size_t(z_.total_out));
        return std::move(out_);
    }

private:
    // Adds half the current size plus 64 KiB: 100000 bytes grow to 215536, leaving 115536 free.
    // next_out is set again from data() because resize may move the buffer, and avail_out is
    // capped to fit zlib's uInt counter.
    void Grow() {
        size_t used = out_.size();
        out_.resize(used + used / 2 + 65536);
        z_.next_out = out_.data() + used;
        z_.avail_out = uInt(std::min<size_t>(out_.size() - used, 0x7FFFFFFF));
    }

    z_stream z_{};
    std::vector<uint8_t> out_;
};

unsigned OutputDepthOf(const PngImage& img) {
    // An OutputBitDepth of 0 means the rows are written at their storage depth.
    return img.OutputBitDepth == 0 ? img.BitDepth() : img.OutputBitDepth;
}

// Refuses any setting the writer cannot honour before a row is touched.
void CheckSettings(const PngImage& img) {
    if (img.Empty()) throw PngError("PNG: there is no image to encode");
    if (img.Interlace > 1) {
        throw PngError("PNG: interlace method " + std::to_string(img.Interlace) + " is not supported (0 or 1)");
    }
    if (img.CompressionLevel > 9) {
        throw PngError("PNG: compression level " + std::to_string(img.CompressionLevel) + " is out of range (0..9)");
    }
    // Heuristics above 9 act as 0, as in the chooser. Heuristic 7 compresses trial rows with
    // WindowBits, MemoryLevel and Strategy, so these are checked for it even without
    // UseDeflateInit2.
    const uint8_t h = img.Heuristic > 9 ? 0 : img.Heuristic;
    if (img.UseDeflateInit2 || h == 7) {
        if (img.WindowBits < 8 || img.WindowBits > 15) {
            throw PngError("PNG: window bits " + std::to_string(img.WindowBits) + " are out of range (8..15)");
        }
        if (img.MemoryLevel < 1 || img.MemoryLevel > 9) {
            throw PngError("PNG: memory level " + std::to_string(img.MemoryLevel) + " is out of range (1..9)");
        }
        if (img.Strategy > 4) {
            throw PngError("PNG: deflate strategy " + std::to_string(img.Strategy) + " is out of range (0..4)");
        }
    }
    if (img.LossyMethod > 1) {
        throw PngError("PNG: lossy method " + std::to_string(img.LossyMethod) + " is out of range (0..1)");
    }
    if (img.MaxIdatSize < 1) throw PngError("PNG: IDAT chunk size must be at least 1");
    // The output depth must equal the storage depth, except that 4-bit grey or palette rows may be
    // written at 2 bits.
    const unsigned out = OutputDepthOf(img);
    const bool lowGrey = img.ColorType() == kPngGrey || img.ColorType() == kPngPalette;
    if (out != img.BitDepth() && !(out == 2 && img.BitDepth() == 4 && lowGrey)) {
        throw PngError("PNG: output bit depth " + std::to_string(out) + " cannot be written from " +
                       std::to_string(img.BitDepth()) + "-bit rows");
    }
    if (img.ColorType() == kPngPalette) {
        // Indices at the output depth bound the palette: a 4-bit palette image written at 2 bits
        // holds at most 4 entries.
        if (img.Palette.empty() || img.Palette.size() > (size_t(1) << out)) {
            throw PngError("PNG: a palette of " + std::to_string(img.Palette.size()) + " entries does not fit " +
                           std::to_string(out) + "-bit indices");
        }
        if (img.PaletteAlpha.size() > img.Palette.size()) {
            throw PngError("PNG: more transparency entries than palette entries");
        }
        if (img.Key) throw PngError("PNG: a palette image takes no transparent key colour");
    } else {
        if (!img.PaletteAlpha.empty()) throw PngError("PNG: palette transparency needs a palette image");
        // Outside palette images, a palette is accepted only on RGB and RGBA images, and then with
        // at most 256 entries.
        if (!img.Palette.empty() && img.ColorType() != kPngRgb && img.ColorType() != kPngRgba) {
            throw PngError("PNG: a grey image takes no palette");
        }
        if (img.Palette.size() > 256) throw PngError("PNG: a palette holds at most 256 entries");
        if (img.Key) {
            if (img.HasAlphaChannel()) throw PngError("PNG: an image with an alpha channel takes no key colour");
            // Each key sample must fit the output depth: written at 2 bits, a grey key may be
            // 0..3.
            const uint32_t max = (1u << out) - 1;
            const PngKey& k = *img.Key;
            bool fits = img.ColorType() == kPngGrey ? k.Grey <= max : (k.R <= max && k.G <= max && k.B <= max);
            if (!fits) throw PngError("PNG: the transparent key colour exceeds the bit depth");
        }
    }
}

// One stored row, or one Adam7 pass row, in PNG byte order at the output depth.
void PackRow(const PngImage& img, uint32_t y, uint32_t x0, uint32_t dx, uint32_t count, unsigned outDepth,
             uint8_t* out, size_t n) {
    const uint8_t* row = img.Row(y);
    const unsigned depth = img.BitDepth();
    // Whole-byte samples are copied by pixel: contiguously from pixel x0 when dx is 1, otherwise
    // every dx-th pixel. A separate 4-byte path serves 8-bit RGBA and 16-bit grey-alpha.
    if (depth >= 8) {
        const size_t pixel = img.BitsPerPixel() / 8;
        if (dx == 1) {
            std::memcpy(out, row + size_t(x0) * pixel, n);
        } else if (pixel == 4) {
            for (uint32_t k = 0; k < count; ++k) std::memcpy(out + size_t(k) * 4, row + (size_t(x0) + size_t(k) * dx) * 4, 4);
        } else {
            for (uint32_t k = 0; k < count; ++k) {
                std::memcpy(out + size_t(k) * pixel, row + (size_t(x0) + size_t(k) * dx) * pixel, pixel);
            }
        }
        return;
    }
    // A full row at its own depth is already in PNG order and is copied whole.
    if (dx == 1 && x0 == 0 && outDepth == depth) {
        std::memcpy(out, row, n);
        return;
    }
    // Sub-byte samples: every pass and the 2-bit output are packed to the output depth,
    // keeping the low bits of each stored sample.
    std::memset(out, 0, n);
    // Example, 4-bit rows written at 2 bits, k = 3 of a full row: sbit is 12, so the sample is the
    // low nibble of byte 1 and its low 2 bits are kept. obit is 6, so they land in the last two
    // bits of out[0]. out was zeroed because samples are OR-ed in.
    const unsigned mask = (1u << outDepth) - 1;
    for (uint32_t k = 0; k < count; ++k) {
        size_t sbit = (size_t(x0) + size_t(k) * dx) * depth;
        unsigned s = (row[sbit >> 3] >> (8 - depth - unsigned(sbit & 7))) & mask;
        size_t obit = size_t(k) * outDepth;
        out[obit >> 3] |= uint8_t(s << (8 - outDepth - unsigned(obit & 7)));
    }
}

// Filters, chooses and (with a deflater) compresses every row; fills the choice results.
void WriteRows(PngImage& img, ImageDeflater* deflater, PngFilterChoice& choice) {
    const unsigned outDepth = OutputDepthOf(img);
    const unsigned channels = img.Channels();
    const uint32_t w = img.Width(), h = img.Height();
    const bool interlaced = img.Interlace == 1;
    // Interlaced images are written losslessly, and the field records it.
    if (interlaced) img.LossyQuality = 0;
    // Lossy residuals apply only to rows written at 8 bits that are not palette indices, so 16-bit
    // samples and indices stay exact.
    const bool lossyRows = outDepth == 8 && img.ColorType() != kPngPalette;

    pngenc::ChooserSettings s;
    s.FilterSet = img.FilterSet;
    s.Heuristic = img.Heuristic;
    s.JxHeuristic = img.JxHeuristic != 0;
    s.CompressionLevel = img.CompressionLevel;
    s.WindowBits = img.WindowBits;
    s.MemoryLevel = img.MemoryLevel;
    s.Strategy = img.Strategy;
    s.LossyQuality = lossyRows ? img.LossyQuality : 0;
    s.LossyMethod = img.LossyMethod;
    s.LossyLevels = img.LossyLevels;

    // fullRow is the widest row the chooser must hold, e.g. 30 bytes for 10 pixels of 8-bit RGB.
    // bpp is whole bytes per pixel, raised to 1 for sub-byte pixels, and gives the distance to the
    // left neighbour.
    const size_t fullRow = (size_t(w) * channels * outDepth + 7) / 8;
    const unsigned bpp = std::max(1u, channels * outDepth / 8);
    pngenc::RowFilterChooser chooser(s, fullRow, bpp);

    // Interlaced, an image row appears in several passes and RowFilters keeps the last one
    // written, while PassRowFilters keeps every row in stream order.
    choice.RowFilters.assign(h, 0);
    choice.PassRowFilters.clear();
    choice.Fingerprint = 0;

    const int passes = interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const pngenc::PassInfo p = interlaced ? kAdam7[pass] : pngenc::PassInfo{0, 0, 1, 1};
        const auto [pw, ph] = PassSize(p, w, h);
        // An empty pass stores nothing, not even filter bytes, and does not reset the fingerprint,
        // so an interlaced fingerprint covers the last non-empty pass.
        if (pw == 0 || ph == 0) continue;
        const size_t n = (size_t(pw) * channels * outDepth + 7) / 8;
        // Zeroing the row above makes the first row of each pass predict from zeros.
        chooser.StartPass();
        if (interlaced) choice.Fingerprint = 0;
        for (uint32_t k = 0; k < ph; ++k) {
            const uint32_t y = p.y0 + k * p.dy;
            PackRow(img, y, p.x0, p.dx, pw, outDepth, chooser.RawRow(), n);
            const uint8_t f = chooser.Choose(n);
            choice.RowFilters[y] = f;
            choice.PassRowFilters.push_back(f);
            // Wraps mod 2^32; row y = 4 filtered with Up (2) adds 10.
            choice.Fingerprint += (y + 1) * uint32_t(f);
            // The chosen output is the filter byte followed by n bytes. Advance must come after
            // Feed, since it swaps the buffers that output lives in.
            if (deflater) deflater->Feed(chooser.Output(f), n + 1);
            chooser.Advance();
        }
    }
    // The results also stay on the image, after both Encode and ChooseFilters.
    img.RowFilters = choice.RowFilters;
    img.PassRowFilters = choice.PassRowFilters;
    img.Fingerprint = choice.Fingerprint;
}

// Bytes of filtered data before compression, one filter byte per row. A 10 by 10 8-bit RGB image
// gives 10 × (1 + 30) = 310; interlaced, it is the sum over the non-empty passes.
uint64_t RawSize(const PngImage& img) {
    const unsigned outDepth = OutputDepthOf(img);
    uint64_t total = 0;
    const int passes = img.Interlace == 1 ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const pngenc::PassInfo p = img.Interlace == 1 ? kAdam7[pass] : pngenc::PassInfo{0, 0, 1, 1};
        const auto [pw, ph] = PassSize(p, img.Width(), img.Height());
        if (pw == 0 || ph == 0) continue;
        total += uint64_t(ph) * (1 + (uint64_t(pw) * img.Channels() * outDepth + 7) / 8);
    }
    return total;
}

// libpng's write callback, appending to the vector given as io pointer. An exception must not pass
// through libpng's C frames, so a failed insert is caught and reported through png_error, which
// does not return.
void SinkWrite(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (...) {
        ok = false;
    }
    if (!ok) png_error(png, "out of memory");
}

// Nothing to flush, since output goes to memory.
void SinkFlush(png_structp) {}

// Frames the compressed image data: signature, IHDR, PLTE and tRNS through libpng, the raw
// ancillary chunks in their places, IDAT chunks of MaxIdatSize bytes, IEND.
std::vector<uint8_t> Frame(const PngImage& img, const std::vector<uint8_t>& stream) {
    std::vector<png_color> palette;
    // libpng takes the palette as png_color entries and the key as png_color_16; the key's unused
    // fields stay 0.
    for (const PngRgb& c : img.Palette) palette.push_back(png_color{c.R, c.G, c.B});
    png_color_16 key{};
    if (img.Key) {
        key.gray = img.Key->Grey;
        key.red = img.Key->R;
        key.green = img.Key->G;
        key.blue = img.Key->B;
    }
    std::vector<uint8_t> file;
    // Reserve only: the stream, 12 bytes of length, name and CRC per full IDAT, 1024 bytes for the
    // header chunks, the palette, and each raw chunk's data with its 12 framing bytes.
    size_t estimate = stream.size() + stream.size() / size_t(img.MaxIdatSize) * 12 + 1024 + palette.size() * 4;
    for (const PngChunk& c : img.Chunks) estimate += c.Data.size() + 12;
    file.reserve(estimate);

    pngenc::PngGuard guard(pngenc::PngGuard::kWrite);
    png_structp png = guard.png();
    png_infop info = guard.info();
    // idat is at least 1, as CheckSettings requires, so the IDAT loop always advances.
    const size_t idat = size_t(img.MaxIdatSize);
    auto writeChunks = [&](PngChunkPlace place) {
        for (const PngChunk& c : img.Chunks) {
            if (c.Place == place) {
                png_write_chunk(png, reinterpret_cast<png_const_bytep>(c.Name.c_str()), c.Data.data(), c.Data.size());
            }
        }
    };
    // The libpng calls run only inside body, which guard.Run executes with the message prefix for
    // failures.
    auto body = [&] {
        png_set_write_fn(png, &file, SinkWrite, SinkFlush);
        png_set_IHDR(png, info, img.Width(), img.Height(), int(OutputDepthOf(img)), img.ColorType(), img.Interlace,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (!img.PaletteAlpha.empty()) {
            png_set_tRNS(png, info, img.PaletteAlpha.data(), int(img.PaletteAlpha.size()), nullptr);
        } else if (img.Key) {
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
        // The call order sets the file layout. png_write_info_before_PLTE writes the signature and
        // IHDR, then the BeforePlte chunks follow. png_write_info adds PLTE and tRNS, then the
        // BeforeIdat chunks follow.
        png_write_info_before_PLTE(png, info);
        writeChunks(PngChunkPlace::BeforePlte);
        png_write_info(png, info);
        writeChunks(PngChunkPlace::BeforeIdat);
        // The finished stream is cut into IDAT chunks of idat bytes: 150000 bytes at 65535 give
        // chunks of 65535, 65535 and 18930. An empty stream writes no IDAT.
        for (size_t pos = 0; pos < stream.size(); pos += idat) {
            png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), stream.data() + pos,
                            std::min(idat, stream.size() - pos));
        }
        writeChunks(PngChunkPlace::AfterIdat);
        // IEND is written as a raw chunk, like the IDATs.
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    };
    guard.Run(body, "PNG: cannot write the file: ");
    return file;
}

}  // namespace

// Steps, in order: check the settings, size the deflater from the raw size, filter and compress
// every row, finish the stream, record the IDAT sizes, then frame the file. WriteRows also changes
// the image's result fields and, when interlaced, its LossyQuality.
std::vector<uint8_t> PngImage::Encode() {
    if (FingerprintOnly) {
        throw PngError("PNG: fingerprint-only mode writes no file; ChooseFilters gives the choices");
    }
    CheckSettings(*this);
    ImageDeflater deflater(*this, RawSize(*this));
    PngFilterChoice choice;
    WriteRows(*this, &deflater, choice);
    std::vector<uint8_t> stream = deflater.Finish();
    IdatTotalSize = stream.size();
    // Length of the first IDAT: a 150000-byte stream at MaxIdatSize 65535 gives 65535, and a
    // 1000-byte stream gives 1000.
    IdatSize = uint32_t(std::min<size_t>(stream.size(), size_t(MaxIdatSize)));
    return Frame(*this, stream);
}

// Makes the same row choices as Encode without a deflater, so nothing is compressed and the IDAT
// size fields keep their earlier values.
PngFilterChoice PngImage::ChooseFilters() {
    CheckSettings(*this);
    PngFilterChoice choice;
    WriteRows(*this, nullptr, choice);
    return choice;
}

void PngImage::SaveFile(const std::filesystem::path& path) {
    std::vector<uint8_t> file = Encode();
    // A platform failure while replacing the file becomes a PngError carrying its message.
    try {
        ReplaceFileBytes(path.string(), file);
    } catch (const PlatformError& e) {
        throw PngError(std::string("PNG: ") + e.what());
    }
}

namespace pngenc {

void PackImageRow(const PngImage& img, uint32_t y, uint32_t x0, uint32_t dx, uint32_t count, uint8_t* out, size_t n) {
    // Packs a row at the image's output depth for callers outside this file.
    PackRow(img, y, x0, dx, count, OutputDepthOf(img), out, n);
}

std::vector<uint8_t> FrameImageData(const PngImage& img, const std::vector<uint8_t>& stream) {
    // Frames a compressed stream made elsewhere, after the same settings check Encode makes.
    CheckSettings(img);
    return Frame(img, stream);
}

}  // namespace pngenc

}  // namespace jx
