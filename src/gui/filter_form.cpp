/*
 * Runs a smoothing dialog with five modes (radio ids 0 to 4, where 0 means none), a soft-line
 * switch and a strength slider from 0 to 32. Any user change re-runs Smooth on a fresh copy of
 * SourceImage, stores the result in WorkingImage as a preview and refreshes. Closing always
 * restores the view, so nothing from this form is committed.
 */
#include "gui/filter_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "gui/slider.h"
#include "imaging/smooth.h"

namespace jx {

TFilterForm::TFilterForm(TJXMainForm* owner, EngineState& state, TToolHost host)
    : TToolDialog(owner, "Filter", state, std::move(host), true) {
    setObjectName("FilterForm");
    auto* layout = new QVBoxLayout(this);
    ModeGroup = new QGroupBox;
    auto* rl = new QVBoxLayout(ModeGroup);
    Modes = new QButtonGroup(this);
    const char* items[5] = {"none", "horizontal", "vertical", "horizontal+vertical", "vertical+horizontal"};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QRadioButton(items[i]);
        // Each button's id equals its index in items, so Mode() returns 0 for "none" and 4 for
        // "vertical+horizontal".
        Modes->addButton(b, i);
        rl->addWidget(b);
    }
    Modes->button(0)->setChecked(true);
    layout->addWidget(ModeGroup);
    SoftLineBox = new QCheckBox("Soft line");
    layout->addWidget(SoftLineBox);
    StrengthBar = MakeSlider(0, 32, 8);
    StrengthBar->setTickPosition(QSlider::TicksBelow);
    layout->addWidget(StrengthBar);
    ApplyButton = new QPushButton("Apply");
    layout->addWidget(ApplyButton);
    // idClicked fires only on user clicks and not on setChecked, so ResetMode changes the
    // selection without re-filtering.
    connect(Modes, &QButtonGroup::idClicked, this, [this](int) { ApplyClick(); });
    connect(SoftLineBox, &QCheckBox::clicked, this, [this](bool) { ApplyClick(); });
    // Reacting to sliderReleased avoids a full re-filter at every drag step. Changes made by
    // keyboard or wheel do not emit it, and the Apply button covers those.
    connect(StrengthBar, &QSlider::sliderReleased, this, &TFilterForm::ApplyClick);
    connect(ApplyButton, &QPushButton::clicked, this, &TFilterForm::ApplyClick);
}

int TFilterForm::Mode() const { return Modes->checkedId(); }

void TFilterForm::ResetMode() { Modes->button(0)->setChecked(true); }

void TFilterForm::showEvent(QShowEvent* e) {
    TToolDialog::showEvent(e);
    ApplyClick();
}

void TFilterForm::ApplyClick() {
    if (!state_.HasImage()) return;
    // Each pass starts from the untouched source, so repeated applies replace the previous result
    // instead of smoothing it again.
    TPixelImage preview = state_.SourceImage;
    Smooth(preview, Mode(), StrengthBar->value(), SoftLineBox->isChecked());
    state_.WorkingImage = std::move(preview);
    Refresh();
}

void TFilterForm::ToolClose() { RestoreView(); }

}  // namespace jx
