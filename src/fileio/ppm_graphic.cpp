/*
 * Decodes Netpbm images of types P1 to P6 from bytes already read into memory. TPPMParser walks a
 * byte span with one cursor. Header reads the magic and the numbers, and the sample readers carry
 * on from where the header ended. ReadPPMHeader adds a check that the bytes left can hold every
 * sample, so LoadFromStream can read binary rows without further bounds tests. LoadFromStream
 * reads the rest of the stream once and parses the header several times over those bytes. It then
 * fills a 1-, 8- or 24-bit bitmap row by row and seeks the stream to just past the last sample
 * read.
 */
#include "fileio/ppm_graphic.h"

#include <cmath>
#include <istream>

#include "fileio/stream_io.h"

namespace jx {

namespace {

using namespace streamio;

// Name used in the errors of a damaged header; errors at an early end of the data name "PPM"
// instead.
const char* const kHeaderKind = "PBM, PGM or PPM";

// The header: magic, then whitespace- or comment-separated numbers that may
// share lines with the magic and with each other.
using TPPMHeader = TPPMRaster;

// Cursor over the bytes of one image; every reader raises through GraphicError instead of
// returning a failure.
class TPPMParser {
public:
    explicit TPPMParser(std::span<const uint8_t> data) : data_(data) {}

    bool AtEnd() const { return pos_ >= data_.size(); }
    size_t Position() const { return pos_; }
    size_t Left() const { return data_.size() - pos_; }
    const uint8_t* Here() const { return data_.data() + pos_; }
    // Moves without any bound, so callers must keep pos_ within the data or Left wraps.
    void Advance(size_t n) { pos_ += n; }

    static bool IsSpace(uint8_t c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }

