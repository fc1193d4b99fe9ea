/*
 * Opens an image file into the editor, choosing the decoder by the file's lower-case extension
 * from one table. The file is decoded into a TDecodedImage first; only after that succeeds are
 * editing modes left and the source image replaced. The image then goes through unique-colour
 * counting, optional colour-space selection and edge mapping, an undo snapshot, quantizing and the
 * status lines. Icon extensions go to the icon dialog instead. Pasting writes the clipboard bitmap
 * as a 24-bit Clipboard.bmp in the session folder and opens it by the same path, except in mask
 * editing, where it fills the quality mask.
 */
#include "fileio/open_image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fileio/errors.h"
#include "fileio/file_bytes.h"
#include "fileio/png_probe.h"
#include "fileio/save_image.h"
#include "imaging/color_space.h"
#include "imaging/color_tree.h"
#include "imaging/edge_map.h"
#include "imaging/quantize.h"
#include "platform/ascii.h"
#include "platform/file_size.h"

namespace jx {

namespace {

bool IsIconExtension(const std::string& ext) { return ext == ".ico" || ext == ".cur"; }

// Holds DecodeWebpFile as a TImageDecoder value, so that FormatName and OpenImage can recognise
// the WebP table entry and call the form that also takes the tools.
const TImageDecoder kWebpDecoder = DecodeWebpFile;

// Matches the decoder by function pointer to name the format in error texts; any decoder not
// listed is called "image".
const char* FormatName(TImageDecoder decode) {
    if (decode == DecodeTgaFile) return "TGA";
    if (decode == DecodePsdFile) return "PSD";
    if (decode == DecodePngFile) return "PNG";
    if (decode == DecodeBmpFile) return "BMP";
    if (decode == DecodeGifFile) return "GIF";
    if (decode == DecodeJpegFile) return "JPEG";
    if (decode == kWebpDecoder) return "WebP";
    return "image";
}

// "Cannot open "x.gif" as GIF: <cause>"; a cause that already begins with the format's tag drops it.
std::string OpenFailureText(const std::string& fileName, const std::string& format, std::string cause) {
    const std::string tag = format + ": ";
    // The match ignores case, and a cause that is nothing but the tag is kept. For example, format
    // "GIF" and cause "GIF: bad screen size" give: Cannot open "a.gif" as GIF: bad screen size.
    if (cause.size() > tag.size() && AsciiLower(cause.substr(0, tag.size())) == AsciiLower(tag))
        cause.erase(0, tag.size());
    return "Cannot open \"" + fileName + "\" as " + format + ": " + cause;
}

}  // namespace

const std::vector<TImageLoader>& ImageLoaders() {
    // Looked up by exact lower-case extension; the first match wins. A new format joins with one
    // line here.
    static const std::vector<TImageLoader> loaders = {
        {".tga", DecodeTgaFile}, {".vst", DecodeTgaFile}, {".icb", DecodeTgaFile},
        {".vda", DecodeTgaFile}, {".win", DecodeTgaFile},
        {".psd", DecodePsdFile}, {".pdd", DecodePsdFile},
        {".png", DecodePngFile},
        {".bmp", DecodeBmpFile}, {".dib", DecodeBmpFile},
        {".gif", DecodeGifFile},
        {".ico", nullptr}, {".cur", nullptr},  // the icon frame dialog
        {".jpg", DecodeJpegFile}, {".jpeg", DecodeJpegFile}, {".jpe", DecodeJpegFile},
        {".webp", DecodeWebpFile},
    };
    return loaders;
}

// The extension includes its dot, so "photo.JPG" gives ".jpg"; a name without an extension gives
// an empty string, which OpenImage refuses.
std::string LowerExtension(const std::string& fileName) {
    return AsciiLower(std::filesystem::path(fileName).extension().string());
}

// The four lines go in fixed order; OpenImage sends element i to status slot i.
std::array<std::string, 4> OpenStatusTexts(const EngineState& state, const TOpenedFile& current) {
    return {current.Name,
            "Dimension: " + std::to_string(state.ImageWidth()) + "x" + std::to_string(state.ImageHeight()),
            "Unique colors: " + std::to_string(state.UniqueColorCount),
            "File size: " + std::to_string(current.Size) + " bytes"};
}

// Returns false without throwing when the toolbar is disabled, the path is not a regular file, the
// extension is unknown, or the file is an icon. It throws FileIoError when no decoder is built in,
// when decoding fails, or when the file holds no image.
bool OpenImage(TOpenTarget& target, const std::string& fileName) {
    EngineState& state = target.State;
    OpenImageObserver& observer = target.Observer;
    std::error_code ec;
    // The error_code form makes an unreadable path give false instead of an exception.
    if (!observer.ToolBarEnabled() || !std::filesystem::is_regular_file(fileName, ec)) return false;

    const std::string ext = LowerExtension(fileName);
    const auto& loaders = ImageLoaders();
    const auto it = std::find_if(loaders.begin(), loaders.end(),
                                 [&](const TImageLoader& l) { return ext == l.Extension; });
    if (ext.empty() || it == loaders.end()) return false;
    if (IsIconExtension(ext)) {
        observer.ShowIconDialog(fileName);
        return false;
    }
    if (!it->Decode) throw FileIoError("Opening " + ext + " files is not available in this build");

    // Decode first: a damaged file must leave the current image and the editing state alone.
    TDecodedImage decoded;
    const std::string format = FormatName(it->Decode);
    try {
        // Decoder messages usually begin with their own tag, such as "GIF: ", which
        // OpenFailureText removes so that it does not appear twice.
        decoded = it->Decode == kWebpDecoder ? DecodeWebpFile(fileName, target.Tools) : it->Decode(fileName);
    } catch (const std::runtime_error& e) {
        throw FileIoError(OpenFailureText(fileName, format, e.what()));
    }
    if (decoded.Pixels.Empty()) throw FileIoError(OpenFailureText(fileName, format, "the file holds no image"));

    // The warnings are taken out before the pixels move into the state, and they are shown after
    // the status lines.
    const std::vector<std::string> warnings = std::move(decoded.Warnings);
    observer.LeaveEditingModes();
    state.HasAlpha = decoded.HasAlpha;
    // The colour-space pass below converts the image and builds its edge map; converting here
    // as well would do that work twice.
    const bool applySpace = !(state.BatchQuantize && target.Settings.ColorCount != "TrueColor");
    state.SetSourceImage(std::move(decoded.Pixels),
                         applySpace ? TSourceConversion::Deferred : TSourceConversion::Now);

    const std::string name = std::filesystem::path(fileName).filename().string();
    // A file named Alpha.bmp leaves the recorded current name and size as they were.
    if (name != "Alpha.bmp") {
        target.Current.Name = name;
        target.Current.Size = FileSizeOf(fileName);
    }

    observer.SourceReplaced(state.ImageWidth(), state.ImageHeight(), state.HasAlpha);
    state.ReconvertPending = true;
    // The conversion rides on the colour count: each distinct colour is converted once. An
    // unknown colour space keeps the current converter.
    if (applySpace) SelectColorSpace(state, target.Settings.ColorSpace);
    BuildUniqueColors(state, applySpace);

    if (applySpace) {
        // More than 256 distinct colours give -1, shown as "TrueColor". For example, 300 colours
        // give "TrueColor" and 17 give "17".
        state.PaletteSize = state.UniqueColorCount > 256 ? -1 : state.UniqueColorCount;
        const std::string text = state.PaletteSize < 0 ? "TrueColor" : std::to_string(state.PaletteSize);
        target.Settings.ColorCount = text;
        observer.ShowColorCount(text);
        BuildEdgeMap(state);
    }
    // Batch mode takes no undo snapshot; the last argument is true when the image has 256 colours
    // or fewer.
    if (!target.BatchMode) observer.SaveUndoState(true, true, state.UniqueColorCount <= 256);

    Quantize(state, target.Settings, observer);

    const auto texts = OpenStatusTexts(state, target.Current);
    for (int32_t i = 0; i < 4; ++i) observer.StatusText(i, texts[static_cast<size_t>(i)]);
    // Each warning carries the file name, e.g. "a.gif: frame 2 … has no area …".
    for (const std::string& w : warnings) observer.OpenWarning(name + ": " + w);
    return true;
}

// Copies packed BGR rows, 3 bytes a pixel with no row padding, from the top down into a 24-bit
// bitmap. A buffer shorter than width×height×3, or a pixel size above 0x7FFFFFFF less 54, is
// refused.
std::vector<uint8_t> EncodeBmp24(const TClipboardBitmap& bitmap) {
    const uint64_t w = static_cast<uint64_t>(std::max(bitmap.Width, 0));
    const uint64_t h = static_cast<uint64_t>(std::max(bitmap.Height, 0));
    if (bitmap.Bgr.size() < w * h * 3 || w * h * 3 > 0x7FFFFFFF - 54) throw FileIoError("Bitmap too large or incomplete");
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(bitmap.Width, bitmap.Height);
    for (uint64_t y = 0; y < h; ++y)
        std::copy_n(bitmap.Bgr.begin() + static_cast<ptrdiff_t>(y * w * 3), w * 3, b.ScanLine(static_cast<int>(y)));
    return EncodeBmp(b);
}

// Returns false for an empty or short bitmap, for any std::exception, and in mask editing when no
// image is loaded or the bitmap is smaller than the image. Otherwise it returns what OpenImage
// returns.
bool PasteClick(TOpenTarget& target, const TClipboardBitmap& bitmap, const std::string& sessionFolder) {
    EngineState& state = target.State;
    if (bitmap.Width <= 0 || bitmap.Height <= 0 ||
        bitmap.Bgr.size() < uint64_t(bitmap.Width) * uint64_t(bitmap.Height) * 3)
        return false;
    try {
        if (target.Observer.MaskEditing()) {
            if (!state.HasImage() || bitmap.Width < state.ImageWidth() || bitmap.Height < state.ImageHeight())
                return false;
            for (int32_t y = 0; y < state.ImageHeight(); ++y)
                for (int32_t x = 0; x < state.ImageWidth(); ++x)
                    state.QualityMask[y][x] = bitmap.Bgr[(size_t(y) * size_t(bitmap.Width) + size_t(x)) * 3];
            target.Observer.MaskPasted();
            return true;
        }
        const std::string path = (std::filesystem::path(sessionFolder) / "Clipboard.bmp").string();
        WriteFileBytes(path, EncodeBmp24(bitmap));
        // File tabs are cleared before the pasted file is opened.
        target.Observer.ClearFileTabs();
        return OpenImage(target, path);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace jx
