/*
 * Reads a PNG, BMP or binary PPM file into one 16-bit RGBA working image, then analyses its
 * colours. Each reader gives its decoder a size callback, so the image size and the run's memory
 * estimate are checked before any pixel buffer is allocated. Guarded turns the decoders' own
 * errors and allocation failures into InputError, which callers report per file. ReadInputFile
 * picks the reader by extension, sets the file size and widest pixel for the estimate, and must
 * run Analyze after reading, since the analysis is only filled there. Damage that the readers read
 * past is kept as warning lines on the image.
 */
#include "pngopt/image.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <new>
#include <unordered_map>

#include "fileio/errors.h"
#include "fileio/file_bytes.h"
#include "fileio/open_decoders.h"
#include "fileio/png_probe.h"
#include "fileio/ppm_graphic.h"
#include "platform/ascii.h"
#include "platform/byte_order.h"
#include "pngenc/png_chunks.h"
#include "pngenc/png_image.h"

namespace jx::quillox {
namespace {

// Holds four 16-bit channels, 8 bytes a pixel, zero-filled. The size check comes first so no huge
// request reaches the allocator, and a failed allocation becomes an InputError rather than ending
// the run.
void AllocatePixels(WorkImage& image) {
    CheckImageSize(image.width, image.height);
    try {
        image.rgba.assign(uint64_t(image.width) * image.height * 4, 0);
    } catch (const std::bad_alloc&) {
        throw InputError("Not enough memory for the image");
    }
}

// What this process may still take: the free memory the system reports, within the address
// space limit. 0 when neither is known.
uint64_t AvailableMemory() {
    uint64_t available = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    // /proc/meminfo lines read as "key value unit"; the rest of each line, its "kB", is skipped
    // below. A missing file or key leaves available at 0.
    while (meminfo >> key >> kb) {
        if (key == "MemAvailable:") {
            available = kb * 1024;
            break;
        }
        meminfo.ignore(256, '\n');
    }
    rlimit limit{};
    // Only a finite address-space limit narrows the figure. Example: a 4 GiB limit with 1 GiB
    // already mapped (VmSize) leaves 3 GiB, and with 2 GiB MemAvailable the result is 2 GiB;
    // without MemAvailable the room alone counts.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        uint64_t used = 0;
        std::ifstream status("/proc/self/status");
        while (status >> key) {
            if (key == "VmSize:") {
                status >> kb;
                used = kb * 1024;
                break;
            }
            status.ignore(256, '\n');
        }
        // When the mapped size already exceeds the limit the room is 0, rather than wrapping below
        // zero.
        const uint64_t room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
        available = available ? std::min(available, room) : room;
    }
    return available;
}

// The size checks every reader makes on the header, before it allocates anything.
void CheckHeaderSize(uint64_t width, uint64_t height, const ReadSettings& settings) {
    CheckImageSize(width, height);
    if (!settings.checkMemory) return;
    // So little, with every trial thread, that no system this runs on is short of it: its free
    // memory is not read (a file in /proc, a good part of what a small image costs).
    constexpr uint64_t kSmallNeed = uint64_t(16) << 20;
    if (WorkingMemory(width, height, settings.threads, settings.pixelBytes, settings.fileBytes) <= kSmallNeed) {
        // Reports at least one thread, even when asked with 0.
        if (settings.threadsThatFit) *settings.threadsThatFit = std::max<size_t>(settings.threads, 1);
        return;
    }
    // May throw when not even one trial thread fits; otherwise the caller learns how many do.
    const size_t fit = CheckWorkingMemory(width, height, settings.threads, AvailableMemory(), settings.pixelBytes,
                                          settings.fileBytes);
    if (settings.threadsThatFit) *settings.threadsThatFit = fit;
}

// InputError is itself a PngError, so it is caught first and passed on unchanged; the other
// library errors keep their message text as InputError.
template <class F>
auto Guarded(F&& read) {
    try {
        return read();
    } catch (const InputError&) {
        throw;
    } catch (const PngError& e) {
        throw InputError(e.what());
    } catch (const FileIoError& e) {
        throw InputError(e.what());
    } catch (const std::bad_alloc&) {
        throw InputError("Not enough memory for the image");
    }
}

}  // namespace

