/*
 * Converts the image's alpha channel with either a plain threshold or one of seven dithering
 * methods, optionally against a matte colour. Each change is previewed into the engine state's
 * working image, and OK commits the result. The one slider serves two roles: with method 0 it
 * holds the threshold from 0 to 255, and with any other method it holds a dither amount equal to
 * position/255. Settings() bundles the method index, threshold, amount, matte flag and shared
 * background colour into one record, which both the preview and the commit use. Closing without OK
 * restores the view.
 */
#include "gui/alpha_conv.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "gui/color_dlg.h"
#include "gui/main_form.h"
#include "gui/slider.h"

namespace jx {

TAConv::TAConv(TJXMainForm* owner, EngineState& state, TToolHost host)
    : TToolDialog(owner, "AConv", state, std::move(host), true) {
    setObjectName("AConv");
    if (!host_.PickColor)
        host_.PickColor = [this](QColor initial) {
            return PickOpaqueColor(initial, [this](const TPixelRec& start) {
                return MainForm() ? MainForm()->PickColor(start) : TColorDlgForm(nullptr, state_).Pick(start);
            });
        };
    auto* layout = new QVBoxLayout(this);
    ThresholdGroup = new QGroupBox("Treshold - 127");
    auto* gl = new QVBoxLayout(ThresholdGroup);
    ThresholdBar = MakeSlider(0, 255, alphaThreshold_);
    gl->addWidget(ThresholdBar);
    layout->addWidget(ThresholdGroup);
    auto* row = new QHBoxLayout;
    DitheringLabel = new QLabel("Dithering:");
    DitheringBox = new QComboBox;
    // The item order is the method number: index 0 is read as "no dithering" by BarChange, and the
    // index is passed as-is as Method in Settings().
    DitheringBox->addItems({"None", "Shiau-Fan", "Floyd-Steinberg", "Jarvis, Judice and Ninke", "Burkes", "Atkinson",
                            "Stevenson-Arce", "Bayer (Ordered)"});
    row->addWidget(DitheringLabel);
    row->addWidget(DitheringBox);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    MatteButton = new QPushButton("Matte");
    MatteButton->setCheckable(true);
    OkButton = new QPushButton("OK");
    buttons->addWidget(MatteButton);
    buttons->addWidget(OkButton);
    layout->addLayout(buttons);

    // valueChanged previews on every step, and sliderReleased recomputes once more when the mouse
    // lets go.
    connect(ThresholdBar, &QSlider::valueChanged, this, &TAConv::BarChange);
    connect(ThresholdBar, &QSlider::sliderReleased, this, &TAConv::BarMouseUp);
    connect(DitheringBox, &QComboBox::currentIndexChanged, this, &TAConv::DitheringChange);
    connect(MatteButton, &QPushButton::clicked, this, &TAConv::MatteClick);
    connect(OkButton, &QPushButton::clicked, this, &TAConv::OkClick);
}

// BackgroundColor is read from the shared state on each call, so a matte colour picked in
// MatteClick reaches the next preview and the commit.
TAlphaConvertSettings TAConv::Settings() const {
    TAlphaConvertSettings s;
    s.Method = DitheringBox->currentIndex();
    s.Threshold = alphaThreshold_;
    s.Amount = alphaDitherAmount_;
    s.Matte = MatteButton->isChecked();
    s.MatteColor = state_.BackgroundColor;
    return s;
}

void TAConv::PlaceBar() {
    // While placing_ is set, the valueChanged from setValue updates the stored value and title but
    // skips the preview. BarChange is then called by hand because setValue emits nothing when the
    // position does not change, and this call brings exactly one preview.
    placing_ = true;
    ThresholdBar->setValue(AlphaBarPosition(Settings()));
    placing_ = false;
    BarChange(ThresholdBar->value());
}

void TAConv::showEvent(QShowEvent* e) {
    TToolDialog::showEvent(e);
    // Every show starts with the matte off and nothing committed, so closing without OK restores
    // the view.
    MatteButton->setChecked(false);
    PaintMatteGlyph();
    PlaceBar();
    committed_ = false;
}

void TAConv::BarChange(int position) {
    if (DitheringBox->currentIndex() == 0) {
        alphaThreshold_ = position;
        ThresholdGroup->setTitle(QString("Treshold - %1").arg(position));
    } else {
        // For example, position 191 gives an amount of 191/255 ≈ 0.749, shown as "Amount - 75%".
        alphaDitherAmount_ = position / 255.0;
        ThresholdGroup->setTitle(
            QString("Amount - %1%").arg(static_cast<int>(std::nearbyint(alphaDitherAmount_ * 100))));
    }
    // No event pumping here: the preview is computed once per change.
    if (!placing_) UpdatePreview();
}

void TAConv::BarMouseUp() { UpdatePreview(); }

void TAConv::DitheringChange(int) {
    PlaceBar();
}

void TAConv::MatteClick(bool down) {
    // Only pressing the button opens the picker; releasing it just previews without the matte. A
    // cancelled pick keeps the old colour.
    if (down) {
        const int32_t c = state_.BackgroundColor;
        // The colour is packed with red in the low byte, green in the next and blue above:
        // 0x0000FF is pure red.
        if (auto picked = host_.PickColor(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)))
            state_.BackgroundColor = picked->red() | (picked->green() << 8) | (picked->blue() << 16);
        PaintMatteGlyph();
    }
    UpdatePreview();
}

void TAConv::PaintMatteGlyph() {
    const int32_t c = state_.BackgroundColor;
    QPixmap pm(16, 16);
    pm.fill(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    MatteButton->setIcon(QIcon(pm));
}

void TAConv::UpdatePreview() {
    // Nothing is computed while the dialog is hidden, for example during showEvent before it
    // becomes visible.
    if (!state_.HasImage() || !isVisible()) return;
    state_.WorkingImage = ConvertAlpha(state_.SourceImage, Settings(), state_.BayerMatrices[3]);
    Refresh();
}

void TAConv::OkClick() {
    if (state_.HasImage()) {
        // Recomputed from the current source: the working image may hold a quantized view by now.
        TToolCommit c;
        c.Source = ConvertAlpha(state_.SourceImage, Settings(), state_.BayerMatrices[3]);
        RefreshSourcePixels(state_, c.Source);
        c.Mask = state_.QualityMask;
        c.TrueColor = true;
        c.HasAlpha = state_.HasAlpha;
        // This is set before Commit so that a ToolClose reached from here does not restore the
        // view over the committed image.
        committed_ = true;
        Commit(std::move(c));
    }
    // The dialog is accepted even when there is no image to commit.
    accept();
}

void TAConv::ToolClose() {
    if (!committed_) RestoreView();
}

}  // namespace jx
