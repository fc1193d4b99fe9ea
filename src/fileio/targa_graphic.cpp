/*
 * Reads and writes Truevision TGA images as a bitmap class. Loading parses the 18-byte header,
 * checks the type and depth, skips the ID field and reads any colour map. It then checks that
 * enough bytes remain, and decodes raw or run-length rows into a separate bitmap, placing rows by
 * the descriptor's top-first bit. Warnings are gathered for data past the image and for indices
 * outside the map, and the result is committed in one Assign. Saving converts the bitmap to 8, 15,
 * 24 or 32 bits and writes the header, a 256-entry map for 8-bit images, and top-first rows, raw
 * or packed. Progress is reported in stages throughout.
 */
#include "fileio/targa_graphic.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "fileio/graphic_compression.h"
#include "fileio/stream_io.h"

namespace jx {

namespace {

using namespace streamio;

// The fields mirror the 18-byte file header; its 16-bit values are little-endian.
struct TTargaHeader {
    uint8_t IDLength = 0;
    uint8_t ColorMapType = 0;
    uint8_t ImageType = 0;
    uint16_t ColorMapOrigin = 0;
    uint16_t ColorMapLength = 0;
    uint8_t ColorMapEntrySize = 0;
    uint16_t XOrigin = 0, YOrigin = 0;
    uint16_t Width = 0, Height = 0;
    uint8_t PixelSize = 0;
    uint8_t Descriptor = 0;
};

TTargaHeader ParseHeader(const uint8_t* b) {
    TTargaHeader h;
    h.IDLength = b[0];
    h.ColorMapType = b[1];
    h.ImageType = b[2];
    h.ColorMapOrigin = LittleEndian16(b + 3);
    h.ColorMapLength = LittleEndian16(b + 5);
    h.ColorMapEntrySize = b[7];
    h.XOrigin = LittleEndian16(b + 8);
    h.YOrigin = LittleEndian16(b + 10);
    h.Width = LittleEndian16(b + 12);
    h.Height = LittleEndian16(b + 14);
    h.PixelSize = b[16];
    h.Descriptor = b[17];
    return h;
}

TTargaHeader ReadHeader(std::istream& in) {
    uint8_t b[18];
    ReadExact(in, b, sizeof b);
    return ParseHeader(b);
}

// Colour-map entries of 15, 16, 24 or 32 bits are accepted.
bool ValidMapEntrySize(uint8_t bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// The combinations of image type and depth this reader decodes.
bool Supported(const TTargaHeader& h) {
    // Types 1 and 9 are colour-mapped 8-bit images and need a map, 3 and 11 are 8-bit grey, and 2
    // and 10 are true colour. Each second number is the run-length form of the first.
    if (h.ColorMapType > 1) return false;
    if (h.ColorMapType == 1 && !ValidMapEntrySize(h.ColorMapEntrySize)) return false;
    switch (h.ImageType) {
        case 1:
        case 9: return h.PixelSize == 8 && h.ColorMapType == 1;
        case 3:
        case 11: return h.PixelSize == 8;
        case 2:
        case 10:
            return h.PixelSize == 15 || h.PixelSize == 16 || h.PixelSize == 24 || h.PixelSize == 32;
        default: return false;
    }
}

// GraphicError does not return.
[[noreturn]] void InvalidTarga() { GraphicError(kInvalidImageFormat, "TGA"); }

// Source and target share the sample count and bits; only the scheme changes, to BGR.
void SetUpColorManager(TColorManager& cm, const TImageProperties& p) {
    cm.SetSourceSampleCount(p.SamplesPerPixel);
    cm.SetTargetSampleCount(p.SamplesPerPixel);
    cm.SetSourceScheme(p.ColorScheme);
    cm.SourceFlags = 0;
    cm.SetTargetScheme(ssBGR);
    cm.SetSourceSampleBits(p.BitsPerSample);
    cm.SetTargetSampleBits(p.BitsPerSample);
}

// A colour map is always consumed so the pixels are read from their place; its first entry
// stands for the index given by the map origin.
TPalette ReadColorMap(std::istream& stream, const TTargaHeader& h, TColorManager& cm) {
    // Bytes per entry are (bits+1)/8, so 15 or 16 bits take 2, 24 take 3 and 32 take 4. The whole
    // map is read, even entries past 256, so the stream ends up at the pixels. With origin 250 and
    // length 20, only 6 entries are stored, at 250..255; an origin of 256 or more stores none.
    // Indices outside the stored range stay black.
    const size_t entry_bytes = size_t((h.ColorMapEntrySize + 1) / 8);
    const std::vector<uint8_t> map = ReadBytes(stream, int64_t(h.ColorMapLength) * int64_t(entry_bytes));
    const int first = h.ColorMapOrigin;
    const int count = std::max(0, std::min<int>(h.ColorMapLength, 256 - first));
    std::vector<uint8_t> table(256 * 3, 0);  // B, G, R for indices 0..255
    for (int k = 0; k < count; ++k) {
        const uint8_t* e = map.data() + size_t(k) * entry_bytes;
        uint8_t* t = table.data() + size_t(first + k) * 3;
        // 24- and 32-bit entries are already stored as B, G, R; the fourth byte of a 32-bit entry
        // is not used.
        if (entry_bytes >= 3) {
            std::memcpy(t, e, 3);
        } else {
            // A 5-5-5 word is expanded into the top bits of each byte: 0x7FFF gives 0xF8 for red,
            // green and blue. The sixteenth bit is ignored.
            const unsigned v = LittleEndian16(e);
            t[2] = uint8_t((v & 0x7C00) >> 7);
            t[1] = uint8_t((v & 0x3E0) >> 2);
            t[0] = uint8_t((v << 3) & 255);
        }
    }
    const uint8_t* data[1] = {table.data()};
    return cm.MakeColorPalette(data, 0, 256, true);
}

// Bits rounded up to bytes: 8 gives 1, 15 and 16 give 2, 24 gives 3 and 32 gives 4.
size_t PixelBytes(const TTargaHeader& h) { return size_t((h.PixelSize + 1) / 8); }

// The file must hold at least the smallest encoding of the pixels it claims before anything is
// allocated for them.
void CheckPixelDataFits(std::istream& stream, const TTargaHeader& h) {
    // Raw data must hold every byte. Run-length data needs at least one packet per 128 pixels,
    // each packet a header byte and one pixel. For example, 1000 pixels at 24 bits need 8 packets
    // of 4 bytes, so 32 bytes. Less than that throws EReadError.
    const uint64_t image_bytes = uint64_t(h.Width) * PixelBytes(h) * uint64_t(h.Height);
    const int64_t pixel_count = int64_t(h.Width) * h.Height;
    const int64_t least = h.ImageType < 4 ? int64_t(image_bytes)
                                          : (pixel_count + 127) / 128 * int64_t(PixelBytes(h) + 1);
    if (least > BytesLeft(stream)) throw EReadError();
}

// Where the image data may end: a version 2 file's footer, and the extension and developer
// areas it points to, follow the pixels and are not part of them. Such a file may keep more
// (a postage stamp, a scan-line table) wherever its extension area says, so only a row's worth
// past the image counts as pixel data there; a file without the footer has nothing of its own
// after the pixels.
struct TImageDataEnd {
    // End is an absolute stream position. Footer tells whether a version 2 footer was found.
    int64_t End = 0;
    bool Footer = false;
};

// The footer is the last 26 bytes: the extension-area offset, the developer-area offset, then the
// signature, compared with its terminating zero. Only offsets between the current position and the
// footer move the end, so a zero offset is ignored. The stream position is restored before
// returning.
TImageDataEnd ImageDataEnd(std::istream& stream) {
    const int64_t here = Position(stream);
    const int64_t end = here + BytesLeft(stream);
    if (end - here < 26) return {end, false};
    Seek(stream, end - 26);
    uint8_t footer[26];
    ReadExact(stream, footer, sizeof footer);
    Seek(stream, here);
    if (std::memcmp(footer + 8, "TRUEVISION-XFILE.", 18) != 0) return {end, false};
    int64_t data_end = end - 26;
    for (const int64_t area : {int64_t(LittleEndian32(footer)), int64_t(LittleEndian32(footer + 4))})
        if (area >= here && area < data_end) data_end = area;
    return {data_end, true};
}

// Pixels past the image that tell of a damaged size. A width one less leaves one pixel a row,
// fewer than a row when the picture is wider than tall; a few bytes of padding are no damage.
int64_t PixelsPastThatCount(const TTargaHeader& h, bool footer) {
    const int64_t row = h.Width;
    return footer ? row : std::min<int64_t>(row, std::max<int64_t>(h.Height, 4 / int64_t(PixelBytes(h))));
}

std::string SizeText(const TTargaHeader& h) { return std::to_string(h.Width) + "x" + std::to_string(h.Height); }

using TRowDone = std::function<void(int row)>;

// Without the top-first bit, rows are stored bottom-up, so file row r lands on scanline
// Height-1-r.
uint8_t* TargetRow(TBitmap& image, const TTargaHeader& h, int r) {
    const bool top_first = (h.Descriptor & 0x20) != 0;
    return image.ScanLine(top_first ? r : h.Height - 1 - r);
}

void ReadRawRows(std::istream& stream, const TTargaHeader& h, TBitmap& image, const TRowDone& rowDone,
                 std::vector<std::string>& warnings) {
    // Rows are read straight into the scanlines, whose layout matches the file's bytes.
    // Afterwards, the bytes left before the data end are compared with the threshold converted to
    // bytes.
    const size_t row_bytes = size_t(h.Width) * PixelBytes(h);
    for (int r = 0; r < h.Height; ++r) {
        ReadExact(stream, TargetRow(image, h, r), row_bytes);
        rowDone(r);
    }
    const TImageDataEnd data_end = ImageDataEnd(stream);
    const int64_t past = data_end.End - Position(stream);
    if (past >= PixelsPastThatCount(h, data_end.Footer) * int64_t(PixelBytes(h)))
        warnings.push_back("the file holds " + std::to_string(past) + " bytes of pixel data past the " + SizeText(h) +
                           " image (the width or height may be damaged)");
}

// Packets may cross scan lines, so the whole image is one run of pixels.
void ReadPackedRows(std::istream& stream, const TTargaHeader& h, TBitmap& image, const TRowDone& rowDone,
                    std::vector<std::string>& warnings) {
    // The packed data is read in one piece, capped at its worst case, and decoded into a full
    // image buffer. A decoded count other than the pixel count throws EReadError. The stream is
    // then put just after the consumed bytes.
    const size_t pixel_bytes = PixelBytes(h);
    const size_t row_bytes = size_t(h.Width) * pixel_bytes;
    const int64_t pixels = int64_t(h.Width) * h.Height;
    // Packets for one row more are read along, to tell whether the stream goes on past the image.
    const int64_t worst = (pixels + h.Width) * int64_t(pixel_bytes + 1);
    const TImageDataEnd data_end = ImageDataEnd(stream);
    const int64_t available = std::min(BytesLeft(stream), worst);
    const int64_t packed_start = Position(stream);
    const std::vector<uint8_t> packed = ReadBytes(stream, available);
    std::vector<uint8_t> unpacked(static_cast<size_t>(uint64_t(row_bytes) * uint64_t(h.Height)));
    TTargaRLEDecoder decoder(h.PixelSize);
    const uint8_t* in = packed.data();
    uint8_t* out = unpacked.data();
    decoder.Decode(in, out, int32_t(std::min<int64_t>(available, INT32_MAX)),
                   int32_t(std::min<int64_t>(pixels, INT32_MAX)));
    if (decoder.DecodedCount() != pixels) throw EReadError();
    const int64_t consumed = in - packed.data();
    Seek(stream, packed_start + consumed);
    // Pixels the last packet holds past the image, and whole packets after it before the
    // footer's areas, are data past the image.
    int64_t past = decoder.SurplusCount();
    // The rest is limited to the data end, so footer areas are never decoded as pixels; at most
    // one row more is decoded.
    const int64_t rest = std::min(available, data_end.End - packed_start) - consumed;
    if (rest > 0) {
        std::vector<uint8_t> scratch(row_bytes);
        uint8_t* spare = scratch.data();
        decoder.Decode(in, spare, int32_t(std::min<int64_t>(rest, INT32_MAX)), h.Width);
        past += decoder.DecodedCount();
    }
    if (past >= PixelsPastThatCount(h, data_end.Footer))
        warnings.push_back("the run-length data goes on past the last row of the " + SizeText(h) +
                           " image (the width or height may be damaged)");
    // Rows are copied into place only after all decoding succeeds, so progress is reported during
    // this copy.
    for (int r = 0; r < h.Height; ++r) {
        std::memcpy(TargetRow(image, h, r), unpacked.data() + size_t(r) * row_bytes, row_bytes);
        rowDone(r);
    }
}

// Indices the colour map gives no entry read as black, as they did; the user is told of them.
void ReportIndicesOutsideTheMap(const TBitmap& image, const TTargaHeader& h, std::vector<std::string>& warnings) {
    // Uses the same clipping as ReadColorMap and reads one byte per pixel; only the lowest
    // unmapped index that is used gets reported.
    const int first = h.ColorMapOrigin;
    const int count = std::max(0, std::min<int>(h.ColorMapLength, 256 - first));
    bool used[256] = {};
    for (int y = 0; y < image.Height(); ++y) {
        const uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < image.Width(); ++x) used[row[x]] = true;
    }
    int outside = -1;
    for (int i = 0; i < 256 && outside < 0; ++i)
        if (used[i] && (i < first || i >= first + count)) outside = i;
    if (outside < 0) return;
    const std::string entries = count == 0 ? "no entry below index 256"
                                           : "entries for indices " + std::to_string(first) + " to " +
                                                 std::to_string(first + count - 1);
    warnings.push_back("pixels use colour index " + std::to_string(outside) + " but the colour map holds " + entries +
                       "; those pixels show black");
}

// Alpha bytes that are all zero carry no alpha: such files open opaque.
void OpaqueWithoutAlpha(TBitmap& image) {
    // A single nonzero alpha byte leaves the image as it is; otherwise every alpha byte is set to
    // 255. Pixels are 4 bytes, with alpha at offset 3.
    const int width = image.Width(), height = image.Height();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < width; ++x)
            if (row[4 * x + 3] != 0) return;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < width; ++x) row[4 * x + 3] = 255;
    }
}

}  // namespace

