/*
 * Saves the engine's working image in one of six formats picked by a filter index. SaveImage
 * forces the matching extension, checks the format's side limit and whether the destination can be
 * replaced, then hands off to one writer per format. PNG goes to an optimizing writer. GIF is
 * built as a stack of frames and streamed through giflib into a temporary file. BMP and TGA go
 * through an indexed or true-colour bitmap, and lossless WebP through a true-colour one; JPEG and
 * lossy WebP only flag a quality dialog. Writers re-sort the shared palette, a scope guard
 * restores the view's order, and FileIoError messages are rewritten to name the file and format.
 */
#include "fileio/save_image.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "fileio/replace_file.h"
#include "fileio/targa_graphic.h"
#include "fileio/tool_bitmaps.h"
#include "imaging/color_tree.h"
#include "imaging/sort.h"
#include "platform/ascii.h"
#include "platform/file_size.h"

namespace jx {
namespace {

// Maps a filter index to the lowercase extension word. Unknown indices give an empty word, which
// ForcedSaveName turns into an error.
const char* FormatWord(int32_t filter) {
    switch (filter) {
        case sfPng: return "png";
        case sfGif: return "gif";
        case sfBmp: return "bmp";
        case sfTga: return "tga";
        case sfWebp: return "webp";
        case sfJpg: return "jpg";
        default: return "";
    }
}

// giflib's text for its error code, with the system's reason when the file itself refused.
std::string GifMessage(int code, int systemError) {
    // GifErrorString can return null for a code it does not know, so the number is kept in a
    // fallback text.
    const char* text = GifErrorString(code);
    std::string out = text ? text : "the GIF library failed (code " + std::to_string(code) + ")";
    // The system's reason is added only for open, write and close failures, and only when errno
    // was set (nonzero).
    if ((code == E_GIF_ERR_WRITE_FAILED || code == E_GIF_ERR_CLOSE_FAILED || code == E_GIF_ERR_OPEN_FAILED) &&
        systemError != 0)
        out += std::string(": ") + std::strerror(systemError);
    return out;
}

// A save failure names the file and the format: "Cannot write "x.bmp" as BMP: <cause>".
std::string SaveFailureText(const std::string& path, const std::string& format, const std::string& message) {
    // Three cases. With path x.bmp and format BMP, the message "Cannot write "x.bmp": disk full"
    // becomes "Cannot write "x.bmp" as BMP: disk full". A message that already quotes the path
    // elsewhere, as the GIF writer's do, is kept as it is. Any other message is prefixed with the
    // file and format.
    const std::string quoted = "\"" + path + "\"";
    const std::string plain = "Cannot write " + quoted + ": ";
    if (message.compare(0, plain.size(), plain) == 0)
        return "Cannot write " + quoted + " as " + format + ": " + message.substr(plain.size());
    if (message.find(quoted) != std::string::npos) return message;
    return "Cannot write " + quoted + " as " + format + ": " + message;
}

// Restores a value when the scope ends, also on an exception.
template <class F>
struct TAtExit {
    // Aggregate holding the callable; its destructor runs it once, also during stack unwinding.
    F f;
    ~TAtExit() { f(); }
};
// Deduction guide so that TAtExit name{lambda} deduces F from the lambda.
template <class F>
TAtExit(F) -> TAtExit<F>;

// Renumbers the table by falling use and cuts it after the last used entry. The transparent entry
// counts as used so that the control extension always names an entry of the table.
void OptimizeColorTable(TGifFrame& f) {
    // Example with four entries, pixel use {0,5,0,2} and transparent index 2: use becomes
    // {0,5,1,2}, the order {1,3,2,0}, three entries are kept, and old 1, 3, 2 become 0, 1, 2, so
    // transparent becomes 2. The stable sort keeps ties in their old order. An identity order
    // returns early with the table left whole, unused tail included.
    const size_t n = f.colors.size() / 3;
    // Zero or one entry has nothing to reorder.
    if (n <= 1) return;
    std::vector<int64_t> use(n, 0);
    // Every pixel must be below n, since it indexes use directly.
    for (uint8_t p : f.pixels) ++use[p];
    if (f.transparent >= 0 && use[size_t(f.transparent)] == 0) use[size_t(f.transparent)] = 1;
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return use[a] > use[b]; });
    bool same = true;
    for (size_t i = 0; i < n; ++i) same = same && order[i] == i;
    if (same) return;
    size_t kept = 0;
    while (kept < n && use[order[kept]] > 0) ++kept;
    // Unused entries keep renumber 0, but no pixel refers to them, and the transparent entry was
    // counted as used.
    std::vector<uint8_t> renumber(n, 0);
    std::vector<uint8_t> colors(kept * 3);
    for (size_t i = 0; i < kept; ++i) {
        renumber[order[i]] = uint8_t(i);
        std::copy_n(f.colors.begin() + std::ptrdiff_t(order[i] * 3), 3, colors.begin() + std::ptrdiff_t(i * 3));
    }
    for (uint8_t& p : f.pixels) p = renumber[p];
    if (f.transparent >= 0) f.transparent = renumber[size_t(f.transparent)];
    f.colors = std::move(colors);
}

