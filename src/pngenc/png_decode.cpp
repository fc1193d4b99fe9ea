// Reading PNG files: an own walk over the chunks (structure, CRCs, the header, the row filter
// bytes of the image data), then the pixels through libpng.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "pngenc/png_chunks.h"
#include "pngenc/png_guard.h"
#include "pngenc/png_image.h"
#include "pngenc/png_layout.h"
#include "platform/byte_order.h"
#include "platform/read_file.h"

namespace jx {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};


bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

namespace pngenc {

std::vector<ChunkRef> WalkChunks(std::span<const uint8_t> file, bool checkCrc, std::vector<std::string>* dropped,
                                 WalkEnd end) {
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
        throw PngError("PNG: not a PNG file (bad signature)");
    }
    std::vector<ChunkRef> chunks;
    size_t pos = 8;
    bool sawEnd = false;
    for (;;) {
        if (end == WalkEnd::ImageData && !chunks.empty() && chunks.back().name == "IDAT" &&
            (file.size() - pos < 8 || std::memcmp(file.data() + pos + 4, "IDAT", 4) != 0)) {
            return chunks;
        }
        if (sawEnd && pos == file.size()) return chunks;
        if (file.size() - pos < 12) {
            throw PngError(pos == file.size() ? "PNG: file is truncated (no IEND chunk)"
                                              : "PNG: file is truncated (incomplete chunk at the end)");
        }
        const uint8_t* p = file.data() + pos;
        const uint32_t length = BigEndian32(p);
        if (!IsLetter(p[4]) || !IsLetter(p[5]) || !IsLetter(p[6]) || !IsLetter(p[7])) {
            throw PngError("PNG: damaged chunk name at offset " + std::to_string(pos));
        }
        std::string name(reinterpret_cast<const char*>(p + 4), 4);
        if (length > 0x7FFFFFFFu) throw PngError("PNG: damaged length of chunk " + name);
        if (length > file.size() - pos - 12) throw PngError("PNG: file is truncated in chunk " + name);
        if (checkCrc) {
            uLong crc = crc32(0, p + 4, uInt(length) + 4);
            if (crc != BigEndian32(p + 8 + length)) {
                if (!dropped || (name[0] & 0x20) == 0) throw PngError("PNG: bad CRC in chunk " + name);
                dropped->push_back(name);
                pos += size_t(length) + 12;
                continue;
            }
        }
        chunks.push_back(ChunkRef{name, pos + 8, length});
        pos += size_t(length) + 12;
        if (name == "IEND") {
            if (end != WalkEnd::FileEnd) return chunks;
            sawEnd = true;
        }
    }
}

}  // namespace pngenc

namespace {

using pngenc::ChunkRef;
using pngenc::WalkChunks;

struct Header {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colorType = 0, interlace = 0;
};

Header ParseHeader(std::span<const uint8_t> file, const std::vector<ChunkRef>& chunks) {
    if (chunks.empty() || chunks[0].name != "IHDR") throw PngError("PNG: damaged file (IHDR is not the first chunk)");
    if (chunks[0].length != 13) throw PngError("PNG: damaged IHDR chunk (length)");
    const uint8_t* d = file.data() + chunks[0].data;
    Header h;
    h.width = BigEndian32(d);
    h.height = BigEndian32(d + 4);
    h.depth = d[8];
    h.colorType = d[9];
    if (h.width == 0 || h.height == 0) throw PngError("PNG: damaged IHDR chunk (width or height is zero)");
    if (h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu) {
        throw PngError("PNG: damaged IHDR chunk (width or height out of range)");
    }
    if (d[10] != 0) throw PngError("PNG: unknown compression method " + std::to_string(d[10]));
    if (d[11] != 0) throw PngError("PNG: unknown filter method " + std::to_string(d[11]));
    if (d[12] > 1) throw PngError("PNG: unknown interlace method " + std::to_string(d[12]));
    h.interlace = d[12];
    // SetHeader checks the colour type, the depth and the size against the limit.
    return h;
}

// What lies past the last row.
struct StreamEnd {
    bool pastRows = false;              // inflated bytes after the last row
    std::optional<uint64_t> afterEnd;   // bytes after the end of the stream, when it ends
};

// Inflate over the IDAT chunks' data in turn, into a scratch buffer.
class ImageDataInflater {
public:
    ImageDataInflater(std::span<const uint8_t> file, const std::vector<ChunkRef>& idat) : file_(file), idat_(idat) {
        if (inflateInit(&z_) != Z_OK) throw PngError("PNG: cannot start inflate");
    }
    ~ImageDataInflater() { inflateEnd(&z_); }
    ImageDataInflater(const ImageDataInflater&) = delete;
    ImageDataInflater& operator=(const ImageDataInflater&) = delete;