// The dot must come after the last slash, so "dir.png/file" has no extension and is unsupported.
InputKind InputKindOf(const std::string& fileName) {
    size_t slash = fileName.rfind('/');
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return InputKind::Unsupported;
    std::string ext = AsciiLower(fileName.substr(dot));
    if (ext == ".png") return InputKind::Png;
    if (ext == ".bmp") return InputKind::Bmp;
    if (ext == ".ppm") return InputKind::Ppm;
    return InputKind::Unsupported;
}

void CheckImageSize(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) throw InputError("Image has no pixels");
    // Example: 16384x16384 gives 2^31 bytes and is read; 32768x16384 gives exactly 2^32 and is
    // refused, since the bound is exclusive.
    if (width > 0x7fffffff || height > 0x7fffffff || width * height * 8 >= kMaxImageBytes)
        throw InputError("Image too large: " + std::to_string(width) + "x" + std::to_string(height));
}

uint64_t WorkingMemory(uint64_t width, uint64_t height, size_t threads, unsigned pixelBytes, uint64_t fileBytes) {
    // Measured peaks (8-bit RGB and 16-bit RGBA noise, 2048 to 16384 wide, 1 to 8 threads)
    // stay below this: the file; the working image (8 bytes a pixel), the decoded input, the
    // output image and its check at up to pixelBytes each, and 8 more for rows and streams; per
    // trial thread a candidate image or compressed stream of up to pixelBytes a pixel.
    const uint64_t pixels = width * height;
    // Example: 1000x1000, pixelBytes 4, two threads, no file: 1e6 * (16 + 12) + 1e6 * 4 * 2 =
    // 36,000,000 bytes.
    return fileBytes + pixels * (16 + 3 * uint64_t(pixelBytes)) + pixels * pixelBytes * std::max<size_t>(threads, 1);
}