// The library takes tables of 2, 4, ..., 256 entries only.
void PadColorTable(TGifFrame& f) {
    // Rounds the entry count up to a power of two, at least 2, padding with black. For example, 5
    // entries become 8 and 1 entry becomes 2. Callers keep n at or below 256.
    size_t n = f.colors.size() / 3, size = 2;
    while (size < n) size *= 2;
    f.colors.resize(size * 3, 0);
}

// Drops the border rows and columns that hold only the transparent index. False when nothing is left.
bool CropFrame(TGifFrame& f) {
    // Without a transparent index no pixel counts as empty, so the frame stays whole.
    if (f.transparent < 0) return true;
    const uint8_t t = uint8_t(f.transparent);
    const int32_t w = f.width, h = f.height;
    auto at = [&](int32_t x, int32_t y) { return f.pixels[size_t(y) * size_t(w) + size_t(x)]; };
    int32_t top = 0, bottom = h - 1, left = 0, right = w - 1;
    auto rowClear = [&](int32_t y) {
        for (int32_t x = 0; x < w; ++x)
            if (at(x, y) != t) return false;
        return true;
    };
    while (top <= bottom && rowClear(top)) ++top;
    // From here at least one row holds a visible pixel, so the bottom and column scans stop before
    // crossing it and need no bounds test.
    if (top > bottom) return false;
    while (rowClear(bottom)) --bottom;
    auto colClear = [&](int32_t x) {
        for (int32_t y = top; y <= bottom; ++y)
            if (at(x, y) != t) return false;
        return true;
    };
    while (colClear(left)) ++left;
    while (colClear(right)) --right;
    // Bounds unchanged: the pixels are kept without a copy.
    if (top == 0 && left == 0 && bottom == h - 1 && right == w - 1) return true;
    const int32_t nw = right - left + 1, nh = bottom - top + 1;
    std::vector<uint8_t> px(size_t(nw) * size_t(nh));
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x) px[size_t(y) * size_t(nw) + size_t(x)] = at(left + x, top + y);
    f.pixels = std::move(px);
    // The offsets move by the cropped margins so the smaller frame keeps its place on the screen.
    f.left += left;
    f.top += top;
    f.width = nw;
    f.height = nh;
    return true;
}

// Appends R, G, B in that order, the layout of a GIF colour-table entry.
void PushColor(std::vector<uint8_t>& table, const TPixelRec& p) {
    table.push_back(p.R);
    table.push_back(p.G);
    table.push_back(p.B);
}

// Only the first PaletteSize entries are checked, never past the vector's end; any alpha other
// than 255 counts as translucent.
bool HasTranslucentEntry(const EngineState& state) {
    if (!state.HasAlpha) return false;
    for (int32_t i = 0; i < state.PaletteSize && i < int32_t(state.Palette.size()); ++i)
        if (state.Palette[size_t(i)].A != 255) return true;
    return false;
}