// A static record built once, whose factory makes a fresh, empty TTargaGraphic.
const TGraphicClass& TTargaGraphic::ClassInfo() {
    static const TGraphicClass info{
        "TTargaGraphic", []() -> std::unique_ptr<TBitmap> { return std::make_unique<TTargaGraphic>(); }};
    return info;
}

// Needs more than the 18 header bytes and restores the stream position. It is looser than
// Supported: type 0 passes, and the depth is not matched to the type.
bool TTargaGraphic::CheckStreamHeader(std::istream& stream) {
    const int64_t start = Position(stream);
    if (BytesLeft(stream) <= 18) return false;
    uint8_t b[18];
    ReadExact(stream, b, sizeof b);
    Seek(stream, start);
    const TTargaHeader h = ParseHeader(b);
    // The map entry size only matters when a map is present.
    const bool map_ok = h.ColorMapType == 0 || (h.ColorMapType == 1 && ValidMapEntrySize(h.ColorMapEntrySize));
    const bool depth_ok = h.PixelSize == 8 || h.PixelSize == 15 || h.PixelSize == 16 ||
                          h.PixelSize == 24 || h.PixelSize == 32;
    return (h.ImageType < 4 || (h.ImageType >= 9 && h.ImageType <= 11)) && map_ok && depth_ok;
}

