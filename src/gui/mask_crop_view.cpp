/*
 * Mask painting and cropping on the main window's image view. It is a child object of the window
 * that owns the brush-strength panel and the brush menu, and it drives the tool bar's mask, brush,
 * eraser and crop buttons, which it finds by object name. The view passes its mouse events here
 * first; MouseDown, MouseMove and MouseUp return false when neither mode is on, so the view
 * handles them itself. Both modes draw onto the view bitmap from viewCopy_, an RGB32 copy of the
 * rendered bitmap: mask mode blends the quality mask over it, and crop mode shows the picture
 * dimmed (dimCopy_) with the selection at full brightness. Rendered retakes these copies after a
 * render, and leaving a mode drops them and renders again.
 */
#include "gui/mask_crop_view.h"
#include "gui/glyphs.h"

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <cstring>

#include "gui/image_view.h"
#include "gui/main_form.h"
#include "gui/slider.h"

namespace jx {

// The brush panel is a hidden child of the window; BrushClick places it under the brush button.
// The slider and the text box update each other.
TMaskCropView::TMaskCropView(TJXMainForm& form) : QObject(&form), form_(form) {
    brushPanel_ = new QFrame(&form);
    brushPanel_->setObjectName("BrushPanel");
    static_cast<QFrame*>(brushPanel_)->setFrameShape(QFrame::Panel);
    brushPanel_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(brushPanel_);
    row->setContentsMargins(4, 4, 4, 4);
    brushStrengthBar_ = MakeSlider(0, 255, kDefaultBrushStrength);
    brushStrengthBar_->setObjectName("BrushStrengthBar");
    brushStrengthBar_->setMinimumWidth(140);
    brushStrengthEdit_ = new QLineEdit(QString::number(kDefaultBrushStrength));
    brushStrengthEdit_->setObjectName("BrushStrengthEdit");
    brushStrengthEdit_->setMaxLength(8);
    brushStrengthEdit_->setFixedWidth(44);
    row->addWidget(brushStrengthBar_);
    row->addWidget(brushStrengthEdit_);
    brushPanel_->adjustSize();
    brushPanel_->hide();
    connect(brushStrengthBar_, &QSlider::valueChanged, this, [this](int v) { brushStrengthEdit_->setText(QString::number(v)); });
    // StrengthText filters what was typed, and the box is rewritten only when the filter changed
    // it. An empty result leaves the slider where it was.
    connect(brushStrengthEdit_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString t = QString::fromStdString(StrengthText(typed.toStdString()));
        if (t != typed) brushStrengthEdit_->setText(t);
        if (t.isEmpty()) return;
        // Without the blocker, setValue would emit valueChanged, and the lambda above would
        // overwrite the box with the slider's number.
        const QSignalBlocker block(brushStrengthBar_);  // the box keeps what was typed ("032")
        brushStrengthBar_->setValue(t.toInt());
    });

    brushMenu_ = new QMenu(&form);
    brushMenu_->setObjectName("BrushMenu");
    auto* group = new QActionGroup(brushMenu_);
    // There is one checkable action per brush image from kFirstBrushImage to kLastBrushImage, and
    // the action group keeps only one of them checked.
    for (int image = kFirstBrushImage; image <= kLastBrushImage; ++image) {
        QAction* a = brushMenu_->addAction(Glyph(image), BrushCaption(image));
        a->setCheckable(true);
        a->setChecked(image == brushImage_);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, image] {
            brushImage_ = image;
            if (QAction* brush = Button("BrushButton")) brush->setIcon(Glyph(image));  // the button shows its brush
            // The cursor is rebuilt only while it is in use, that is, in mask mode with the
            // pointer over the view.
            if (maskMode_ && mouseOver_) MakeBrushCursor();
        });
    }
    // With MenuButtonPopup, a click on the button runs its own action, and the arrow beside it
    // opens the brush menu.
    if (QAction* brush = Button("BrushButton")) {
        brush->setMenu(brushMenu_);
        brush->setIcon(Glyph(brushImage_));
        if (auto* b = qobject_cast<QToolButton*>(form_.MainToolBar()->widgetForAction(brush)))
            b->setPopupMode(QToolButton::MenuButtonPopup);
    }
}