// Little-endian: the low byte goes first. PutLe32 writes the low half, then the high half.
void PutLe16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
    PutLe16(v, x & 0xFFFF);
    PutLe16(v, x >> 16);
}

// Writes each pixel as B, G, R and, with alpha, A, giving 4 bytes a pixel or else 3. It serves the
// BMP and TGA bitmaps and the WebP bitmap alike.
void FillTrueColor(const EngineState& state, TBitmap& bitmap) {
    const int32_t w = state.ImageWidth(), h = state.ImageHeight();
    bitmap.SetPixelFormat(state.HasAlpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    bitmap.SetSize(w, h);
    const int bytes = state.HasAlpha ? 4 : 3;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        const TPixelRec* src = state.WorkingImage[y];
        for (int32_t x = 0; x < w; ++x, row += bytes) {
            row[0] = src[x].B;
            row[1] = src[x].G;
            row[2] = src[x].R;
            if (bytes == 4) row[3] = src[x].A;
        }
    }
}

}  // namespace

// Replaces or adds the extension: "photo.jpeg" with sfPng gives "photo.png", and "notes" gives
// "notes.png". An unknown index throws.
std::string ForcedSaveName(const std::string& fileName, int32_t filterIndex) {
    const char* word = FormatWord(filterIndex);
    if (!*word) throw FileIoError("Unknown save format " + std::to_string(filterIndex) + ".");
    std::filesystem::path p(fileName);
    p.replace_extension(std::string(".") + word);
    return p.string();
}

// The largest side each writer here accepts; formats not listed get no limit from this check.
int32_t MaxSaveSide(int32_t filterIndex) {
    switch (filterIndex) {
        case sfGif:
        case sfTga: return 65535;
        case sfWebp: return 16383;
        case sfJpg: return 65500;
        default: return std::numeric_limits<int32_t>::max();
    }
}

// The palette is sorted by sortType first, so bitmap indices follow that order. From 1 to 256
// entries, with none translucent, give an indexed bitmap: 4-bit up to 16 entries, otherwise 8-bit.
// Each pixel's index comes from NearestIndex. Anything else is written as true colour.
void BufferToBitmap(EngineState& state, TBitmap& bitmap, int32_t sortType) {
    if (state.PaletteSize > 0) {
        SortPalette(state, state.PaletteSize, sortType);
    }
    const int32_t n = state.PaletteSize;
    // An indexed file stores no alpha: any translucent entry takes the true-colour road.
    if (n >= 1 && n <= 256 && !HasTranslucentEntry(state)) {
        const TLogicalPalette lp = BuildHPalette(state);
        TPalette palette;
        palette.Entries.assign(lp.Entries.begin(), lp.Entries.begin() + n);
        // In 4-bit rows two pixels share a byte, with even x in the high nibble. Index 3 at x=0
        // and 5 at x=1 give 0x35. The OR needs each row to start at zero.
        const bool four = n <= 16;
        bitmap.FreeImage();
        bitmap.SetPixelFormat(four ? TPixelFormat::pf4bit : TPixelFormat::pf8bit);
        bitmap.SetSize(state.ImageWidth(), state.ImageHeight());
        bitmap.SetPalette(std::move(palette));
        for (int32_t y = 0; y < state.ImageHeight(); ++y) {
            uint8_t* row = bitmap.ScanLine(y);
            const TPixelRec* src = state.WorkingImage[y];
            for (int32_t x = 0; x < state.ImageWidth(); ++x) {
                const uint8_t i = uint8_t(NearestIndex(state, src[x]));
                if (four)
                    row[x / 2] |= (x & 1) ? i : uint8_t(i << 4);
                else
                    row[x] = i;
            }
        }
        return;
    }
    bitmap.FreeImage();
    FillTrueColor(state, bitmap);
}