size_t CheckWorkingMemory(uint64_t width, uint64_t height, size_t threads, uint64_t available, unsigned pixelBytes,
                          uint64_t fileBytes) {
    threads = std::max<size_t>(threads, 1);
    // An unknown amount of memory lets every requested thread run.
    if (available == 0) return threads;
    // Fewer trial threads hold less: a short memory costs time before it costs the file.
    for (size_t t = threads; t >= 1; --t)
        if (WorkingMemory(width, height, t, pixelBytes, fileBytes) <= available) return t;
    const uint64_t need = WorkingMemory(width, height, 1, pixelBytes, fileBytes);
    // Rounds up to whole MiB: 36,000,000 bytes prints as "35 MB".
    auto mb = [](uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; };
    throw InputError("Not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                     " image: about " + mb(need) + " needed, " + mb(available) + " available");
}

namespace {

// The first sound gAMA; CopyMetadataChunks reports the others.
void TakeFirstSoundGamma(const PngImage& png, WorkImage& image) {
    for (const PngChunk& c : png.Chunks) {
        // Skips a gAMA of the wrong length or a zero value, so a later sound one can still be
        // taken.
        if (c.Name != "gAMA" || c.Data.size() != 4) continue;
        const uint32_t gamma = BigEndian32(c.Data.data());
        if (gamma == 0) continue;
        image.hasGamma = true;
        image.gamma = gamma;
        break;
    }
}

// The decoded samples in working units (16 bits a channel), with the key, the palette and its indices.
void TakePngPixels(const PngImage& png, WorkImage& image) {
    const int depth = png.BitDepth();
    const bool wide = depth == 16;
    // Stretches a low-depth grey so its maximum reaches 255: 1-bit ×255, 2-bit ×85, 4-bit ×17.
    // Example: 2-bit value 2 becomes 170, held as 170 << 8.
    const int grayScale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
    if (png.Key) {
        // The key is held in working units, so pixels compare with it directly.
        image.hasTrns = true;
        const PngKey& k = *png.Key;
        // A grey key is copied into all three channels, so either channel compares with it.
        image.key = png.ColorType() == kPngGrey ? Rgb16{k.Grey, k.Grey, k.Grey} : Rgb16{k.R, k.G, k.B};
        if (!wide) {
            // Takes the key's low byte, scales it like a grey sample, clamps at 255 and moves it
            // to the high byte. That is the same form the pixel loop builds, so a key and a pixel
            // compare as equal words.
            auto unit = [&](uint16_t v) { return uint16_t(std::min<uint32_t>((v & 0xFF) * grayScale, 255) << 8); };
            image.key = {unit(image.key.r), unit(image.key.g), unit(image.key.b)};
        }
    }
    if (png.ColorType() == kPngPalette) {
        for (size_t i = 0; i < png.Palette.size(); ++i) {
            const PngRgb& e = png.Palette[i];
            image.palette.push_back({e.R, e.G, e.B, i < png.PaletteAlpha.size() ? png.PaletteAlpha[i] : uint8_t(255)});
        }
        // A tRNS longer than the palette counts only as far as the palette goes.
        image.hasTrns = std::min(png.PaletteAlpha.size(), png.Palette.size()) > 0;
        // One byte per pixel, filled in the pixel loop beside the RGBA copy.
        image.indices.resize(uint64_t(image.width) * image.height);
    }
    const uint16_t opaque = image.OpaqueAlpha();
    auto sample = [&](uint32_t x, uint32_t y, unsigned c) -> uint16_t {
        const uint16_t v = png.Sample(x, y, c);
        // 8-bit samples go into the high byte, matching sampleDepth 8 (v * 256).
        return wide ? v : uint16_t(v << 8);
    };
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            uint16_t* p = image.Pixel(x, y);
            switch (png.ColorType()) {
                case kPngPalette: {
                    const uint16_t index = png.Sample(x, y, 0);
                    // An index past the PLTE is refused before it can be read from the palette
                    // vector.
                    if (index >= image.palette.size()) throw InputError("Palette index out of range");
                    image.indices[uint64_t(y) * image.width + x] = uint8_t(index);
                    const PaletteEntry& e = image.palette[index];
                    p[0] = uint16_t(e.r << 8);
                    p[1] = uint16_t(e.g << 8);
                    p[2] = uint16_t(e.b << 8);
                    p[3] = uint16_t(e.a << 8);
                    break;
                }
                case kPngGrey: {
                    const uint16_t v = wide ? png.Sample(x, y, 0) : uint16_t((png.Sample(x, y, 0) * grayScale) << 8);
                    p[0] = p[1] = p[2] = v;
                    // A grey pixel equal to the key becomes fully transparent; every other grey
                    // pixel gets the opaque alpha of this depth.
                    p[3] = (png.Key && v == image.key.r) ? 0 : opaque;
                    break;
                }
                case kPngGreyAlpha:
                    p[0] = p[1] = p[2] = sample(x, y, 0);
                    p[3] = sample(x, y, 1);
                    break;
                case kPngRgb:
                    for (unsigned c = 0; c < 3; ++c) p[c] = sample(x, y, c);
                    p[3] = (png.Key && p[0] == image.key.r && p[1] == image.key.g && p[2] == image.key.b) ? 0 : opaque;
                    break;
                default:
                    // Only RGBA is left here, with its alpha taken as stored.
                    for (unsigned c = 0; c < 4; ++c) p[c] = sample(x, y, c);
                    break;
            }
        }
    }
}

}  // namespace