bool TTargaGraphic::ReadImageInfo(std::istream& stream) {
    // The header is consumed here, so LoadFromStream seeks back before reading it again. 15- and
    // 16-bit pixels become 3 samples of 5 bits, so BitsPerPixel is 15 for both.
    TFormatGraphic::ReadImageInfo(stream);
    const TTargaHeader h = ReadHeader(stream);
    TImageProperties& p = image_properties_;
    p.Width = h.Width;
    p.Height = h.Height;
    p.BitsPerSample = 8;
    switch (h.PixelSize) {
        case 8:
            p.ColorScheme = (h.ImageType == 3 || h.ImageType == 11) ? ssGray : ssIndexed;
            p.SamplesPerPixel = 1;
            break;
        case 15:
        case 16:
            p.ColorScheme = ssRGB;
            p.BitsPerSample = 5;
            p.SamplesPerPixel = 3;
            break;
        case 24:
            p.ColorScheme = ssRGB;
            p.SamplesPerPixel = 3;
            break;
        case 32:
            p.ColorScheme = ssRGBA;
            p.SamplesPerPixel = 4;
            break;
        default: break;
    }
    p.BitsPerPixel = uint8_t(p.SamplesPerPixel * p.BitsPerSample);
    p.Compression = (h.ImageType >= 9 && h.ImageType <= 11) ? ctRLE : ctNone;
    return true;
}