// The layout is a 14-byte file header, a 40-byte info header, 4 bytes per palette entry, then the
// rows. An 8-bit image with 256 colours has its pixels at offset 14+40+1024 = 1078. The size cap
// keeps the total within a signed 32-bit field.
std::vector<uint8_t> EncodeBmp(const TBitmap& bitmap) {
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    if (bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw FileIoError("A BMP file is written at 4, 8, 24 or 32 bits per pixel.");
    const uint32_t colors = bits <= 8 ? uint32_t(bitmap.Palette().Entries.size()) : 0;
    const uint64_t stride = bitmap.Stride();
    const uint64_t pixelBytes = stride * uint64_t(bitmap.Height());
    const uint64_t offset = 14 + 40 + 4 * uint64_t(colors);
    if (offset + pixelBytes > 0x7FFFFFFF) throw FileIoError("The image is too large for a BMP file.");
    std::vector<uint8_t> v;
    v.reserve(size_t(offset + pixelBytes));
    v.push_back('B');
    v.push_back('M');
    PutLe32(v, uint32_t(offset + pixelBytes));
    PutLe32(v, 0);
    PutLe32(v, uint32_t(offset));
    PutLe32(v, 40);
    PutLe32(v, uint32_t(bitmap.Width()));
    PutLe32(v, uint32_t(bitmap.Height()));  // positive: bottom-up rows
    PutLe16(v, 1);
    PutLe16(v, uint32_t(bits));
    PutLe32(v, 0);  // BI_RGB
    PutLe32(v, uint32_t(pixelBytes));
    // 2835 pixels per metre in both directions, about 72 dots per inch.
    PutLe32(v, 2835);
    PutLe32(v, 2835);
    PutLe32(v, colors);
    PutLe32(v, 0);
    for (uint32_t i = 0; i < colors; ++i) {
        const TPaletteEntry& e = bitmap.Palette().Entries[i];
        v.push_back(e.Blue);
        v.push_back(e.Green);
        v.push_back(e.Red);
        // The fourth byte of each palette entry is reserved and written as zero.
        v.push_back(0);
    }
    // A positive height means bottom-up rows, so the last scanline is written first. Each row is
    // copied with its full stride, including any padding the bitmap keeps.
    for (int y = bitmap.Height() - 1; y >= 0; --y) {
        const uint8_t* row = bitmap.ScanLine(y);
        v.insert(v.end(), row, row + stride);
    }
    return v;
}

// A negative PaletteSize means the whole colour list is used; the count is capped at the palette's
// size and restored on exit by the guard. The first frame holds up to 256 colours, or, with alpha,
// the transparent slot 0 plus 255 colours shifted by one. Each further frame adds 255 colours over
// it. Pixels are matched to colours once, up front, and pump is called once per row and once per
// further frame.
void BuildGifFrames(EngineState& state, const std::function<void(const TGifFrame&)>& emit,
                    const std::function<void()>& pump) {
    const int32_t kept = state.PaletteSize;
    TAtExit restore{[&] { state.PaletteSize = kept; }};
    int32_t n = kept < 0 ? state.ColorListLength : kept;
    n = std::min<int32_t>(n, int32_t(state.Palette.size()));
    if (n <= 0) throw FileIoError("There are no colours to write.");
    state.PaletteSize = n;  // the nearest-colour search covers every colour written
    SortPalette(state, n, SortByColor);

    const int32_t w = state.ImageWidth(), h = state.ImageHeight();
    // A colour that is in the palette is its own nearest entry; only the others need the search,
    // which keeps a long true-colour list from a search per colour over the whole list.
    std::unordered_map<uint32_t, int32_t> exact;
    exact.reserve(size_t(n));
    // A colour listed twice keeps its first index, since emplace does not overwrite.
    for (int32_t i = 0; i < n; ++i) exact.emplace(PixelKey(state.Palette[size_t(i)]), i);
    // One nearest index per pixel, in row order, shared by every frame built below.
    std::vector<int32_t> nearest(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        if (pump) pump();
        for (int32_t x = 0; x < w; ++x) {
            const TPixelRec& p = state.WorkingImage[y][x];
            const auto it = exact.find(PixelKey(p));
            nearest[size_t(y) * size_t(w) + size_t(x)] = it != exact.end() ? it->second : NearestIndex(state, p);
        }
    }
    const std::vector<TPixelRec>& pal = state.Palette;

    TGifFrame first;
    first.width = w;
    first.height = h;
    // With alpha, slot 0 is the transparent index, holding pal[0] only as a placeholder. So 255
    // colours fit, and a colour at palette index i sits at table index i+1. With n=300 and alpha,
    // k is 255 and the table has 256 entries.
    int32_t k = std::min(n, 256);
    if (state.HasAlpha) {
        --k;
        PushColor(first.colors, pal[0]);
        first.hasControl = true;
        first.transparent = 0;
    }
    for (int32_t i = 0; i < k; ++i) PushColor(first.colors, pal[size_t(i)]);
    const int32_t shift = state.HasAlpha ? 1 : 0;
    first.pixels.resize(nearest.size());
    for (size_t p = 0; p < nearest.size(); ++p) {
        const int32_t i = nearest[p];
        // A pixel keeps its colour only when its alpha is at least 128 and its index is among the
        // first k; every other pixel gets 0. With alpha, 0 is transparent; without it, 0 shows
        // pal[0] until a later frame covers it.
        first.pixels[p] = pal[size_t(i)].A >= 128 && i < k ? uint8_t(i + shift) : 0;
    }
    if (first.colors.empty()) PushColor(first.colors, pal[0]);
    // k is 0 only with alpha and a single colour: every pixel is transparent and the full-size
    // frame is written as it is.
    if (k > 0) {
        OptimizeColorTable(first);
        // CropFrame can fail only when a transparent index is set, so first.transparent is a valid
        // index here.
        if (!CropFrame(first)) {  // nothing visible: one transparent pixel keeps the file valid
            first.width = first.height = 1;
            first.pixels.assign(1, uint8_t(first.transparent));
        }
    }
    PadColorTable(first);
    emit(first);
    // Drops the first frame's buffers before the further frames are built.
    first = TGifFrame{};

    // Each further frame lays 255 more colours over the first where its pixels are not transparent.
    for (int32_t off = k; off < n; off += 255) {
        if (pump) pump();
        TGifFrame f;
        f.width = w;
        f.height = h;
        // Slot 0 is the transparent index; its colour is a placeholder and never shows.
        PushColor(f.colors, pal[size_t(off)]);
        for (int32_t j = 0; j < 255; ++j) {
            if (off + j < n)
                PushColor(f.colors, pal[size_t(off + j)]);
            else
                PushColor(f.colors, TPixelRec{});
        }
        f.pixels.resize(nearest.size());
        for (size_t p = 0; p < nearest.size(); ++p) {
            const int32_t i = nearest[p];
            // Translucent pixels stay transparent in every frame, also when off is 0.
            f.pixels[p] = pal[size_t(i)].A >= 128 && i >= off && i <= off + 254 ? uint8_t(i - off + 1) : 0;
        }
        f.hasControl = true;
        f.transparent = 0;
        // Disposal mode 1 leaves each frame in place, so the layers add up. The delay is 2
        // hundredths of a second.
        f.disposal = 1;
        f.delay = 2;
        OptimizeColorTable(f);
        // A layer with no visible pixel is skipped rather than written.
        if (!CropFrame(f)) continue;
        PadColorTable(f);
        emit(f);
    }
}

// Collects every frame in memory, in the order they are emitted.
std::vector<TGifFrame> BuildGifFrames(EngineState& state) {
    std::vector<TGifFrame> frames;
    BuildGifFrames(state, [&](const TGifFrame& f) { frames.push_back(f); });
    return frames;
}

// path_ is the name shown in messages, such as the real destination while giflib writes to a
// temporary path. The GIF89 version is set because the frames use control extensions. The screen
// has 8 bits of colour resolution and no global colour table, so each frame carries its own.
TGifWriter::TGifWriter(const std::string& path, int32_t width, int32_t height, const std::string& shownName)
    : path_(shownName.empty() ? path : shownName), width_(width), height_(height) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        throw FileIoError("A GIF image takes 1 to 65535 pixels a side.");
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if (!gif) throw FileIoError("Cannot create GIF file \"" + path_ + "\": " + GifMessage(err, errno));
    gif_ = gif;
    EGifSetGifVersion(gif, true);
    // Fail has already closed the file and cleared gif_ before it throws, so the failed
    // constructor leaves nothing open.
    if (EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_ERROR) Fail("screen");
}