    // Hands inflate the next chunk's data; false when none is left.
    bool Feed() {
        if (chunk_ == idat_.size()) return false;
        z_.next_in = const_cast<Bytef*>(file_.data() + idat_[chunk_].data);
        z_.avail_in = uInt(idat_[chunk_].length);
        ++chunk_;
        return true;
    }
    bool InputUsed() const { return z_.avail_in == 0; }
    // One call of inflate; what it wrote is Out(), at stream offset Produced() - Out().size().
    int Inflate() {
        z_.next_out = out_.get();
        z_.avail_out = uInt(kOutSize);
        const int rc = inflate(&z_, Z_NO_FLUSH);
        got_ = kOutSize - z_.avail_out;
        produced_ += got_;
        return rc;
    }
    std::span<const uint8_t> Out() const { return {out_.get(), got_}; }
    uint64_t Produced() const { return produced_; }
    // The image data inflate has not taken: the rest of the current chunk and every later one.
    uint64_t InputLeft() const {
        uint64_t left = z_.avail_in;
        for (size_t i = chunk_; i < idat_.size(); ++i) left += idat_[i].length;
        return left;
    }
    std::string Damage() const {
        return std::string("PNG: damaged image data (") + (z_.msg ? z_.msg : "inflate failed") + ")";
    }

private:
    std::span<const uint8_t> file_;
    const std::vector<ChunkRef>& idat_;
    size_t chunk_ = 0;
    z_stream z_{};
    // Not cleared: only what inflate wrote is read, and a small image's rows touch a page or two.
    static constexpr size_t kOutSize = 65536;
    std::unique_ptr<uint8_t[]> out_ = std::make_unique_for_overwrite<uint8_t[]>(kOutSize);
    size_t got_ = 0;
    uint64_t produced_ = 0;
};

// The filter byte of every stored row, pass by pass, into the image's fields as the inflated
// stream goes by.
class RowFilterReader {
public:
    explicit RowFilterReader(PngImage& img) : img_(img), interlaced_(img.Interlace == 1) {
        for (int i = 0; i < (interlaced_ ? 7 : 1); ++i) {
            const pngenc::PassInfo p = interlaced_ ? pngenc::kAdam7[i] : pngenc::PassInfo{0, 0, 1, 1};
            const auto [pw, ph] = pngenc::PassSize(p, img.Width(), img.Height());
            if (pw == 0 || ph == 0) continue;
            passes_.push_back(Pass{ph, p.y0, p.dy, 1 + (uint64_t(pw) * img.BitsPerPixel() + 7) / 8});
        }
        img.RowFilters.assign(img.Height(), 0);
        img.PassRowFilters.clear();
        img.FiltersUsed.fill(0);
        img.Fingerprint = 0;
    }