void TTargaGraphic::LoadFromStream(std::istream& stream) {
    // This bitmap is freed first and filled only by the final Assign, so a failure anywhere in
    // between leaves it empty.
    FreeImage();
    Warnings.clear();
    base_position_ = Position(stream);
    Progress(TProgressStage::psStarting, 0, "Preparing...");
    ReadImageInfo(stream);
    Seek(stream, base_position_);
    const TTargaHeader h = ReadHeader(stream);
    // A zero width or height is rejected as invalid.
    if (!Supported(h) || h.Width == 0 || h.Height == 0) InvalidTarga();
    Skip(stream, h.IDLength);

    TColorManager& cm = color_manager_;
    SetUpColorManager(cm, image_properties_);
    TBitmap image;  // decoded aside and committed at the end
    image.SetPixelFormat(cm.PixelFormatFor(1));
    TPalette palette;
    if (h.ColorMapType == 1) palette = ReadColorMap(stream, h, cm);
    // Greyscale images get a grey ramp even if the file has a map; that map has still been read,
    // so the stream stays in place.
    if (h.ImageType == 3 || h.ImageType == 11) palette = cm.MakeGrayPalette(false);
    if (!palette.Entries.empty()) image.SetPalette(palette);

    // Checked before SetSize, so a short file throws before the pixel memory is allocated.
    CheckPixelDataFits(stream, h);
    image.SetSize(h.Width, h.Height);
    Progress(TProgressStage::psEnding, 0, "");
    Progress(TProgressStage::psStarting, 0, "Transfering...");
    const int height = h.Height;
    const TRowDone rowDone = [&](int r) { Progress(TProgressStage::psRunning, int(int64_t(r) * 100 / height), ""); };
    if (h.ImageType < 4)
        ReadRawRows(stream, h, image, rowDone, Warnings);
    else
        WithinImageMemory(h.Width, h.Height, [&] { ReadPackedRows(stream, h, image, rowDone, Warnings); });
    if (h.ImageType == 1 || h.ImageType == 9) ReportIndicesOutsideTheMap(image, h, Warnings);
    // Only 32-bit pixels carry alpha bytes.
    if (h.PixelSize == 32) OpaqueWithoutAlpha(image);
    TBitmap::Assign(image);
    Progress(TProgressStage::psEnding, 100, "");
}