// Closes a file left open, for example when an exception skipped Close; that close error is
// dropped.
TGifWriter::~TGifWriter() {
    if (gif_) {
        int err = 0;
        EGifCloseFile(static_cast<GifFileType*>(gif_), &err);
    }
}

// errno is read first, because closing may change it. gif_ is cleared so that neither Close nor
// the destructor closes the file again.
void TGifWriter::Fail(const std::string& what) {
    const int systemError = errno;
    GifFileType* gif = static_cast<GifFileType*>(gif_);
    const int code = gif ? gif->Error : 0;
    int err = 0;
    if (gif) EGifCloseFile(gif, &err);
    gif_ = nullptr;
    throw FileIoError("Cannot write GIF file \"" + path_ + "\" (" + what + "): " + GifMessage(code, systemError));
}

// The table must hold 2 to 256 entries, as a power of two. The frame must lie inside the screen,
// and the pixel count must equal width times height. The transparent index and every pixel must be
// below the table size.
void TGifWriter::Add(const TGifFrame& f) {
    GifFileType* gif = static_cast<GifFileType*>(gif_);
    if (!gif) throw FileIoError("The GIF file \"" + path_ + "\" is closed.");
    const int count = int(f.colors.size() / 3);
    if (count < 2 || count > 256 || (count & (count - 1)) != 0 || f.width < 1 || f.height < 1 || f.left < 0 ||
        f.top < 0 || f.left + f.width > width_ || f.top + f.height > height_ ||
        f.pixels.size() != size_t(f.width) * size_t(f.height) || f.transparent >= count)
        throw FileIoError("Internal error: a GIF frame does not fit its screen or table.");
    for (uint8_t p : f.pixels)
        if (p >= count) throw FileIoError("Internal error: a GIF pixel lies past its colour table.");
    if (f.hasControl) {
        // The control extension must come before the image descriptor it applies to.
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.UserInputFlag = false;
        gcb.DelayTime = f.delay;
        gcb.TransparentColor = f.transparent >= 0 ? f.transparent : NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) Fail("control extension");
    }
    // The map is freed right after the descriptor is written, before the result is checked, so a
    // failing descriptor does not leak it.
    ColorMapObject* map = GifMakeMapObject(count, reinterpret_cast<const GifColorType*>(f.colors.data()));
    if (!map) Fail("colour table");
    const int r = EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, map);
    GifFreeMapObject(map);
    if (r == GIF_ERROR) Fail("frame");
    for (int32_t y = 0; y < f.height; ++y) {
        // EGifPutLine takes a non-const pointer. Rows go top to bottom, since the descriptor was
        // written without interlacing.
        GifPixelType* row = const_cast<GifPixelType*>(f.pixels.data() + size_t(y) * size_t(f.width));
        if (EGifPutLine(gif, row, f.width) == GIF_ERROR) Fail("pixels");
    }
}