    // Takes the filter bytes among `out`, the inflated bytes from stream offset `at`; false, with
    // the failure set, at a filter type PNG does not have.
    bool Take(std::span<const uint8_t> out, uint64_t at, std::string& failure) {
        while (!done_ && nextFilter_ < at + out.size()) {
            const uint8_t f = out[size_t(nextFilter_ - at)];
            if (f > 4) {
                failure = "PNG: damaged image data (row filter type " + std::to_string(f) + ")";
                return false;
            }
            const Pass& p = passes_[passIndex_];
            const uint32_t y = p.y0 + rowInPass_ * p.dy;
            img_.RowFilters[y] = f;
            img_.PassRowFilters.push_back(f);
            img_.FiltersUsed[f] = 1;
            img_.Fingerprint += (y + 1) * uint32_t(f);
            nextFilter_ += p.rowLength;
            if (++rowInPass_ == p.rows) {
                rowInPass_ = 0;
                if (++passIndex_ == passes_.size()) done_ = true;
                else if (interlaced_) img_.Fingerprint = 0;
            }
        }
        return true;
    }
    bool Done() const { return done_; }
    // Once Done: the stream offset just past the last row.
    uint64_t RowsEnd() const { return nextFilter_; }

private:
    struct Pass {
        uint32_t rows, y0, dy;
        uint64_t rowLength;
    };
    PngImage& img_;
    const bool interlaced_;
    std::vector<Pass> passes_;
    size_t passIndex_ = 0;
    uint32_t rowInPass_ = 0;
    uint64_t nextFilter_ = 0;  // stream offset of the next row's filter byte
    bool done_ = false;
};

// On from where `in` stands to the end of the stream, whose last few bytes (the end of the last
// block, the checksum) may lie in later chunks, so that what follows it is counted exactly. A
// stream that does not end, or is damaged there, is libpng's to judge. Past the rows, which end
// at stream offset `rowsEnd`, the output is capped.
StreamEnd ReadToStreamEnd(ImageDataInflater& in, uint64_t rowsEnd, bool ended) {
    constexpr uint64_t kMaxPastRows = uint64_t(16) << 20;
    while (!ended && in.Produced() <= rowsEnd + kMaxPastRows) {
        if (in.InputUsed()) {
            if (!in.Feed()) break;
            continue;
        }
        const int rc = in.Inflate();
        if (rc == Z_STREAM_END) ended = true;
        else if (rc != Z_OK) break;
    }
    StreamEnd end;
    end.pastRows = in.Produced() > rowsEnd;
    if (ended) end.afterEnd = in.InputLeft();
    return end;
}

// The filter byte of every stored row, read from the inflated image data; then on to the end of
// the stream for what lies past the rows.
StreamEnd ScanRowFilters(std::span<const uint8_t> file, const std::vector<ChunkRef>& idat, PngImage& img) {
    RowFilterReader rows(img);
    ImageDataInflater in(file, idat);
    std::string failure;
    bool ended = false;
    // Once every filter byte is seen, the rows' last bytes must still be present.
    while (!(rows.Done() && in.Produced() >= rows.RowsEnd())) {
        if (in.InputUsed()) {
            if (!in.Feed()) {
                failure = "PNG: image data is truncated";
                break;
            }
            continue;
        }
        const bool filling = rows.Done();
        const int rc = in.Inflate();
        if (!rows.Take(in.Out(), in.Produced() - in.Out().size(), failure)) break;
        if (rc == Z_STREAM_END) {
            ended = true;
            if (!rows.Done() || in.Produced() < rows.RowsEnd()) failure = "PNG: image data is truncated";
            break;
        }
        // Once the rows are whole, damage is libpng's to judge, as in the rest of the stream.
        const bool whole = filling && in.Produced() >= rows.RowsEnd();
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && in.InputUsed()) && !whole) {
            failure = in.Damage();
            break;
        }
    }
    if (!failure.empty()) throw PngError(failure);
    return ReadToStreamEnd(in, rows.RowsEnd(), ended);
}

// What lies past the rows of `storedBytes`, for a read that did not scan the row filters.
StreamEnd FindStreamEnd(std::span<const uint8_t> file, const std::vector<ChunkRef>& idat, uint64_t storedBytes) {
    ImageDataInflater in(file, idat);
    return ReadToStreamEnd(in, storedBytes, false);
}