    // Skips whitespace and comments (from "#" to the end of its line).
    void SkipSeparators() {
        while (!AtEnd()) {
            const uint8_t c = data_[pos_];
            // A comment runs to the line end; the newline itself is consumed as whitespace on the
            // next pass.
            if (c == '#') {
                while (!AtEnd() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
            } else if (IsSpace(c)) {
                ++pos_;
            } else {
                break;
            }
        }
    }

    // A decimal number of the header; anything else, or a value past the
    // limit, is a damaged header.
    int64_t HeaderNumber(int64_t limit) {
        SkipSeparators();
        if (AtEnd()) GraphicError(kInvalidImageFormat, "PPM");
        // A sign, letter or other byte where a number should start is rejected, so "-5" and "+5"
        // both fail.
        if (data_[pos_] < '0' || data_[pos_] > '9') GraphicError(kInvalidImageFormat, kHeaderKind);
        int64_t value = 0;
        while (!AtEnd() && data_[pos_] >= '0' && data_[pos_] <= '9') {
            value = value * 10 + (data_[pos_] - '0');
            // Checking after each digit keeps value within limit before the next multiply, so it
            // cannot overflow; with limit 65535, "65536" fails on its last digit.
            if (value > limit) GraphicError(kInvalidImageFormat, kHeaderKind);
            ++pos_;
        }
        return value;
    }

    // A sample of an ASCII map.
    int64_t SampleNumber(int64_t max_value) {
        SkipSeparators();
        if (AtEnd()) GraphicError(kInvalidImageFormat, "PPM");
        if (data_[pos_] < '0' || data_[pos_] > '9') GraphicError(kInvalidImageFormat, "PPM");
        int64_t value = 0;
        while (!AtEnd() && data_[pos_] >= '0' && data_[pos_] <= '9') {
            // Capped at 2^32 while accumulating, so a long run of digits cannot overflow; the
            // result is then lowered to max_value, e.g. "300" with a maximum of 255 yields 255.
            value = std::min<int64_t>(value * 10 + (data_[pos_] - '0'), int64_t(1) << 32);
            ++pos_;
        }
        return std::min(value, max_value);
    }

    // One digit of an ASCII bitmap: digits need no separators between them.
    int BitDigit() {
        SkipSeparators();
        if (AtEnd()) GraphicError(kInvalidImageFormat, "PPM");
        // Reads a single byte, so "0110" yields four pixels.
        const uint8_t c = data_[pos_++];
        if (c != '0' && c != '1') GraphicError(kInvalidImageFormat, "PPM");
        return c - '0';
    }

    TPPMHeader Header() {
        TPPMHeader h;
        if (Left() < 2 || data_[0] != 'P' || data_[1] < '1' || data_[1] > '6')
            GraphicError(kInvalidImageFormat, kHeaderKind);
        h.Type = data_[1] - '0';
        pos_ = 2;
        // The magic must end at a separator, so "P61" fails here instead of being read as P6 with
        // width 1.
        if (!AtEnd() && !IsSpace(data_[pos_]) && data_[pos_] != '#')
            GraphicError(kInvalidImageFormat, kHeaderKind);
        h.Width = HeaderNumber(kMaxBitmapSide);
        h.Height = HeaderNumber(kMaxBitmapSide);
        // P1 and P4 have no maximum value in the file; theirs keeps the raster's default.
        if (h.Type != 1 && h.Type != 4) h.MaxValue = HeaderNumber(65535);
        // A zero width or height, or a maximum of 0, leaves no pixel or no scale and is rejected.
        if (h.Width == 0 || h.Height == 0 || h.MaxValue == 0)
            GraphicError(kInvalidImageFormat, kHeaderKind);
        // Binary data starts after exactly one whitespace character.
        if (h.Type >= 4) {
            if (AtEnd()) GraphicError(kInvalidImageFormat, "PPM");
            if (!IsSpace(data_[pos_])) GraphicError(kInvalidImageFormat, kHeaderKind);
            // Only this one byte is consumed, so a second whitespace byte counts as sample data.
            ++pos_;
        }
        return h;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// Reads the rest of the stream: the format has no length fields, so the header's end and the
// samples' end are only found by parsing.
std::vector<uint8_t> ReadAll(std::istream& stream) { return ReadBytes(stream, BytesLeft(stream)); }

// The format keeps nothing after the samples but whitespace (and, in the plain types, comments);
// empty when nothing else is there. A further image is told apart from samples a damaged width or
// height left over.
std::string DataPastTheImage(TPPMParser& parser, const TPPMRaster& h) {
    // Offset just past the last sample, from which surplus bytes are counted.
    const size_t end = parser.Position();
    // Plain types may end with comments, so those are skipped as well; binary types allow only
    // whitespace.
    if (h.Type <= 3)
        parser.SkipSeparators();
    else
        while (!parser.AtEnd() && TPPMParser::IsSpace(*parser.Here())) parser.Advance(1);
    if (parser.AtEnd()) return {};
    const std::string size = std::to_string(h.Width) + "x" + std::to_string(h.Height);
    const uint8_t* rest = parser.Here();
    // A "P" and a type digit here mark the start of another image rather than stray sample data.
    if (parser.Left() >= 2 && rest[0] == 'P' && rest[1] >= '1' && rest[1] <= '7')
        return "the file holds more than one image; only the first, of " + size + ", is read";
    // Position plus Left is the data size, so the count covers everything after the samples; 100
    // bytes with samples ending at 90 reports 10 bytes.
    return "the file holds " + std::to_string(parser.Position() + parser.Left() - end) + " bytes past the " + size +
           " image (the width or height may be damaged)";
}

}  // namespace

TPPMRaster ReadPPMHeader(std::span<const uint8_t> bytes) {
    TPPMParser parser(bytes);
    TPPMRaster h = parser.Header();
    h.DataOffset = parser.Position();
    // P3 and P6 hold red, green and blue per pixel; every other type holds one sample.
    const int samples = (h.Type == 3 || h.Type == 6) ? 3 : 1;
    // Each sample needs at least one byte (ASCII) or its binary size.
    int64_t needed = 0;
    // P4 packs 8 pixels per byte in whole bytes per row: width 10 and height 3 need 2 x 3 = 6
    // bytes. Binary maps need two bytes per sample once the maximum passes 255.
    if (h.Type == 4)
        needed = (h.Width + 7) / 8 * h.Height;
    else if (h.Type >= 5)
        needed = h.Width * h.Height * samples * (h.MaxValue > 255 ? 2 : 1);
    else
        needed = h.Width * h.Height * samples;
    // A header claiming more pixels than the data holds fails here, before any bitmap is sized.
    if (needed > int64_t(parser.Left())) GraphicError(kInvalidImageFormat, "PPM");
    return h;
}

const TGraphicClass& TPPMGraphic::ClassInfo() {
    // Function-local static built on the first call; its factory makes a new, empty TPPMGraphic.
    static const TGraphicClass info{
        "TPPMGraphic", []() -> std::unique_ptr<TBitmap> { return std::make_unique<TPPMGraphic>(); }};
    return info;
}

bool TPPMGraphic::CheckStreamHeader(std::istream& stream) {
    const int64_t start = Position(stream);
    // More than ten bytes are required; a shorter stream is never claimed, even with a valid
    // magic.
    if (BytesLeft(stream) <= 10) return false;
    uint8_t b[2];
    ReadExact(stream, b, 2);
    Seek(stream, start);
    return b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
}

bool TPPMGraphic::ReadImageInfo(std::istream& stream) {
    TFormatGraphic::ReadImageInfo(stream);
    // The header has no fixed size, so the rest of the stream is read and parsed in memory.
    return ImageInfoFrom(ReadAll(stream));
}

bool TPPMGraphic::ImageInfoFrom(std::span<const uint8_t> bytes) {
    TPPMParser parser(bytes);
    TPPMHeader h;
    try {
        // Only errors of a damaged header turn into false; any other exception still propagates.
        h = parser.Header();
    } catch (const EInvalidGraphic&) {
        return false;
    }
    TImageProperties& p = image_properties_;
    p.Compression = ctNone;
    p.Width = uint32_t(h.Width);
    p.Height = uint32_t(h.Height);
    // The properties describe the decoded bitmap: P2 and P5 report 8 bits even when the maximum
    // exceeds 255, since samples are scaled down on load.
    switch (h.Type) {
        case 1:
        case 4:
            p.SamplesPerPixel = 1;
            p.BitsPerSample = 1;
            p.ColorScheme = ssIndexed;
            break;
        case 2:
        case 5:
            p.SamplesPerPixel = 1;
            p.BitsPerSample = 8;
            p.ColorScheme = ssIndexed;
            break;
        default:
            p.SamplesPerPixel = 3;
            p.BitsPerSample = 8;
            p.ColorScheme = ssRGB;
            break;
    }
    p.BitsPerPixel = uint8_t(p.SamplesPerPixel * p.BitsPerSample);
    return true;
}

void TPPMGraphic::LoadFromStream(std::istream& stream) {
    FreeImage();
    Warnings.clear();
    base_position_ = Position(stream);
    TFormatGraphic::ReadImageInfo(stream);
    // One read serves the header and the samples.
    const std::vector<uint8_t> bytes = ReadAll(stream);
    if (!ImageInfoFrom(bytes)) {
        // A header cut short reports the end of the data.
        TPPMParser(bytes).Header();
        GraphicError(kInvalidImageFormat, kHeaderKind);
    }
    // A further header parse, which adds the sample-size check and yields DataOffset.
    const TPPMRaster h = ReadPPMHeader(bytes);
    TPPMParser parser(bytes);
    // A fresh parser starts at offset 0, so it is moved to the first sample.
    parser.Advance(h.DataOffset);
    Progress(TProgressStage::psStarting, 0, "Transfering...");

    const int width = int(h.Width), height = int(h.Height);
    const int64_t max_value = h.MaxValue;
    // A maximum above 255 means 16-bit big-endian samples in the binary types.
    const bool wide = max_value > 255;

    TColorManager& cm = color_manager_;
    TBitmap image;
    if (h.Type == 1 || h.Type == 4) {
        image.SetPixelFormat(TPixelFormat::pf1bit);
        cm.SetTargetSampleCount(1);
        cm.SetTargetSampleBits(1);
        // The 1-bit palette is built with the flag set and the 8-bit grey palette without it; P3
        // and P6 need no palette.
        image.SetPalette(cm.MakeGrayPalette(true));
    } else if (h.Type == 2 || h.Type == 5) {
        image.SetPixelFormat(TPixelFormat::pf8bit);
        cm.SetTargetSampleCount(1);
        cm.SetTargetSampleBits(8);
        image.SetPalette(cm.MakeGrayPalette(false));
    } else {
        image.SetPixelFormat(TPixelFormat::pf24bit);
    }
    image.SetSize(width, height);

    // Maps 0..max_value onto 0..255 with rounding: a maximum of 15 and a sample of 7 give 7 x 255
    // / 15 = 119. The clamp covers binary samples above the stated maximum.
    auto scale = [max_value](int64_t v) -> uint8_t {
        if (v > max_value) v = max_value;
        // The common maximum passes samples through unchanged, without floating point.
        if (max_value == 255) return uint8_t(v);
        return uint8_t(std::nearbyint(double(v) * 255.0 / double(max_value)));
    };
    auto binary_sample = [&]() -> int64_t {
        const uint8_t* p = parser.Here();
        // No bounds test here, because ReadPPMHeader already checked that the data holds every
        // binary sample.
        parser.Advance(wide ? 2 : 1);
        return wide ? BigEndian16(p) : p[0];
    };

    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.ScanLine(y);
        switch (h.Type) {
            case 1:
                for (int x = 0; x < width; ++x)
                    if (parser.BitDigit()) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                break;
            case 2:
                for (int x = 0; x < width; ++x) row[x] = scale(parser.SampleNumber(max_value));
                break;
            case 3:
                for (int x = 0; x < width; ++x) {
                    const uint8_t r = scale(parser.SampleNumber(max_value));
                    const uint8_t g = scale(parser.SampleNumber(max_value));
                    const uint8_t b = scale(parser.SampleNumber(max_value));
                    // The file holds red, green, blue; the 24-bit scan line stores blue first.
                    row[3 * x] = b;
                    row[3 * x + 1] = g;
                    row[3 * x + 2] = r;
                }
                break;
            case 4: {
                const size_t bytes = (size_t(width) + 7) / 8;
                // P4 rows already have the bitmap's layout: whole bytes, with the first pixel in
                // the top bit.
                std::copy_n(parser.Here(), bytes, row);
                parser.Advance(bytes);
                // Bits past the last pixel stay clear.
                if (width & 7) row[bytes - 1] &= uint8_t(0xFF00u >> (width & 7));
                break;
            }
            case 5:
                for (int x = 0; x < width; ++x) row[x] = scale(binary_sample());
                break;
            case 6:
                for (int x = 0; x < width; ++x) {
                    const uint8_t r = scale(binary_sample());
                    const uint8_t g = scale(binary_sample());
                    const uint8_t b = scale(binary_sample());
                    row[3 * x] = b;
                    row[3 * x + 1] = g;
                    row[3 * x + 2] = r;
                }
                break;
        }
        // Percent of rows done, computed in 64 bits; the last row reports (height - 1) x 100 /
        // height, and psEnding reports 100.
        Progress(TProgressStage::psRunning, int(int64_t(y) * 100 / height), "");
    }
    // Leave the stream after the image, as the other readers do.
    Seek(stream, base_position_ + int64_t(parser.Position()));
    // Surplus bytes only raise a warning; the image is still kept.
    if (const std::string past = DataPastTheImage(parser, h); !past.empty()) Warnings.push_back(past);
    // The bitmap is handed over only after every row is decoded, so an error midway never assigns
    // a partial image.
    TBitmap::Assign(image);
    Progress(TProgressStage::psEnding, 100, "");
}

}  // namespace jx