// gif_ is cleared before closing so the destructor never closes the file a second time. errno is
// reset so a stale value is not reported as the cause.
void TGifWriter::Close() {
    GifFileType* gif = static_cast<GifFileType*>(gif_);
    if (!gif) return;
    gif_ = nullptr;
    int err = 0;
    errno = 0;
    if (EGifCloseFile(gif, &err) == GIF_ERROR)
        throw FileIoError("Cannot write GIF file \"" + path_ + "\": " + GifMessage(err, errno));
}

// Without an image an empty result is returned and nothing is written.
TSaveResult SaveImage(EngineState& state, const TSaveRequest& request) {
    TSaveResult result;
    if (!state.HasImage()) return result;
    // Clears the cancel flag so an earlier cancel does not stop this save.
    if (request.png.cancel) request.png.cancel->Clear();
    const int32_t filter = request.filterIndex;
    result.path = ForcedSaveName(request.fileName, filter);
    const int32_t limit = MaxSaveSide(filter);
    // The size limit is checked before any encoding starts.
    if (state.ImageWidth() > limit || state.ImageHeight() > limit)
        throw FileIoError("The image is too large for " + std::string(FormatWord(filter)) + ": at most " +
                          std::to_string(limit) + " pixels a side.");

    // The writers re-sort the palette; the view keeps its own order.
    TAtExit resort{[&] {
        // Only a palette that exists is re-sorted back to the view's sort type; this runs on every
        // exit, thrown or not.
        if (state.PaletteSize > 0) {
            SortPalette(state, state.PaletteSize, state.PaletteSortType);
        }
    }};
    const int32_t w = state.ImageWidth(), h = state.ImageHeight();
    // The upper-case word appears in failure messages; JPG and WEBP are respelled when the error
    // is rewrapped.
    const std::string format = AsciiUpper(FormatWord(filter));
    try {
        CheckFileReplaceable(result.path);
        switch (filter) {
            case sfPng: {
                // The PNG writer takes the name and the folder apart, with "." for a bare name.
                // Its status and info line are returned as they are, skipping the size report
                // below.
                const std::filesystem::path p(result.path);
                std::string folder = p.parent_path().string();
                if (folder.empty()) folder = ".";
                result.png = WritePngOptimized(state.WorkingImage, state.HasAlpha, p.filename().string(), folder, request.png);
                result.status = result.png.status;
                result.infoLine = result.png.infoLine;
                return result;
            }
            case sfGif: {
                // giflib opens the temporary file by name; Close runs inside the writer so a
                // failed close throws before the file would replace the destination.
                ReplaceFileWith(result.path, [&](const std::string& temp) {
                    TGifWriter gif(temp, w, h, result.path);
                    BuildGifFrames(state, [&](const TGifFrame& f) { gif.Add(f); }, request.pump);
                    gif.Close();
                });
                break;
            }
            case sfBmp: {
                TBitmap bitmap;
                BufferToBitmap(state, bitmap, SortByColorAlpha);
                ReplaceFileWithBytes(result.path, EncodeBmp(bitmap));
                break;
            }
            case sfTga: {
                TBitmap bitmap;
                BufferToBitmap(state, bitmap, SortByColorAlpha);
                TTargaGraphic tga;
                tga.Assign(bitmap);
                ReplaceFileWithStream(result.path, [&](std::ostream& out) { tga.SaveToStream(out); });
                break;
            }
            case sfWebp: {
                // Lossy WebP only flags the dialog and writes nothing yet.
                if (request.webpLossy) {
                    result.qualityDialog = true;
                    result.qualityDialogWebp = true;
                    return result;
                }
                // Lossless WebP is filled as true colour and honours the same cancel flag and pump
                // as PNG.
                TWEBPBitmap webp(request.png.sessionFolder);
                FillTrueColor(state, webp);
                webp.Lossless = 1;
                webp.Cancel = request.png.cancel;
                webp.Pump = request.png.pump;
                ReplaceFileWithStream(result.path, [&](std::ostream& out) { webp.SaveToStream(out); });
                break;
            }
            // JPEG is always written through the quality dialog.
            case sfJpg:
                result.qualityDialog = true;
                return result;
        }
    } catch (const FileIoError& e) {
        throw FileIoError(SaveFailureText(result.path, format == "JPG" ? "JPEG" : format == "WEBP" ? "WebP" : format,
                                          e.what()));
    }
    // The size is read back from the written file for the status and info lines.
    const int32_t size = FileSizeOf(result.path);
    const std::string word = FormatWord(filter);
    result.infoLine = word + ": " + std::to_string(size) + " bytes";
    result.status = "Write (" + word + "): " + std::to_string(size) + " bytes";
    return result;
}

}  // namespace jx