// libpng's word that image data follows the end of the compressed stream.
bool MetDataAfterStream(const std::vector<std::string>& libpngWarnings) {
    return std::any_of(libpngWarnings.begin(), libpngWarnings.end(), [](const std::string& w) {
        return w.find("Extra compressed data") != std::string::npos || w.find("Too many IDAT") != std::string::npos;
    });
}

// What libpng met past the rows of the header's size while it read them (inflated bytes after
// the last row: a height or width damaged smaller; bytes after the end of the compressed stream),
// and its warnings on the palette and transparency chunks it left out, worded for the user.
// `scan`, when there is one, counts the bytes after the stream.
void ReportDamage(const std::vector<std::string>& libpngWarnings, const std::optional<StreamEnd>& scan,
                  std::vector<std::string>& warnings) {
    bool tooMuch = false;
    for (const std::string& w : libpngWarnings) {
        tooMuch |= w.find("Too much image data") != std::string::npos;
        // libpng drops a tRNS or PLTE it cannot use (longer than the palette, the wrong size for
        // the colour type, a palette in a grey image); a bad CRC is told with the dropped chunks.
        const bool paletteOrKey = w.rfind("tRNS", 0) == 0 || w.rfind("PLTE", 0) == 0;
        if (paletteOrKey && w.find("CRC") == std::string::npos) warnings.push_back(w + "; the chunk was left out");
    }
    if (tooMuch || (scan && scan->pastRows))
        warnings.push_back("the image data holds more than the header's size (the width or height may be damaged)");
    if (scan && scan->afterEnd) {
        if (*scan->afterEnd == 1) warnings.push_back("1 byte of image data follows the end of the compressed stream");
        else if (*scan->afterEnd > 1)
            warnings.push_back(std::to_string(*scan->afterEnd) + " bytes of image data follow the end of the compressed stream");
    } else if (MetDataAfterStream(libpngWarnings)) {
        warnings.push_back("image data follows the end of the compressed stream");
    }
}

// The file as libpng reads it, in pieces.
struct MemoryReader {
    std::vector<std::span<const uint8_t>> parts;
    size_t part = 0;
    size_t at = 0;  // within parts[part]
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    while (length > 0) {
        if (r->part == r->parts.size()) png_error(png, "file is truncated");
        const std::span<const uint8_t> p = r->parts[r->part];
        const size_t n = std::min(length, p.size() - r->at);
        std::memcpy(out, p.data() + r->at, n);
        out += n;
        length -= n;
        r->at += n;
        if (r->at == p.size()) ++r->part, r->at = 0;
    }
}

// The CRC of the chunk that joins `idat` (the name, then every chunk's data), from the chunks'
// own CRCs without a pass over their data: a chunk's CRC with its name's share taken out is its
// data's, and the CRCs of pieces combine.
uint32_t JoinedCrc(std::span<const uint8_t> file, const std::vector<ChunkRef>& idat) {
    const uLong name = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    uLong joined = name;
    for (const ChunkRef& c : idat) {
        const z_off_t length = z_off_t(c.length);
        const uLong data = BigEndian32(file.data() + c.data + c.length) ^ crc32_combine(name, 0, length);
        joined = crc32_combine(joined, data, length);
    }
    return uint32_t(joined);
}

// The file with its IDAT chunks (consecutive, their CRCs checked by the walk) joined into one,
// which libpng then takes into one buffer: at the end of the stream it sees exactly whether any
// byte follows, however the writer split the stream (a sound file in one-byte chunks leaves the
// checksum in chunks libpng would otherwise skip unread). `header` holds the joined chunk's
// length and name, `crc` its CRC, true whether libpng checks it or not.
MemoryReader JoinedImageData(std::span<const uint8_t> file, const std::vector<ChunkRef>& idat, uint64_t idatBytes,
                             uint8_t (&header)[8], uint8_t (&crc)[4]) {
    MemoryReader r;
    if (idat.size() < 2 || idatBytes > 0x7FFFFFFFu) {
        r.parts.push_back(file);
        return r;
    }
    const size_t begin = idat.front().data - 8, end = idat.back().data + idat.back().length + 4;
    PutBigEndian32(header, uint32_t(idatBytes));
    std::memcpy(header + 4, "IDAT", 4);
    PutBigEndian32(crc, JoinedCrc(file, idat));
    r.parts.push_back(file.subspan(0, begin));
    r.parts.push_back(std::span<const uint8_t>(header, 8));
    for (const ChunkRef& c : idat)
        if (c.length) r.parts.push_back(file.subspan(c.data, c.length));
    r.parts.push_back(std::span<const uint8_t>(crc, 4));
    r.parts.push_back(file.subspan(end));
    return r;
}

