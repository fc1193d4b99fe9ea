/*
 * Applies the result of an edit command to an EngineState in fixed stages, announcing each one
 * through EditObserver::CommitStage, and then records it in the undo store. CommitImage runs
 * PutSourceImage, then RebuildImageDependants, then Quantize. After those it sets the undo flags
 * that say what changed and calls SaveStateReported. The mask and palette commits set one flag and
 * save. SaveStateReported turns a failed undo write into an observer warning, so the edit is never
 * rolled back. TakeViewSnapshot and RestoreViewSnapshot copy the working image and the palette
 * fields out and back in.
 */
#include "edit/commit.h"

#include "edit/errors.h"
#include "fileio/open_image.h"
#include "fileio/palette_file.h"
#include "imaging/color_space.h"
#include "imaging/color_tree.h"
#include "imaging/edge_map.h"
#include "imaging/quantize.h"
#include "imaging/remap.h"

namespace jx {

void QuantizeThenRecord(const std::function<void()>& quantize, const std::function<void(bool failed)>& record) {
    try {
        // If quantize() throws, record(true) runs inside the handler and the same exception is
        // rethrown. record(false) runs only after quantize() returns.
        quantize();
    } catch (...) {
        record(true);
        throw;
    }
    record(false);
}

void SaveStateReported(const EngineState& state, TURClass& undo,
                       const std::function<void(const std::string&)>& onWarning) {
    try {
        undo.SaveState(state);
    } catch (const std::exception& e) {
        if (onWarning) onWarning(e.what());
    }
}

void SaveStateReported(const EngineState& state, EditObserver& observer, TURClass& undo) {
    SaveStateReported(state, undo, [&](const std::string& message) { observer.Warning(message); });
}

void PutSourceImage(EngineState& state, TPixelImage image, EditObserver& observer) {
    observer.CommitStage(TCommitStage::CopyIn);
    // Compared against the current mask rather than the old source image, so a mask that already
    // has the new size is kept.
    const bool sameSize =
        image.Width() == state.QualityMask.Width() && image.Height() == state.QualityMask.Height();
    state.SourceImage = std::move(image);
    state.HiddenColors.reset();
    TPixelRec* px = state.SourceImage.Data();
    const int64_t n = state.SourceImage.Count();
    observer.CommitStage(TCommitStage::ClearTransparent);
    // The colour values of transparent pixels are zeroed before conversion, so every A = 0 pixel
    // converts from the same black.
    for (int64_t i = 0; i < n; ++i)
        if (px[i].A == 0) px[i].R = px[i].G = px[i].B = 0;
    observer.CommitStage(TCommitStage::ConvertColors);
    for (int64_t i = 0; i < n; ++i) {
        state.Convert(px[i]);
        // Set after Convert, so a transparent pixel carries zero weight whatever Convert leaves in
        // it.
        if (px[i].A == 0) px[i].Weight = 0;
    }
    // Copied after conversion, so the working image starts as the converted source.
    state.WorkingImage = state.SourceImage;
    if (!sameSize) state.QualityMask.Resize(state.ImageWidth(), state.ImageHeight(), 0);
}

void RebuildImageDependants(EngineState& state, EditObserver& observer) {
    observer.CommitStage(TCommitStage::EdgeMap);
    BuildEdgeMap(state);
    observer.CommitStage(TCommitStage::UniqueColors);
    BuildUniqueColors(state);
    observer.CommitStage(TCommitStage::Status);
    // The status texts of an open, so every command shows the same words.
    const auto texts = OpenStatusTexts(state, TOpenedFile{});
    observer.StatusText(1, texts[1]);
    observer.StatusText(2, texts[2]);
}

void CommitImage(EngineState& state, TPixelImage image, const TQuantizerSettings& settings, EditObserver& observer,
                 TURClass& undo, TCommitOptions options) {
    // Both checks run before any state changes, so a rejected command leaves the engine as it was.
    if (image.Empty()) throw EditError("The command left no image");
    if (options.Mask && (options.Mask->Width() != image.Width() || options.Mask->Height() != image.Height())) throw EditError("The mask does not fit the image");
    // Taken before the image is moved into the state.
    const bool sizeChanged = !image.SameShape(state.SourceImage);
    if (options.HasAlpha) state.HasAlpha = *options.HasAlpha;
    PutSourceImage(state, std::move(image), observer);
    // Replaces the mask that PutSourceImage kept or cleared.
    if (options.Mask) state.QualityMask = std::move(*options.Mask);
    RebuildImageDependants(state, observer);
    if (sizeChanged) observer.ImageResized(state.ImageWidth(), state.ImageHeight());

    observer.CommitStage(TCommitStage::Quantize);
    QuantizeThenRecord([&] { Quantize(state, settings, observer); },
                       [&](bool) {
                           // The failed flag is ignored: the state is saved whether or not
                           // Quantize threw, and QuantizeThenRecord rethrows afterwards.
                           observer.CommitStage(TCommitStage::SaveUndo);
                           undo.ImageChanged = true;
                           // ORed, so a MaskChanged that is already set stays set.
                           undo.MaskChanged = undo.MaskChanged || sizeChanged || options.Mask.has_value();
                           undo.PaletteChanged = state.PaletteSize > 0;
                           SaveStateReported(state, observer, undo);
                       });
}

void CommitMask(EngineState& state, EditObserver& observer, TURClass& undo) {
    undo.MaskChanged = true;
    SaveStateReported(state, observer, undo);
}

void CommitPalette(EngineState& state, EditObserver& observer, TURClass& undo) {
    undo.PaletteChanged = true;
    SaveStateReported(state, observer, undo);
}

void ApplyQuantize(EngineState& state, const TQuantizerSettings& settings, EditObserver& observer, TURClass& undo) {
    if (!state.HasImage()) return;
    // The flag is cleared only after ApplyColorSpace returns, so a throw leaves the reconversion
    // pending.
    if (state.ReconvertPending) {
        ApplyColorSpace(state, settings.ColorSpace);
        state.ReconvertPending = false;
    }
    Quantize(state, settings, observer);
    // With a palette, the save goes through CommitPalette, which also sets PaletteChanged.
    if (state.PaletteSize > 0)
        CommitPalette(state, observer, undo);
    else
        SaveStateReported(state, observer, undo);  // true colour is a step of its own, without a palette
}

void LoadPaletteCommand(EngineState& state, const std::string& fileName, const TQuantizerSettings& settings,
                        EditObserver& observer, TURClass& undo) {
    if (state.Palette.empty()) return;
    LoadPalette(state, fileName);
    SetCustomPaletteFile(state, fileName);
    state.PaletteType = TPaletteType::Custom;
    observer.ShowColorCount(std::to_string(state.PaletteSize));
    // In batch mode or without an image, the palette is loaded and shown, but nothing is remapped
    // or saved.
    if (state.BatchQuantize || !state.HasImage()) return;
    ConvertImage(state, settings, observer);
    if (state.PaletteSize > 0) CommitPalette(state, observer, undo);
}

TViewSnapshot TakeViewSnapshot(const EngineState& state) {
    TViewSnapshot s;
    s.Working = state.WorkingImage;
    s.Palette = state.Palette;
    s.PaletteOrder = state.PaletteOrder;
    s.PaletteSize = state.PaletteSize;
    s.PaletteType = state.PaletteType;
    return s;
}

bool RestoreViewSnapshot(EngineState& state, TViewSnapshot snapshot) {
    // Either failing check returns before any field is touched.
    if (!state.HasImage() || !snapshot.Working.SameShape(state.SourceImage)) return false;
    state.WorkingImage = std::move(snapshot.Working);
    state.Palette = std::move(snapshot.Palette);
    state.PaletteOrder = std::move(snapshot.PaletteOrder);
    state.PaletteSize = snapshot.PaletteSize;
    state.PaletteType = snapshot.PaletteType;
    return true;
}

}  // namespace jx
