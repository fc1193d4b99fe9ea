/*
 * Gives the image-editing tool dialogs a shared base built on the host callbacks. It takes the
 * main window's lock on show and gives it back on close or destruction. At the first show it
 * snapshots the view when the dialog previews in WorkingImage. Commit drops that snapshot and
 * passes the result to the host. RestoreView puts the snapshot back, or re-quantizes when
 * restoring fails.
 */
#include "gui/tool_dialog.h"

#include <QShowEvent>

namespace jx {

TToolDialog::TToolDialog(TJXMainForm* owner, const QString& caption, EngineState& state, TToolHost host, bool locks)
    : TPointerform(owner, caption, kFades), state_(state), host_(std::move(host)), locks_(locks) {}

TToolDialog::~TToolDialog() {
    if (locked_ && host_.Unlock) host_.Unlock();
}

void TToolDialog::showEvent(QShowEvent* e) {
    if (locks_ && !locked_) {
        locked_ = true;
        if (host_.Lock) host_.Lock();
    }
    // A snapshot is taken only once per opening; Commit and FormClose clear it.
    if (!opened_ && PreviewsInWorkingImage() && state_.HasImage()) opened_ = TakeViewSnapshot(state_);
    TPointerform::showEvent(e);
}

void TToolDialog::FormClose() {
    ToolClose();
    opened_.reset();
    if (locked_) {
        locked_ = false;
        if (host_.Unlock) host_.Unlock();
    }
}

void TToolDialog::Commit(TToolCommit c) {
    opened_.reset();
    if (host_.Commit) host_.Commit(std::move(c));
}

void TToolDialog::Requantize() {
    if (host_.Requantize) host_.Requantize();
}

void TToolDialog::RestoreView() {
    std::optional<TViewSnapshot> opened = std::move(opened_);
    opened_.reset();
    if (opened && RestoreViewSnapshot(state_, std::move(*opened))) {
        Refresh();
        return;
    }
    // With no snapshot, or a refused one, WorkingImage is rebuilt from the source instead.
    Requantize();
}

void TToolDialog::Refresh() {
    if (host_.Refresh) host_.Refresh();
}

QImage ToQImage(const TPixelImage& image) {
    QImage out(image.Width(), image.Height(), QImage::Format_ARGB32);
    for (int32_t y = 0; y < image.Height(); ++y) {
        const TPixelRec* in = image[y];
        // Each row is written straight into the QImage scan line, one QRgb per pixel.
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int32_t x = 0; x < image.Width(); ++x) line[x] = qRgba(in[x].R, in[x].G, in[x].B, in[x].A);
    }
    return out;
}

}  // namespace jx