WorkImage ReadPng(const std::vector<uint8_t>& bytes, const ReadSettings& settings) {
    PngDecodeOptions decode;
    if (settings.gammaMode == GammaMode::ApplyAndRemove) decode.ScreenGamma = 2.2;
    // The decoder calls this on the header, so the size and memory checks run before it allocates.
    decode.CheckSize = [&](uint32_t w, uint32_t h) { CheckHeaderSize(w, h, settings); };
    std::vector<std::string> dropped, extra;
    decode.DroppedChunks = &dropped;
    decode.Warnings = &extra;
    uint64_t afterEnd = 0;
    const PngImage png = Guarded([&] {
        // An animation is refused as such, before its frames are looked at.
        const std::vector<pngenc::ChunkRef> chunks = pngenc::WalkChunks(bytes, false);
        for (const pngenc::ChunkRef& c : chunks)
            if (c.name == "acTL") throw InputError("APNG not supported.");
        // Counts the bytes after the IEND's 4-byte CRC. Example: a 1000-byte file whose empty IEND
        // has its data at 992 ends at 996, leaving 4 bytes.
        if (!chunks.empty() && chunks.back().name == "IEND") afterEnd = bytes.size() - (chunks.back().data + chunks.back().length + 4);
        return PngImage::Decode(bytes, decode);
    });

    WorkImage image;
    image.kind = InputKind::Png;
    image.fileSize = bytes.size();
    for (const std::string& name : dropped)
        if (!settings.keepsChunk || settings.keepsChunk(name)) image.warnings.push_back(name + ": CRC error, chunk dropped");
    image.warnings.insert(image.warnings.end(), extra.begin(), extra.end());
    // The output ends at its IEND, so whatever followed the input's is not carried over.
    if (afterEnd > 0) image.warnings.push_back(std::to_string(afterEnd) + " bytes after the IEND chunk are dropped");
    image.chunkNames = png.FileChunkNames;
    for (const PngChunk& c : png.Chunks) image.chunks.push_back({c.Name, c.Data, c.Place == PngChunkPlace::AfterIdat});
    std::copy(png.FiltersUsed.begin(), png.FiltersUsed.end(), std::back_inserter(image.filtersUsed));
    image.rowFilters = png.RowFilters;
    // Keeps at most 65536 row filter bytes, however tall the image is.
    if (image.rowFilters.size() > 65536) image.rowFilters.resize(65536);
    image.width = png.Width();
    image.height = png.Height();
    image.pngColorType = static_cast<PngColorType>(png.ColorType());
    image.pngBitDepth = png.BitDepth();
    image.interlaced = png.Interlace == 1;
    TakeFirstSoundGamma(png, image);
    // Depths below 16 are all held as 8-bit working samples.
    image.sampleDepth = png.BitDepth() == 16 ? 16 : 8;
    // Width and height must be set first, since the allocation is sized from them.
    AllocatePixels(image);

    TakePngPixels(png, image);
    // Palette pixels are left as they are, so each keeps the colour of its palette entry and stays
    // consistent with the index beside it.
    if (settings.cleanTransparent && png.ColorType() != kPngPalette) CleanTransparentPixels(image);
    return image;
}