// Searches the tool bar's descendants by objectName. The result is null when no action has that
// name.
QAction* TMaskCropView::Button(const char* name) const { return form_.MainToolBar()->findChild<QAction*>(name); }

bool TMaskCropView::CropDown() const {
    QAction* crop = Button("CropButton");
    return crop && crop->isChecked();
}

// While a rubber band is being dragged, the band is normalized, so a drag up and to the left still
// gives a positive width.
TCropRect TMaskCropView::Selection() const { return selection_.RubberBand() ? Normalized(selection_.Band()) : selection_.Rect(); }

int TMaskCropView::Strength() const { return brushStrengthBar_->value(); }

bool TMaskCropView::Eraser() const {
    QAction* eraser = Button("EraserButton");
    return eraser && eraser->isChecked();
}

QPoint TMaskCropView::ImagePoint(const QMouseEvent* e) const { return form_.ImageView()->ImagePoint(e->position().toPoint()); }

// Runs after the button has toggled. Turning mask mode on is refused while crop is down or no
// image is loaded, and the button is unchecked again.
void TMaskCropView::EditMaskClick() {
    QAction* button = Button("EditMaskButton");
    const bool down = button->isChecked();
    if (down && (CropDown() || !form_.State().HasImage())) {
        button->setChecked(false);
        return;
    }
    if (!down) {
        LeaveMask();
        return;
    }
    maskMode_ = true;
    form_.RenderImageView();  // takes the view copy and draws the overlay
    if (mouseOver_) MakeBrushCursor();
}

// Choosing the brush turns the eraser off. A second click hides the panel. The panel is placed
// just under the button's widget, in window coordinates, or at (0,0) when the action has no
// widget.
void TMaskCropView::BrushClick() {
    if (QAction* eraser = Button("EraserButton")) eraser->setChecked(false);
    if (brushPanel_->isVisible()) {
        brushPanel_->hide();
        return;
    }
    QWidget* b = form_.MainToolBar()->widgetForAction(Button("BrushButton"));
    const QPoint at = b ? b->mapTo(&form_, QPoint(0, b->height())) : QPoint(0, 0);
    brushPanel_->move(at);
    brushPanel_->raise();
    brushPanel_->show();
}

void TMaskCropView::ClearMaskClick() {
    // The overlay is redrawn over the whole image only when the command reports a change and mask
    // mode is on. Guard turns a thrown error into a message.
    form_.Guard([&] {
        if (!ClearMaskCommand(form_.State(), form_.Reports(), form_.UndoStore())) return;
        if (maskMode_) DrawMaskOverlay({0, 0, form_.State().ImageWidth(), form_.State().ImageHeight()});
    });
}

// Crop cannot start in mask mode or without an image. Arm leaves the selection waiting for its
// first press, and CropImage treats that state as nothing drawn.
void TMaskCropView::CropClick() {
    QAction* button = Button("CropButton");
    if (!button->isChecked()) {
        LeaveCrop();
        return;
    }
    if (!form_.State().HasImage() || maskMode_) {
        button->setChecked(false);
        return;
    }
    selection_.Arm();
}

void TMaskCropView::AutoCropClick() {
    // A stroke still open is ended first, so it is committed before the crop changes the picture.
    EndStroke();
    const TQuantizerSettings settings = form_.Settings();
    form_.Guard([&] {
        if (!AutoCropCommand(form_.State(), settings, form_.Reports(), form_.UndoStore())) return;
        // The crop selection refers to the old size, so crop mode ends.
        if (CropDown()) LeaveCrop();
        form_.ImageView()->ZoomActual();
    });
}