PngChunkPlace PlaceOf(const std::string& name, bool beforePlte, bool afterIdat) {
    if (afterIdat) return PngChunkPlace::AfterIdat;
    static const char* const kBeforePlte[] = {"gAMA", "cHRM", "sRGB", "iCCP", "sBIT"};
    for (const char* n : kBeforePlte) {
        if (name == n) return PngChunkPlace::BeforePlte;
    }
    if (name == "bKGD" || name == "hIST") return PngChunkPlace::BeforeIdat;
    return beforePlte ? PngChunkPlace::BeforePlte : PngChunkPlace::BeforeIdat;
}

// Deflate writes at most about 1032 bytes for every byte it reads (258-byte matches in one-bit
// codes); image data shorter than that bound cannot hold the rows, whatever the header says.
constexpr uint64_t kMaxInflateRatio = 1032;

// Inflated size of the image data of a header that CheckHeader accepted.
uint64_t StoredBytes(const Header& h) {
    static const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t bits = uint64_t(kChannels[h.colorType]) * h.depth;
    uint64_t total = 0;
    for (int i = 0; i < (h.interlace ? 7 : 1); ++i) {
        const pngenc::PassInfo p = h.interlace ? pngenc::kAdam7[i] : pngenc::PassInfo{0, 0, 1, 1};
        const auto [pw, ph] = pngenc::PassSize(p, h.width, h.height);
        if (pw && ph) total += uint64_t(ph) * (1 + (uint64_t(pw) * bits + 7) / 8);
    }
    return total;
}

// The palette and transparency libpng read, into the image's fields.
void TakePaletteAndKey(png_structp png, png_infop info, uint8_t colorType, PngImage& img) {
    png_colorp palette = nullptr;
    int paletteSize = 0;
    png_bytep alpha = nullptr;
    int alphaSize = 0;
    png_color_16p key = nullptr;
    if (png_get_valid(png, info, PNG_INFO_PLTE)) png_get_PLTE(png, info, &palette, &paletteSize);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alpha, &alphaSize, &key);
    for (int i = 0; i < paletteSize; ++i) img.Palette.push_back(PngRgb{palette[i].red, palette[i].green, palette[i].blue});
    if (colorType == kPngPalette) {
        if (alpha && alphaSize > 0) img.PaletteAlpha.assign(alpha, alpha + alphaSize);
    } else if (key && (colorType == kPngGrey || colorType == kPngRgb)) {
        img.Key = PngKey{key->gray, key->red, key->green, key->blue};
    }
}

// The rows one at a time as 8-bit BGRA to the reader; nothing past the last row is read.
PngImage ReadRows(std::span<const uint8_t> file, const Header& h, PngRowReader& rows, PngImage img) {
    rows.Start(h.width, h.height, h.interlace != 0);
    if (h.interlace) throw PngError("PNG: an interlaced image cannot be read row by row");
    pngenc::PngGuard guard(pngenc::PngGuard::kRead);
    png_structp png = guard.png();
    png_infop info = guard.info();
    MemoryReader reader{{file}};
    size_t rowBytes = 0;
    auto readInfo = [&] {
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
        png_read_update_info(png, info);
        rowBytes = png_get_rowbytes(png, info);
    };
    guard.Run(readInfo, "PNG: damaged file: ");
    if (rowBytes != size_t(h.width) * 4) throw PngError("PNG: damaged file (row size)");
    std::vector<uint8_t> row(rowBytes);
    png_bytep out = row.data();
    auto readRow = [&] { png_read_row(png, out, nullptr); };
    for (uint32_t y = 0; y < h.height; ++y) {
        guard.Run(readRow, "PNG: damaged file: ");
        rows.Row(y, out);
    }
    TakePaletteAndKey(png, info, h.colorType, img);
    return img;
}

