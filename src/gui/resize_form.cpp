/*
 * Runs the "Image size" and "Canvas size" dialogs over a copy of the source image made at each
 * show. Size edits go through a TSizeLinker that keeps the four boxes consistent. In canvas mode
 * each change redraws the preview at once; in image mode it only marks a resample as pending. A
 * 500 ms timer runs that resample after a quiet interval. OK runs any pending resample, commits
 * the preview with a fresh empty mask through the host, and closes.
 */
#include "gui/resize_form.h"
#include "gui/glyphs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "gui/slider.h"
#include "imaging/alpha_convert.h"
#include "imaging/resample.h"

namespace jx {

// Buttons are numbered 1..9 row by row, so column is (n-1)%3 and row is (n-1)/3. With selected 5
// (column 1, row 1) and button 6 (column 2, row 1), dx = 1 and dy = 0, giving kByDirection[1][2] =
// 56. Button 1 gives dx = dy = -1 and 59. The selected button itself gets 0, and so does any
// button two steps away: selected 1 with button 3 has dx = 2.
int AnchorGlyph(int selected, int button) {
    const int dx = (button - 1) % 3 - (selected - 1) % 3, dy = (button - 1) / 3 - (selected - 1) / 3;
    if ((dx == 0 && dy == 0) || std::abs(dx) > 1 || std::abs(dy) > 1) return 0;
    // Right, up-right, up, up-left, left, down-left, down, down-right.
    static const int kByDirection[3][3] = {{59, 58, 57}, {60, 0, 56}, {61, 62, 63}};  // [dy + 1][dx + 1]
    return kByDirection[dy + 1][dx + 1];
}

namespace {

// The lower bound of 0 lets a 0 reach the linker, which refuses it and restores the last good
// value.
QSpinBox* SizeBox(int hi) {
    auto* s = new QSpinBox;
    s->setRange(0, hi);
    return s;
}

// The "Less" button is not handed back; it starts checked, so *more reads false until the user
// picks it. The two radios share the group box as their parent, which makes them auto-exclusive.
QGroupBox* SharpGroup(const QString& caption, QRadioButton** more, QSlider** amount) {
    auto* g = new QGroupBox(caption);
    auto* l = new QVBoxLayout(g);
    auto* row = new QHBoxLayout;
    auto* less = new QRadioButton("Less");
    *more = new QRadioButton("More");
    less->setChecked(true);
    row->addWidget(less);
    row->addWidget(*more);
    l->addLayout(row);
    *amount = MakeSlider(0, 255, 0);
    l->addWidget(*amount);
    return g;
}

}  // namespace

TResizeForm::TResizeForm(TJXMainForm* owner, EngineState& state, TToolHost host)
    : TToolDialog(owner, "ResizeForm", state, std::move(host), true) {
    setObjectName("ResizeForm");
    auto* layout = new QVBoxLayout(this);
    DimensionsGroup = new QGroupBox("Dimensions");
    auto* grid = new QGridLayout(DimensionsGroup);
    // Pixel sizes go up to 32767 and percentages up to 1000.
    WidthBox = SizeBox(32767);
    HeightBox = SizeBox(32767);
    WidthPercentBox = SizeBox(1000);
    HeightPercentBox = SizeBox(1000);
    grid->addWidget(new QLabel("Width:"), 0, 0);
    grid->addWidget(WidthBox, 0, 1);
    grid->addWidget(new QLabel("pixels"), 0, 2);
    grid->addWidget(WidthPercentBox, 0, 3);
    grid->addWidget(new QLabel("%"), 0, 4);
    grid->addWidget(new QLabel("Height:"), 1, 0);
    grid->addWidget(HeightBox, 1, 1);
    grid->addWidget(new QLabel("pixels"), 1, 2);
    grid->addWidget(HeightPercentBox, 1, 3);
    grid->addWidget(new QLabel("%"), 1, 4);
    PropSize = new QCheckBox("Constrain proportions");
    PropSize->setChecked(true);
    grid->addWidget(PropSize, 2, 0, 1, 5);
    layout->addWidget(DimensionsGroup);

    FastSizeBar = new QToolBar;
    // Tags 1..4 become the "1:1" .. "1:4" buttons and go straight to FastSize.
    for (int tag = 1; tag <= 4; ++tag)
        FastSizeBar->addAction(QString("1:%1").arg(tag), this, [this, tag] { FastSize(tag); });
    layout->addWidget(FastSizeBar);

    auto* method = new QHBoxLayout;
    MethodLabel = new QLabel("Resampling method:");
    MethodBox = new QComboBox;
    for (int f = 0; f < kResampleFilterCount; ++f) MethodBox->addItem(ResampleFilterName(f));
    MethodBox->setCurrentIndex(14);
    method->addWidget(MethodLabel);
    method->addWidget(MethodBox);
    layout->addLayout(method);
    SharpIn = SharpGroup("Sharpen (In)", &SharpInMore, &SharpInAmount);
    SharpOut = SharpGroup("Sharpen (Out)", &SharpOutMore, &SharpOutAmount);
    auto* sharp = new QHBoxLayout;
    sharp->addWidget(SharpIn);
    sharp->addWidget(SharpOut);
    layout->addLayout(sharp);

    Anchor = new QGroupBox("Anchor");
    auto* ag = new QGridLayout(Anchor);
    // The 3x3 grid numbers anchors i + 1 in the same row-major order that AnchorGlyph assumes.
    for (int i = 0; i < 9; ++i) {
        auto* b = new QToolButton;
        b->setCheckable(true);
        b->setFixedSize(24, 24);
        AnchorButtons[static_cast<size_t>(i)] = b;
        ag->addWidget(b, i / 3, i % 3);
        connect(b, &QToolButton::clicked, this, [this, i] { AnchorClick(i + 1); });
    }
    // Index 4 is anchor 5, the centre, which matches the default of anchor_.
    AnchorButtons[4]->setChecked(true);
    layout->addWidget(Anchor);
    OkButton = new QPushButton("OK");
    layout->addWidget(OkButton);

    ResampleTimer = new QTimer(this);
    ResampleTimer->setInterval(500);
    connect(ResampleTimer, &QTimer::timeout, this, &TResizeForm::ResampleTick);
    // Tag n drives edits[n - 1], in the same order that EditChange uses. The syncing_ check drops
    // the valueChanged signals that ShowValues itself causes.
    const std::array<QSpinBox*, 4> edits{WidthBox, HeightBox, WidthPercentBox, HeightPercentBox};
    for (int tag = 1; tag <= 4; ++tag)
        connect(edits[static_cast<size_t>(tag - 1)], &QSpinBox::valueChanged, this, [this, tag](int) {
            if (!syncing_) EditChange(tag);
        });
    connect(PropSize, &QCheckBox::clicked, this, &TResizeForm::PropSizeClick);
    connect(MethodBox, &QComboBox::currentIndexChanged, this, [this](int) { ResampleOptionsChange(); });
    for (QSlider* s : {SharpInAmount, SharpOutAmount})
        connect(s, &QSlider::valueChanged, this, [this](int) { ResampleOptionsChange(); });
    for (QRadioButton* r : {SharpInMore, SharpOutMore})
        connect(r, &QRadioButton::toggled, this, [this](bool) { ResampleOptionsChange(); });
    connect(OkButton, &QPushButton::clicked, this, &TResizeForm::OkClick);
}

// Every show starts over from the current image. linker_ is dropped first, so with no image every
// handler that tests linker_ does nothing.
void TResizeForm::showEvent(QShowEvent* e) {
    TToolDialog::showEvent(e);
    pending_ = false;
    subpixel_ = 0;
    editCounter_ = 0;
    linker_.reset();
    if (!state_.HasImage()) return;
    linker_ = std::make_unique<TSizeLinker>(state_.ImageWidth(), state_.ImageHeight());
    syncing_ = true;
    // Constrained proportions start on for image resize and off for canvas resize.
    PropSize->setChecked(CanvasMode == 0);
    syncing_ = false;
    linker_->Constrained = PropSize->isChecked();
    ShowValues();
    resizeSource_ = state_.SourceImage;  // its A = 0 pixels are cleared already
    if (CanvasMode == 0) BleedTransparentColors(resizeSource_);
    previewHasAlpha_ = state_.HasAlpha;
    const bool canvas = CanvasMode != 0;
    MethodLabel->setVisible(!canvas);
    MethodBox->setVisible(!canvas);
    SharpIn->setVisible(!canvas);
    SharpOut->setVisible(!canvas);
    Anchor->setVisible(canvas);
    FastSizeBar->setVisible(!canvas);
    setWindowTitle(canvas ? "Canvas size" : "Image size");
    // The preview starts as the prepared source, so OK with no size change commits the source
    // unscaled.
    preview_ = resizeSource_;
    // Canvas mode draws its first preview straight away at the stored anchor, which also sets the
    // arrow icons.
    if (canvas) AnchorClick(anchor_);
    ResampleTimer->start();
}

// The flag is held across all four setValue calls so none of them re-enters EditChange.
void TResizeForm::ShowValues() {
    if (!linker_) return;
    syncing_ = true;
    const TSizeValues& v = linker_->Values();
    WidthBox->setValue(v.Width);
    HeightBox->setValue(v.Height);
    WidthPercentBox->setValue(v.WidthPercent);
    HeightPercentBox->setValue(v.HeightPercent);
    syncing_ = false;
}

void TResizeForm::EditChange(int tag) {
    if (!linker_ || tag < 1 || tag > 4) return;
    static constexpr TSizeField kFields[4] = {TSizeField::Width, TSizeField::Height, TSizeField::WidthPercent,
                                               TSizeField::HeightPercent};
    const std::array<QSpinBox*, 4> edits{WidthBox, HeightBox, WidthPercentBox, HeightPercentBox};
    // A refused value (0) puts the last good one back.
    linker_->Edit(kFields[tag - 1], edits[static_cast<size_t>(tag - 1)]->value());
    // SizeChanged redisplays the values the linker settled on, which may differ from what was
    // typed.
    SizeChanged();
}

// A new size shows at once on the canvas; a resample waits for the next preview or OK.
void TResizeForm::SizeChanged() {
    ShowValues();
    if (CanvasMode != 0)
        PlaceOnCanvas();
    else
        pending_ = true;
    ++editCounter_;
}

void TResizeForm::FastSize(int tag) {
    if (!linker_) return;
    linker_->FastSize(tag);
    SizeChanged();
}

// Switching the constraint on re-applies the 1:1 preset through FastSize, which also redraws the
// values and the preview.
void TResizeForm::PropSizeClick(bool checked) {
    if (!linker_) return;
    linker_->Constrained = checked;
    if (checked) FastSize(1);
}

void TResizeForm::ResampleOptionsChange() {
    // Option changes resample at once, without waiting for the timer, and only in image mode while
    // the dialog is shown.
    if (linker_ && isVisible() && CanvasMode == 0) Resample();
}

// The nine buttons are made exclusive here by hand. Each neighbour of the anchor gets the arrow
// that AnchorGlyph chooses, and the other buttons lose their icons.
void TResizeForm::AnchorClick(int anchor) {
    anchor_ = anchor;
    for (int i = 0; i < 9; ++i) {
        QToolButton* b = AnchorButtons[static_cast<size_t>(i)];
        b->setChecked(i + 1 == anchor);
        const int glyph = AnchorGlyph(anchor, i + 1);
        b->setIcon(glyph ? Glyph(glyph) : QIcon());
    }
    if (CanvasMode != 0) PlaceOnCanvas();
}

TResizeOptions TResizeForm::Options() const {
    TResizeOptions o;
    o.Filter = MethodBox->currentIndex();
    o.SharpenInMore = SharpInMore->isChecked();
    o.SharpenInAmount = SharpInAmount->value();
    o.SharpenOutMore = SharpOutMore->isChecked();
    o.SharpenOutAmount = SharpOutAmount->value();
    o.SubpixelAmount = subpixel_;
    o.HasAlpha = state_.HasAlpha;
    return o;
}

void TResizeForm::Resample() {
    if (!linker_) return;
    // Each resample starts from resizeSource_, which is fixed at show, so repeated resamples do
    // not build on each other.
    preview_ = ResizeImage(resizeSource_, linker_->TargetWidth(), linker_->TargetHeight(), Options());
    previewHasAlpha_ = state_.HasAlpha;
    pending_ = false;
    ShowPreview();
}

void TResizeForm::PlaceOnCanvas() {
    if (!linker_) return;
    const int32_t w = linker_->TargetWidth(), h = linker_->TargetHeight();
    TPixelRec fill;
    ClearPixel(state_, fill);
    preview_ = jx::PlaceOnCanvas(resizeSource_, w, h, anchor_, fill);
    // The alpha flag of the result depends on both the start size and the target size, as well as
    // on the image's own flag.
    previewHasAlpha_ = CanvasHasAlpha(linker_->StartWidth(), linker_->StartHeight(), w, h, state_.HasAlpha);
    ShowPreview();
}

void TResizeForm::ShowPreview() {
    if (host_.ShowPreview) host_.ShowPreview(ToQImage(preview_));
}

void TResizeForm::ResampleTick() {
    if (pending_ && editCounter_ == 0) Resample();
    editCounter_ = 0;
}

// "+" and "-" change the subpixel amount in steps of 32, kept within 0..255: 240 + 32 gives 255
// and 16 - 32 gives 0. The image is then resampled at once. Other keys go to the base dialog.
void TResizeForm::keyPressEvent(QKeyEvent* e) {
    const QString t = e->text();
    if (CanvasMode == 0 && (t == "+" || t == "-")) {
        subpixel_ = t == "+" ? std::min(255, subpixel_ + 32) : std::max(0, subpixel_ - 32);
        Resample();
        return;
    }
    TToolDialog::keyPressEvent(e);
}

void TResizeForm::OkClick() {
    // With no image there is nothing to commit, and the dialog only closes.
    if (!linker_) {
        accept();
        return;
    }
    // A resample still waiting runs now, once, before the commit.
    if (pending_) Resample();
    TToolCommit c;
    c.Source = preview_;
    RefreshSourcePixels(state_, c.Source, previewHasAlpha_);
    // The new shape needs a new mask, so an all-zero mask the size of the result replaces the old
    // one and is marked as changed.
    c.Mask = TByteImage(c.Source.Width(), c.Source.Height(), 0);
    c.MaskChanged = true;
    c.HasAlpha = previewHasAlpha_;
    // The timer is stopped before the result is handed over, so no later tick resamples into a
    // committed dialog.
    ResampleTimer->stop();
    Commit(std::move(c));
    accept();
}

void TResizeForm::ToolClose() {
    ResampleTimer->stop();
    pending_ = false;
    // A null image tells the host to go back to the normal view. The images and the linker are
    // then freed.
    if (host_.ShowPreview) host_.ShowPreview(QImage());
    resizeSource_.Clear();
    preview_.Clear();
    linker_.reset();
}

}  // namespace jx