// The selection is clamped to the picture before the check. For example, 90..120 on a picture 100
// wide becomes 90..100, which is 10 wide. An armed selection, or one empty after clamping, gets a
// message instead.
void TMaskCropView::CropImage() {
    if (!CropDown()) return;
    const EngineState& s = form_.State();
    const TCropRect r = ClampedToImage(selection_.Rect(), s.ImageWidth(), s.ImageHeight());
    if (selection_.Armed() || r.Width() <= 0 || r.Height() <= 0) {
        form_.ShowMessage("Draw a rectangle on the image first: there is nothing to crop.");
        return;
    }
    form_.ImageView()->unsetCursor();
    Button("CropButton")->setChecked(false);
    // The copies belong to the uncropped view. Dropping them before the command and the render
    // keeps Rendered and the draw routines from using them.
    viewCopy_ = dimCopy_ = QImage();
    const TQuantizerSettings settings = form_.Settings();
    form_.Guard([&] { jx::CropImage(form_.State(), r, settings, form_.Reports(), form_.UndoStore()); });
    form_.ImageView()->ZoomActual();
    form_.RenderImageView();
}

// Each mode is left only if it is on. The button is unchecked first, so later CropDown checks see
// crop as off.
void TMaskCropView::Escape() {
    if (CropDown()) {
        Button("CropButton")->setChecked(false);
        LeaveCrop();
    }
    if (maskMode_) {
        Button("EditMaskButton")->setChecked(false);
        LeaveMask();
    }
}

// Unlike LeaveMask and LeaveCrop, this cancels an open stroke instead of ending it, and it neither
// renders nor repaints.
void TMaskCropView::LeaveModes() {
    stroke_.Cancel();
    maskMode_ = false;
    footprint_ = false;
    if (QAction* b = Button("EditMaskButton")) b->setChecked(false);
    if (QAction* b = Button("CropButton")) b->setChecked(false);
    selection_ = TCropSelection{};
    viewCopy_ = dimCopy_ = QImage();
    form_.ImageView()->unsetCursor();
}

void TMaskCropView::EndStroke() {
    if (!stroke_.Active()) return;
    form_.Guard([&] { stroke_.End(form_.State(), form_.Reports(), form_.UndoStore()); });
}

// dimCopy_ is kept. The render that follows sees maskMode_ false in Rendered, so it draws no
// overlay.
void TMaskCropView::LeaveMask() {
    EndStroke();
    maskMode_ = false;
    footprint_ = false;
    form_.ImageView()->unsetCursor();
    viewCopy_ = QImage();
    form_.RenderImageView();
}

void TMaskCropView::LeaveCrop() {
    selection_ = TCropSelection{};
    viewCopy_ = dimCopy_ = QImage();
    form_.ImageView()->unsetCursor();
    form_.RenderImageView();
}

// --- mask mode --------------------------------------------------------------------------------

void TMaskCropView::MakeBrushCursor() {
    // Each brush-table cell becomes a scale×scale block through y / scale and x / scale. For
    // example, at shift 2 the scale is 4 and the cursor side is 4·kBrushSide. Above kMaxCursorSide
    // a cross cursor is used, and Paint draws the footprint instead. The union with the old
    // rectangle erases a footprint left from before.
    const int scale = 1 << form_.ImageView()->ZoomShift();
    const int side = kBrushSide * scale;
    QRect old = FootprintRect();
    footprint_ = side > kMaxCursorSide;
    if (footprint_) {
        form_.ImageView()->setCursor(Qt::CrossCursor);
    } else {
        const TBrushTable& t = BrushTable(brushImage_);
        QImage img(side, side, QImage::Format_ARGB32);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                img.setPixel(x, y, qRgba(255, 255, 255, BrushCursorAlpha(t[size_t(y / scale)][size_t(x / scale)])));
        form_.ImageView()->setCursor(QCursor(QPixmap::fromImage(img), side / 2, side / 2));
    }
    form_.ImageView()->update(old.united(FootprintRect()));
}