WorkImage ReadBmp(const std::vector<uint8_t>& bytes, const ReadSettings& settings) {
    TBmpReadOptions read;
    // Passes TIndexPastTable::Refuse to the BMP decoder for indices beyond the colour table.
    read.IndexPastTable = TIndexPastTable::Refuse;
    read.CheckSize = [&](int64_t w, int64_t h) { CheckHeaderSize(uint64_t(w), uint64_t(h), settings); };
    TDecodedImage decoded = Guarded([&] { return DecodeBmpBytes(bytes, read); });

    WorkImage image;
    image.kind = InputKind::Bmp;
    image.fileSize = bytes.size();
    image.warnings = std::move(decoded.Warnings);
    image.width = uint32_t(decoded.Pixels.Width());
    image.height = uint32_t(decoded.Pixels.Height());
    image.sampleDepth = 8;
    image.pngColorType = kPngRgba;
    AllocatePixels(image);
    const TPixelRec* src = decoded.Pixels.Data();
    // The decoder's 8-bit channels go into the high byte of the working samples.
    for (uint64_t i = 0; i < uint64_t(decoded.Pixels.Count()); ++i) {
        uint16_t* p = &image.rgba[i * 4];
        p[0] = uint16_t(src[i].R << 8);
        p[1] = uint16_t(src[i].G << 8);
        p[2] = uint16_t(src[i].B << 8);
        p[3] = uint16_t(src[i].A << 8);
    }
    // Frees the decoded copy before cleaning, so both images are not held any longer than needed.
    decoded = {};
    if (settings.cleanTransparent) CleanTransparentPixels(image);
    return image;
}

WorkImage ReadPpm(const std::vector<uint8_t>& bytes, const ReadSettings& settings) {
    // Only "P6" followed by whitespace or a comment mark passes; other PNM kinds are refused
    // before the header is parsed.
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6' || (bytes.size() > 2 && !std::isspace(bytes[2]) && bytes[2] != '#'))
        throw InputError("Unsupported PPM format (only binary P6 is read)");
    const TPPMRaster h = Guarded([&] { return ReadPPMHeader(bytes); });
    CheckHeaderSize(uint64_t(h.Width), uint64_t(h.Height), settings);
    const uint64_t maxValue = uint64_t(h.MaxValue);
    // A maximum above 255 means two bytes a sample, read big-endian below.
    const int sampleBytes = maxValue > 255 ? 2 : 1;

    WorkImage image;
    image.kind = InputKind::Ppm;
    image.fileSize = bytes.size();
    image.width = static_cast<uint32_t>(h.Width);
    image.height = static_cast<uint32_t>(h.Height);
    image.sampleDepth = sampleBytes == 2 ? 16 : 8;
    image.pngColorType = kPngRgb;
    image.pngBitDepth = image.sampleDepth;
    AllocatePixels(image);
    const uint16_t opaque = image.OpaqueAlpha();
    const uint8_t* src = bytes.data() + h.DataOffset;
    for (uint64_t i = 0; i < uint64_t(h.Width) * uint64_t(h.Height); ++i) {
        uint16_t* p = &image.rgba[i * 4];
        for (int c = 0; c < 3; ++c) {
            uint64_t v = sampleBytes == 2 ? uint64_t(src[0] << 8 | src[1]) : src[0];
            src += sampleBytes;
            if (v > maxValue) throw InputError("PPM sample above the maximum value");
            // Rescales to the full working range with rounding. Example: maxValue 1023 and v 1023
            // give 65535; with maxValue 100, v 50 gives (12750 + 50) / 100 = 128, held as 128 <<
            // 8.
            if (sampleBytes == 2) p[c] = static_cast<uint16_t>((v * 65535 + maxValue / 2) / maxValue);
            else p[c] = static_cast<uint16_t>(((v * 255 + maxValue / 2) / maxValue) << 8);
        }
        p[3] = opaque;
    }
    // A further image, or a height damaged smaller, leaves at least a row unread; a width one less
    // on a picture wider than tall leaves less, and only closing whitespace is the format's own.
    const uint8_t* end = bytes.data() + bytes.size();
    const uint64_t left = uint64_t(end - src);
    const uint64_t rowBytes = uint64_t(h.Width) * 3 * uint64_t(sampleBytes);
    const std::string size = std::to_string(h.Width) + "x" + std::to_string(h.Height);
    const uint8_t* rest = src;
    while (rest < end && (*rest == ' ' || (*rest >= '\t' && *rest <= '\r'))) ++rest;
    // A full row or more left over warns of further data; a shorter remainder with anything but
    // whitespace suggests a damaged size.
    if (left >= rowBytes)
        image.warnings.push_back("holds more data than one " + size + " image; only the first is read");
    else if (rest < end)
        image.warnings.push_back("holds " + std::to_string(left) + (left == 1 ? " byte" : " bytes") + " past the " + size +
                                 " image (the width or height may be damaged)");
    if (settings.cleanTransparent) CleanTransparentPixels(image);
    return image;
}