// The chunks' structure (one IHDR, PLTE before the image data, IDAT chunks in one run) is
// checked, their names and the ancillary chunks go to the image; returns the IDAT chunks.
std::vector<ChunkRef> TakeChunks(std::span<const uint8_t> file, const std::vector<ChunkRef>& chunks,
                                 uint8_t colorType, std::vector<std::string>* warnings, PngImage& img) {
    std::vector<ChunkRef> idat;
    bool sawPlte = false, idatEnded = false;
    size_t plteAt = chunks.size();
    for (size_t i = 0; i < chunks.size(); ++i) {
        const ChunkRef& c = chunks[i];
        img.FileChunkNames.push_back(c.name);
        if (c.name == "IDAT") {
            if (idatEnded) throw PngError("PNG: damaged file (IDAT chunks are not consecutive)");
            idat.push_back(c);
            continue;
        }
        if (!idat.empty()) idatEnded = true;
        if (c.name == "IHDR") {
            if (i != 0) throw PngError("PNG: damaged file (second IHDR chunk)");
        } else if (c.name == "PLTE") {
            if (sawPlte || !idat.empty()) throw PngError("PNG: damaged file (misplaced PLTE chunk)");
            sawPlte = true;
            plteAt = i;
        } else if (c.name == "IEND") {
        } else if (c.name == "tRNS") {
            // libpng passes over a transparency that comes too late without a word.
            if (!idat.empty() && warnings) warnings->push_back("tRNS: after the image data; the chunk was left out");
        } else if (c.name[0] >= 'A' && c.name[0] <= 'Z') {
            throw PngError("PNG: unknown critical chunk " + c.name);
        } else {
            std::vector<uint8_t> data(file.begin() + long(c.data), file.begin() + long(c.data + c.length));
            img.Chunks.push_back(PngChunk{c.name, std::move(data), PlaceOf(c.name, i < plteAt, idatEnded)});
        }
    }
    if (idat.empty()) throw PngError("PNG: no image data (IDAT chunk missing)");
    if (colorType == kPngPalette && !sawPlte) throw PngError("PNG: palette image without PLTE chunk");
    return idat;
}

// The pixels through libpng, untransformed: the rows as stored, deinterlaced, with the palette
// and transparency. Returns what libpng warned of.
std::vector<std::string> ReadPixels(std::span<const uint8_t> file, const std::vector<ChunkRef>& idat,
                                    uint64_t idatBytes, const Header& h, double screenGamma, PngImage& img) {
    pngenc::PngGuard guard(pngenc::PngGuard::kRead);
    png_structp png = guard.png();
    png_infop info = guard.info();
    uint8_t joinedHeader[8], joinedCrc[4];
    MemoryReader reader = JoinedImageData(file, idat, idatBytes, joinedHeader, joinedCrc);
    // One buffer for the whole stream, so that libpng meets its end with everything after it.
    const bool oneBuffer = idatBytes <= 0x7FFFFFFFu;
    size_t rowBytes = 0;
    std::vector<png_bytep> rows(img.Height());
    for (uint32_t y = 0; y < img.Height(); ++y) rows[y] = img.Row(y);
    auto readInfo = [&] {
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
        // The walk checked every critical chunk's CRC; checking them again would find nothing.
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
        if (oneBuffer) {
            png_set_compression_buffer_size(png, size_t(std::max<uint64_t>(idatBytes, 1)));
            const png_alloc_size_t limit = png_get_chunk_malloc_max(png);
            if (limit != 0 && limit < idatBytes) png_set_chunk_malloc_max(png, idatBytes);
        }
        png_read_info(png, info);
        double fileGamma = 0;
        if (screenGamma > 0 && h.colorType != kPngPalette && png_get_gAMA(png, info, &fileGamma))
            png_set_gamma(png, screenGamma, fileGamma);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        rowBytes = png_get_rowbytes(png, info);
    };
    guard.Run(readInfo, "PNG: damaged file: ");
    if (rowBytes != img.RowBytes()) throw PngError("PNG: damaged file (row size)");

    auto readRows = [&] {
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
    };
    guard.Run(readRows, "PNG: damaged file: ");
    TakePaletteAndKey(png, info, h.colorType, img);
    return guard.warnings();
}

}  // namespace