// The rectangle is empty unless the footprint is in use, mask mode is on and the pointer is over
// the view. It is kBrushSide cells wide, centred on the pointer's image pixel and scaled to view
// pixels.
QRect TMaskCropView::FootprintRect() const {
    if (!footprint_ || !maskMode_ || !mouseOver_) return {};
    const int cell = 1 << form_.ImageView()->ZoomShift();
    return QRect((mousePoint_.x() - kBrushHalf) * cell, (mousePoint_.y() - kBrushHalf) * cell, kBrushSide * cell,
                 kBrushSide * cell);
}

// Nothing is drawn unless the copy matches the view and both are the mask's size in RGB32, because
// the overlay reads and writes 32-bit pixels with a row stride of bytesPerLine / 4.
void TMaskCropView::DrawMaskOverlay(TMaskArea area) {
    QImage& view = form_.ImageView()->Bitmap();
    const EngineState& s = form_.State();
    if (viewCopy_.isNull() || viewCopy_.size() != view.size() || view.width() != s.QualityMask.Width() ||
        view.height() != s.QualityMask.Height() || view.format() != QImage::Format_RGB32)
        return;
    jx::DrawMaskOverlay(reinterpret_cast<const uint32_t*>(viewCopy_.constBits()), reinterpret_cast<uint32_t*>(view.bits()),
                        view.bytesPerLine() / 4, s.QualityMask, area);
    RepaintImagePixels(area);
}

// The area is in image pixels with right and bottom exclusive. For example, Left 2, Right 5 at
// shift 2 repaints x 8, width 12.
void TMaskCropView::RepaintImagePixels(TMaskArea area) {
    const int s = form_.ImageView()->ZoomShift();
    form_.ImageView()->update(QRect(area.Left << s, area.Top << s, (area.Right - area.Left) << s, (area.Bottom - area.Top) << s));
}

// With a mask, the whole overlay is redrawn. Without one, mask mode is left and its button is
// unchecked.
void TMaskCropView::MaskRestored(bool hasMask) {
    if (!maskMode_) return;
    if (hasMask) {
        DrawMaskOverlay({0, 0, form_.State().ImageWidth(), form_.State().ImageHeight()});
        return;
    }
    Button("EditMaskButton")->setChecked(false);
    LeaveMask();
}

void TMaskCropView::MaskPasted() {
    if (maskMode_) DrawMaskOverlay({0, 0, form_.State().ImageWidth(), form_.State().ImageHeight()});
}

// The result is a grey image with the mask byte in all three channels. scanLine is used because
// RGB888 rows may be padded.
QImage TMaskCropView::MaskBitmap() const {
    const TByteImage& m = form_.State().QualityMask;
    QImage img(m.Width(), m.Height(), QImage::Format_RGB888);
    for (int32_t y = 0; y < m.Height(); ++y) {
        uchar* row = img.scanLine(y);
        for (int32_t x = 0; x < m.Width(); ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = m[y][x];
    }
    return img;
}

// --- crop mode --------------------------------------------------------------------------------

void TMaskCropView::TakeCropCopy() {
    // Shifting the whole pixel right by one halves each channel but lets bits slip into the
    // channel below; the mask 0x7F7F7F drops them, and alpha is forced opaque. For example,
    // 0xFFC86432 becomes 0xFF643219.
    viewCopy_ = form_.ImageView()->Bitmap().convertToFormat(QImage::Format_RGB32);
    dimCopy_ = viewCopy_;
    for (int y = 0; y < dimCopy_.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dimCopy_.scanLine(y));
        for (int x = 0; x < dimCopy_.width(); ++x) row[x] = 0xFF000000u | ((row[x] >> 1) & 0x7F7F7Fu);
    }
    form_.ImageView()->Bitmap() = dimCopy_;
}