// An empty bitmap writes nothing. A side over 65535 throws ERangeError, since the header stores
// sides in 16 bits. Conversions are made on a copy, so this bitmap keeps its own format.
void TTargaGraphic::SaveToStream(std::ostream& stream) {
    if (Empty()) return;
    if (Width() > 65535 || Height() > 65535) throw ERangeError();
    TBitmap image;
    image.Assign(*this);
    switch (image.PixelFormat()) {
        case TPixelFormat::pf1bit:
        case TPixelFormat::pf4bit: image.SetPixelFormat(TPixelFormat::pf8bit); break;
        // Targa words are 5-5-5; a 5-6-5 bitmap is written as 24 bits.
        case TPixelFormat::pf16bit: image.SetPixelFormat(TPixelFormat::pf24bit); break;
        default: break;
    }
    // 8-bit images are mapped, 15-bit words take 2 bytes and 32-bit pixels 4; every other format
    // is written as 3 bytes.
    int pixel_bytes = 3;
    switch (image.PixelFormat()) {
        case TPixelFormat::pf8bit: pixel_bytes = 1; break;
        case TPixelFormat::pf15bit: pixel_bytes = 2; break;
        case TPixelFormat::pf32bit: pixel_bytes = 4; break;
        default: pixel_bytes = 3; break;
    }
    Progress(TProgressStage::psStarting, 0, "Preparing...");
    Progress(TProgressStage::psEnding, 0, "");
    uint8_t header[18] = {};
    const bool mapped = pixel_bytes == 1;
    header[1] = mapped ? 1 : 0;
    // Type 1 is colour-mapped and type 2 is true colour; 8 is added for run-length data.
    header[2] = uint8_t((mapped ? 1 : 2) + (Compressed ? 8 : 0));
    if (mapped) {
        header[5] = 0;  // 256 entries
        header[6] = 1;
        header[7] = 24;
    }
    header[12] = uint8_t(image.Width() & 0xFF);
    header[13] = uint8_t(image.Width() >> 8);
    header[14] = uint8_t(image.Height() & 0xFF);
    header[15] = uint8_t(image.Height() >> 8);
    // The pixel size is 8 bits per byte, so 15-bit pixels are declared as 16.
    header[16] = uint8_t(8 * pixel_bytes);
    // 0x28 sets the top-first bit, which matches the rows written from y=0, and declares 8 alpha
    // bits.
    header[17] = 0x28;
    WriteExact(stream, header, sizeof header);
    if (mapped) {
        // The map always has 256 entries; entries past the palette stay black.
        uint8_t map[256 * 3] = {};
        const auto& entries = image.Palette().Entries;
        for (size_t i = 0; i < entries.size() && i < 256; ++i) {
            map[3 * i] = entries[i].Blue;
            map[3 * i + 1] = entries[i].Green;
            map[3 * i + 2] = entries[i].Red;
        }
        WriteExact(stream, map, sizeof map);
    }
    Progress(TProgressStage::psStarting, 0, "Transfering...");
    const size_t row_bytes = size_t(image.Width()) * size_t(pixel_bytes);
    TTargaRLEDecoder encoder(uint32_t(8 * pixel_bytes));
    // Packets never cross rows. The buffer allows row_bytes*2+2 bytes for a row's packed form.
    std::vector<uint8_t> packed(Compressed ? row_bytes * 2 + 2 : 0);
    for (int y = 0; y < image.Height(); ++y) {
        if (Compressed) {
            uint32_t stored = 0;
            encoder.Encode(image.ScanLine(y), packed.data(), uint32_t(image.Width()), stored);
            WriteExact(stream, packed.data(), stored);
        } else {
            WriteExact(stream, image.ScanLine(y), row_bytes);
        }
        Progress(TProgressStage::psRunning, int(int64_t(y) * 100 / image.Height()), "");
    }
    Progress(TProgressStage::psEnding, 100, "");
}

}  // namespace jx