PngImage PngImage::Decode(std::span<const uint8_t> file, const PngDecodeOptions& options) {
    // A row or header reader reads nothing past the image data, so damage there is not its to
    // judge; nor are the CRCs of chunks whose data a header reader never uses.
    const std::vector<ChunkRef> chunks =
        WalkChunks(file, !options.HeaderOnly, options.DroppedChunks,
                   options.Rows != nullptr || options.HeaderOnly ? pngenc::WalkEnd::ImageData : pngenc::WalkEnd::Iend);
    const Header h = ParseHeader(file, chunks);
    uint64_t idatBytes = 0;
    for (const ChunkRef& c : chunks)
        if (c.name == "IDAT") idatBytes += c.length;
    const bool keepPixels = !options.HeaderOnly && !options.Rows;
    CheckHeader(h.width, h.height, h.colorType, h.depth, keepPixels);
    if (options.CheckSize) options.CheckSize(h.width, h.height);
    if (StoredBytes(h) > idatBytes * kMaxInflateRatio + 1024) {
        throw PngError("PNG: image data is truncated (" + std::to_string(idatBytes) + " bytes cannot hold " +
                       std::to_string(h.width) + "x" + std::to_string(h.height) + " pixels)");
    }
    PngImage img;
    if (options.HeaderOnly) return img;
    if (keepPixels) img.SetHeader(h.width, h.height, h.colorType, h.depth);
    img.Interlace = h.interlace;
    const std::vector<ChunkRef> idat = TakeChunks(file, chunks, h.colorType, options.Warnings, img);
    if (options.Rows) return ReadRows(file, h, *options.Rows, std::move(img));
    std::optional<StreamEnd> scan;
    if (options.ReadRowFilters) scan = ScanRowFilters(file, idat, img);
    else img.RowFilters.assign(img.Height(), 0);
    const std::vector<std::string> libpngWarnings = ReadPixels(file, idat, idatBytes, h, options.ScreenGamma, img);
    if (options.Warnings) {
        // Without the scan, the bytes after the stream are counted once libpng has met some, so
        // that a sound file pays for no second inflate.
        if (!scan && MetDataAfterStream(libpngWarnings)) scan = FindStreamEnd(file, idat, StoredBytes(h));
        ReportDamage(libpngWarnings, scan, *options.Warnings);
    }
    return img;
}

PngImage PngImage::DecodeFile(const std::filesystem::path& path, const PngDecodeOptions& options) {
    // One read of the whole file: a photograph's file is tens of megabytes.
    std::vector<uint8_t> bytes;
    const FileReadFailure failure = ReadWholeFile(path.string(), UINT64_MAX, bytes);
    if (failure == FileReadFailure::CannotOpen) throw PngError("PNG: cannot open " + path.string());
    if (failure != FileReadFailure::None) throw PngError("PNG: cannot read " + path.string());
    return Decode(bytes, options);
}

std::vector<std::string> PngImage::ListChunks(std::span<const uint8_t> file) {
    std::vector<std::string> names;
    for (const ChunkRef& c : WalkChunks(file, false)) names.push_back(c.name);
    return names;
}

}  // namespace jx