// Copies 4 bytes per pixel, clamped to the bitmap. The repaint spans both rectangles, widened by
// one pixel at left and top and two at right and bottom, so the outline drawn by Paint is covered.
void TMaskCropView::DrawCropSelection(const TCropRect& old, const TCropRect& now) {
    QImage& view = form_.ImageView()->Bitmap();
    if (dimCopy_.isNull() || dimCopy_.size() != view.size()) return;
    auto copy = [&](const QImage& from, TCropRect r) {
        r = ClampedToImage(r, view.width(), view.height());
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::memcpy(view.scanLine(y) + 4 * r.Left, from.constScanLine(y) + 4 * r.Left, size_t(r.Width()) * 4);
    };
    // The old rectangle with its outline row and column, then the new one at full brightness.
    copy(dimCopy_, {old.Left, old.Top, old.Right + 1, old.Bottom + 1});
    copy(viewCopy_, now);
    const int cell = 1 << form_.ImageView()->ZoomShift();
    const TCropRect u{std::min(old.Left, now.Left) - 1, std::min(old.Top, now.Top) - 1, std::max(old.Right, now.Right) + 2,
                      std::max(old.Bottom, now.Bottom) + 2};
    form_.ImageView()->update(QRect(u.Left * cell, u.Top * cell, u.Width() * cell, u.Height() * cell));
}

// Corners get diagonal resize cursors, edges straight ones, and the inside a move cursor. None
// restores the view's own cursor.
void TMaskCropView::SetCropCursor(TCropPart part) {
    switch (part) {
        case TCropPart::TopLeft:
        case TCropPart::BottomRight: form_.ImageView()->setCursor(Qt::SizeFDiagCursor); break;
        case TCropPart::TopRight:
        case TCropPart::BottomLeft: form_.ImageView()->setCursor(Qt::SizeBDiagCursor); break;
        case TCropPart::LeftEdge:
        case TCropPart::RightEdge: form_.ImageView()->setCursor(Qt::SizeHorCursor); break;
        case TCropPart::TopEdge:
        case TCropPart::BottomEdge: form_.ImageView()->setCursor(Qt::SizeVerCursor); break;
        case TCropPart::Inside: form_.ImageView()->setCursor(Qt::SizeAllCursor); break;
        case TCropPart::None: form_.ImageView()->unsetCursor(); break;
    }
}

// --- events -----------------------------------------------------------------------------------

bool TMaskCropView::MouseDown(QMouseEvent* e) {
    // Other buttons are swallowed while a mode is on. The scroll area takes focus away from the
    // panel's controls.
    if (!maskMode_ && !CropDown()) return false;
    if (e->button() != Qt::LeftButton) return true;
    form_.ImageScroll()->setFocus();
    const QPoint p = ImagePoint(e);
    EngineState& s = form_.State();
    if (maskMode_) {
        // Begin returns the area the first dab changed, and only that area is redrawn.
        DrawMaskOverlay(stroke_.Begin(s, p.x(), p.y(), brushImage_, Strength(), Eraser()));
        form_.ImageView()->Magnifier().DrawZoom(p.x(), p.y());
        return true;
    }
    // The whole view is repainted only when the press starts a rubber band, which Paint draws.
    if (selection_.Press(p.x(), p.y(), s.ImageWidth(), s.ImageHeight()) && selection_.RubberBand()) form_.ImageView()->update();
    return true;
}

// FootprintRect is read before mousePoint_ changes, so the union covers both the old and the new
// footprint.
bool TMaskCropView::MouseMove(QMouseEvent* e) {
    if (!maskMode_ && !CropDown()) return false;
    const QPoint p = ImagePoint(e);
    EngineState& s = form_.State();
    if (maskMode_) {
        const QRect old = FootprintRect();
        mousePoint_ = p;
        if (footprint_) form_.ImageView()->update(old.united(FootprintRect()));
        if (stroke_.Active()) DrawMaskOverlay(stroke_.Move(s, p.x(), p.y()));
        return true;
    }
    // A rubber band repaints the whole view. Moving or resizing a drawn rectangle redraws only the
    // changed pixels from the copies. With nothing dragged and a rectangle present, the cursor
    // follows the part under the pointer.
    if (selection_.Dragging()) {
        const TCropRect old = selection_.Rect();
        selection_.Move(p.x(), p.y(), s.ImageWidth(), s.ImageHeight());
        if (selection_.RubberBand())
            form_.ImageView()->update();
        else
            DrawCropSelection(old, selection_.Rect());
    } else if (!selection_.Armed()) {
        SetCropCursor(selection_.Hover(p.x(), p.y()));
    }
    return true;
}