std::vector<uint8_t> ReadInputBytes(const std::string& fileName) {
    // A failed read becomes InputError through Guarded.
    return Guarded([&] { return ReadFileBytes(fileName); });
}

WorkImage ReadInputFile(const std::string& fileName, const ReadSettings& settings) {
    InputKind kind = InputKindOf(fileName);
    if (kind == InputKind::Unsupported) throw InputError("Unsupported file type");
    std::vector<uint8_t> bytes = ReadInputBytes(fileName);
    ReadSettings sized = settings;
    sized.fileBytes = bytes.size();
    // 16-bit samples (the PNG header's depth byte, any PPM) double what every image copy holds.
    const bool wide = kind == InputKind::Ppm || (kind == InputKind::Png && bytes.size() > 24 && bytes[24] == 16);
    sized.pixelBytes = wide ? 8 : 4;
    WorkImage image = kind == InputKind::Png   ? ReadPng(bytes, sized)
                      : kind == InputKind::Bmp ? ReadBmp(bytes, sized)
                                               : ReadPpm(bytes, sized);
    Analyze(image);
    return image;
}

// Setting hidden colours to zero makes every fully transparent pixel one and the same colour.
void CleanTransparentPixels(WorkImage& image) {
    for (uint64_t i = 0; i < image.rgba.size(); i += 4)
        if (image.rgba[i + 3] == 0) image.rgba[i] = image.rgba[i + 1] = image.rgba[i + 2] = 0;
}

// Makes a single pass over the pixels, collecting grey, 8-bit sufficiency, alpha counts and a
// colour table of up to 256 entries. A 16-bit sample is 8-bit enough only when both of its bytes
// match, such as 0x3434.
void Analyze(WorkImage& image) {
    Analysis a;
    std::unordered_map<uint64_t, uint32_t> index;
    index.reserve(512);
    const bool wide = image.sampleDepth == 16;
    const uint16_t opaque = image.OpaqueAlpha();
    for (uint64_t i = 0; i < image.rgba.size(); i += 4) {
        const uint16_t* p = &image.rgba[i];
        // Holds the colour of the last fully transparent pixel in scan order.
        if (p[3] == 0) a.lastTransparent = {p[0], p[1], p[2]};
        if (p[0] != p[1] || p[1] != p[2]) a.grey = false;
        if (wide && a.eightBitEnough)
            for (int c = 0; c < 4; ++c)
                if ((p[c] >> 8) != (p[c] & 0xFF)) a.eightBitEnough = false;
        // Once colorCount reaches 257 the hash lookups stop, and the table keeps its first 256
        // colours with their counts frozen.
        if (a.colorCount <= 256) {
            uint64_t v = uint64_t(p[0]) << 48 | uint64_t(p[1]) << 32 | uint64_t(p[2]) << 16 | p[3];
            auto it = index.find(v);
            if (it != index.end()) {
                ++a.colorTable[it->second].count;
            } else if (a.colorCount < 256) {
                index.emplace(v, static_cast<uint32_t>(a.colorTable.size()));
                a.colorTable.push_back({v, 1});
                ++a.colorCount;
            } else {
                a.colorCount = 257;  // more than 256: the table stays as it is
            }
        }
        if (p[3] == 0) ++a.transparent;
        else if (wide ? p[3] != 0xFFFF : p[3] < opaque) ++a.partial;
        else ++a.opaque;
    }
    image.analysis = std::move(a);
}

}  // namespace jx::quillox