bool TMaskCropView::MouseUp(QMouseEvent* e) {
    if (!maskMode_ && !CropDown()) return false;
    if (e->button() != Qt::LeftButton) return true;
    if (maskMode_) {
        EndStroke();
        return true;
    }
    // On release the dimmed copy is taken. Passing r as both old and new restores it dimmed, then
    // brightens it.
    if (selection_.Release()) {
        TakeCropCopy();
        const TCropRect r = selection_.Rect();
        DrawCropSelection(r, r);
        form_.ImageView()->update();
    }
    return true;
}

// Entering the view hides the brush panel.
void TMaskCropView::MouseEnter() {
    mouseOver_ = true;
    brushPanel_->hide();
    if (maskMode_) MakeBrushCursor();
}

// The old footprint is read before mouseOver_ clears, because FootprintRect is empty once it is
// false.
void TMaskCropView::MouseLeave() {
    const QRect old = FootprintRect();
    mouseOver_ = false;
    if (maskMode_ || CropDown()) form_.ImageView()->unsetCursor();
    if (!old.isEmpty()) form_.ImageView()->update(old);
}

// In mask mode the render is converted to RGB32 and becomes both the copy and the bitmap, so
// DrawMaskOverlay's format check passes. In crop mode the dimmed copy is retaken only when a
// rectangle exists.
void TMaskCropView::Rendered() {
    if (form_.ImageView()->Bitmap().isNull()) return;
    if (maskMode_) {
        viewCopy_ = form_.ImageView()->Bitmap().convertToFormat(QImage::Format_RGB32);
        form_.ImageView()->Bitmap() = viewCopy_;
        DrawMaskOverlay({0, 0, form_.State().ImageWidth(), form_.State().ImageHeight()});
    } else if (CropDown() && !selection_.Armed()) {
        TakeCropCopy();
        const TCropRect r = selection_.Rect();
        DrawCropSelection(r, r);
    }
}

void TMaskCropView::ZoomChanged() {
    if (maskMode_) MakeBrushCursor();
}

void TMaskCropView::ImageResized() {
    // A selection drawn on the old picture means nothing on the new one.
    if (CropDown()) {
        Button("CropButton")->setChecked(false);
        selection_ = TCropSelection{};
        viewCopy_ = dimCopy_ = QImage();
        form_.ImageView()->unsetCursor();
    }
    // The cursor's size depends on the picture.
    if (maskMode_) MakeBrushCursor();
}

// The XOR dotted outline shows on any background; the composition mode is reset afterwards for
// later painting. max(1, …) keeps a zero-width selection visible as a line. Footprint cells with
// zero alpha are skipped.
void TMaskCropView::Paint(QPainter& p) {
    const int s = form_.ImageView()->ZoomShift();
    if (CropDown()) {
        const bool band = selection_.RubberBand();
        if (band || !selection_.Armed()) {
            const TCropRect r = band ? Normalized(selection_.Band()) : selection_.Rect();
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.setPen(QPen(Qt::white, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(r.Left << s, r.Top << s, std::max(1, r.Width() << s), std::max(1, r.Height() << s)));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
    if (footprint_ && maskMode_ && mouseOver_) {
        const TBrushTable& t = BrushTable(brushImage_);
        const int cell = 1 << s;
        for (int i = 0; i < kBrushSide; ++i)
            for (int j = 0; j < kBrushSide; ++j) {
                const uint8_t a = BrushCursorAlpha(t[size_t(i)][size_t(j)]);
                if (a == 0) continue;
                p.fillRect(QRect((mousePoint_.x() + j - kBrushHalf) * cell, (mousePoint_.y() + i - kBrushHalf) * cell, cell, cell),
                           QColor(255, 255, 255, a));
            }
    }
}

}  // namespace jx
