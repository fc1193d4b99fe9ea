/*
 * A quality preview for lossy saving, with a JPEG and a WebP page behind a hidden tab bar. Each
 * encoder choice, or each release of a quality bar, encodes the current image through RenderLossy
 * into a test file and shows its byte count while the main view redraws. ShowFor sets page and
 * destination before showing; showEvent's once-per-showing setup switches the view to the matte
 * for JPEG, snapshots the view and names the test file. Save copies that file out; FormClose
 * deletes it and puts background and view back. rendering_ blocks re-entry, and a close asked for
 * mid-render waits in closeAfterRender_.
 */
#include "gui/lossy_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "fileio/tool_commands.h"
#include "gui/color_dlg.h"
#include "gui/main_form.h"
#include "gui/save_question.h"
#include "gui/status_panels.h"
#include "gui/slider.h"
#include "imaging/observer.h"
#include "imaging/quantize.h"

namespace jx {
namespace {

// Appends the buttons in item order, so a button's index in out is its position in items, the
// number Checked returns and Settings passes on.
QGroupBox* RadioGroup(const QString& caption, const QStringList& items, std::vector<QRadioButton*>& out) {
    auto* g = new QGroupBox(caption);
    auto* v = new QVBoxLayout(g);
    for (const QString& t : items) {
        out.push_back(new QRadioButton(t));
        v->addWidget(out.back());
    }
    return g;
}

QGroupBox* Holding(const QString& caption, QWidget* w) {
    auto* g = new QGroupBox(caption);
    (new QVBoxLayout(g))->addWidget(w);
    return g;
}

}  // namespace

TLossyForm::TLossyForm(TJXMainForm* owner) : TPointerform(owner, "Lossy", kFades | kLocksMainWindow) {
    setObjectName("LossyForm");
    // The matte starts white with the engine state; the dialog is made at its first use, by when
    // the user may have chosen a background colour that it must not take back.
    auto* v = new QVBoxLayout(this);
    pages_ = new QTabWidget;
    // Pages are chosen only by tag_ in showEvent, never by the user.
    pages_->tabBar()->hide();
    v->addWidget(pages_);

    // JPEG page
    auto* jpeg = new QWidget;
    auto* jg = new QGridLayout(jpeg);
    jpegQuality_ = Bar(100, 75);
    jpegQualityGroup_ = Holding("Quality - 75", jpegQuality_);
    cs_ = RadioGroup("Space", {"RGB", "YUV"}, csItems_);
    chroma_ = RadioGroup("Chroma quality", {"Frequency", "Spatial"}, chromaItems_);
    ss_ = RadioGroup("Subsampling", {"4:4:4", "4:2:2", "4:2:0"}, ssItems_);
    chromaBar_ = Bar(75, 37);
    chromaQ_ = Holding("Quality - 37", chromaBar_);
    progressive_ = new QCheckBox("Progressive");
    quantTable_ = new QComboBox;
    quantTable_->addItems({"JPEG Annex K", "Flat", "Custom, tuned for MS-SSIM", "ImageMagick table by N. Robidoux",
                           "Custom, tuned for PSNR-HVS", "Table from paper by Klein, Silverstein and Carney"});
    // Pairs the installed cjpeg cannot be given stay in the list, disabled.
    if (auto* m = qobject_cast<QStandardItemModel*>(quantTable_->model()))
        for (int i = 0; i < quantTable_->count(); ++i) m->item(i)->setEnabled(QuantTableAvailable(uint8_t(i)));
    matteButton_ = new QPushButton("Matte");
    matteButton_->setObjectName("MatteButton");
    jpegSize_ = new QLabel(" -");
    jg->addWidget(jpegQualityGroup_, 0, 0, 1, 2);
    jg->addWidget(cs_, 1, 0);
    jg->addWidget(chroma_, 1, 1);
    jg->addWidget(ss_, 2, 0, 1, 2);
    // Both groups share this cell; SetDefaults and SettingChange keep exactly one visible:
    // subsampling for Spatial chroma, the chroma quality bar for Frequency.
    jg->addWidget(chromaQ_, 2, 0, 1, 2);  // in place of the subsampling group
    jg->addWidget(progressive_, 3, 0);
    jg->addWidget(matteButton_, 3, 1);
    jg->addWidget(quantTable_, 4, 0, 1, 2);
    jg->addWidget(Holding("Size", jpegSize_), 5, 0, 1, 2);
    pages_->addTab(jpeg, "JPEG");

    // WebP page
    auto* webp = new QWidget;
    auto* wv = new QVBoxLayout(webp);
    webpPreset_ = new QComboBox;
    webpPreset_->addItems({"default", "photo", "picture", "drawing", "icon", "text"});
    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(new QLabel("Preset:"));
    presetRow->addWidget(webpPreset_, 1);
    wv->addLayout(presetRow);
    webpQuality_ = Bar(100, 75);
    alphaQuality_ = Bar(100, 100);
    webpQualityGroup_ = Holding("Quality - 75", webpQuality_);
    alphaQualityGroup_ = Holding("Alpha quality - 100", alphaQuality_);
    webpSize_ = new QLabel(" -");
    wv->addWidget(webpQualityGroup_);
    wv->addWidget(alphaQualityGroup_);
    wv->addWidget(Holding("Size", webpSize_));
    pages_->addTab(webp, "WEBP");
    // tag_ is only ever 0 or 1, so this empty page is never the current one.
    pages_->addTab(new QWidget, "BPG");

    auto* buttons = new QHBoxLayout;
    saveButton_ = new QPushButton("Save");
    defaultQualityButton_ = new QPushButton("Def.Quality");
    cancelButton_ = new QPushButton("Cancel");
    buttons->addWidget(saveButton_);
    buttons->addWidget(defaultQualityButton_);
    buttons->addWidget(cancelButton_);
    v->addLayout(buttons);

    connect(saveButton_, &QPushButton::clicked, this, &TLossyForm::SaveClick);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { close(); });
    connect(defaultQualityButton_, &QPushButton::clicked, this, &TLossyForm::DefaultQualityClick);
    connect(matteButton_, &QPushButton::clicked, this, &TLossyForm::MatteClick);
    // Only user-driven signals (clicked, activated) trigger renders, so SetDefaults' programmatic
    // changes stay silent; DefaultQualityClick calls SettingChange itself.
    for (auto* group : {&csItems_, &chromaItems_, &ssItems_})
        for (QRadioButton* b : *group)
            connect(b, &QRadioButton::clicked, this, &TLossyForm::SettingChange);
    connect(progressive_, &QCheckBox::clicked, this, &TLossyForm::SettingChange);
    connect(quantTable_, &QComboBox::activated, this, &TLossyForm::SettingChange);
    connect(webpPreset_, &QComboBox::activated, this, &TLossyForm::SettingChange);
    SetDefaults();
    // Sized here, not left to a window manager: without one it would open squashed.
    resize(sizeHint());
}

// Range 1 to max. Dragging updates only the captions; the encode runs once, on release, or on a
// key release through eventFilter.
QSlider* TLossyForm::Bar(int max, int value) {
    QSlider* s = MakeSlider(1, max, value);
    s->installEventFilter(this);
    connect(s, &QSlider::valueChanged, this, [this, s] { UpdateCaptions(s); });
    connect(s, &QSlider::sliderReleased, this, &TLossyForm::RenderPreview);
    return s;
}

// A keyboard step renders when its key comes up; auto-repeat releases are skipped, so holding an
// arrow renders once at the end, and Escape's release renders nothing. The event is never consumed
// here.
bool TLossyForm::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyRelease && qobject_cast<QSlider*>(o)) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k != Qt::Key_Escape && !static_cast<QKeyEvent*>(e)->isAutoRepeat()) RenderPreview();
    }
    return TPointerform::eventFilter(o, e);
}

// The chroma bar changes only its own caption. Any other bar refreshes the other three captions,
// then FollowJpegQuality derives the chroma bar's maximum and value from the JPEG quality; the
// maximum is set first so setValue clamps into the new range, and that value change comes back
// here to retitle the chroma group.
void TLossyForm::UpdateCaptions(QSlider* changed) {
    if (changed == chromaBar_) {
        chromaQ_->setTitle("Quality - " + QString::number(chromaBar_->value()));
        return;
    }
    jpegQualityGroup_->setTitle("Quality - " + QString::number(jpegQuality_->value()));
    webpQualityGroup_->setTitle("Quality - " + QString::number(webpQuality_->value()));
    alphaQualityGroup_->setTitle("Alpha quality - " + QString::number(alphaQuality_->value()));
    TLossySettings follow;
    FollowJpegQuality(follow, jpegQuality_->value());
    chromaBar_->setMaximum(follow.JpegQuality);
    chromaBar_->setValue(follow.ChromaQuality);
}

// The chroma range and value set here are then replaced by whatever FollowJpegQuality derives for
// 75 inside UpdateCaptions(jpegQuality_). The radios pick YUV, 4:2:0 and Spatial, plus the fourth
// quantization table; enabling the groups is left to SettingChange.
void TLossyForm::SetDefaults() {
    jpegQuality_->setValue(75);
    chromaBar_->setRange(1, 75);
    chromaBar_->setValue(37);
    webpQuality_->setValue(75);
    alphaQuality_->setValue(100);
    UpdateCaptions(jpegQuality_);
    UpdateCaptions(chromaBar_);
    csItems_[1]->setChecked(true);
    ssItems_[2]->setChecked(true);
    chromaItems_[1]->setChecked(true);
    progressive_->setChecked(true);
    quantTable_->setCurrentIndex(3);
    ss_->setVisible(true);
    chromaQ_->setVisible(false);
}

// Index of the first checked button; none checked counts as 0.
int TLossyForm::Checked(const std::vector<QRadioButton*>& group) {
    for (size_t i = 0; i < group.size(); ++i)
        if (group[i]->isChecked()) return static_cast<int>(i);
    return 0;
}

TLossySettings TLossyForm::Settings() const {
    TLossySettings s;
    s.JpegQuality = jpegQuality_->value();
    s.ChromaQuality = chromaBar_->value();
    s.Space = Checked(csItems_);
    s.Chroma = Checked(chromaItems_);
    s.Subsampling = Checked(ssItems_);
    s.Progressive = progressive_->isChecked();
    s.QuantTable = quantTable_->currentIndex();
    s.Preset = webpPreset_->currentText().toStdString();
    s.WebpQuality = webpQuality_->value();
    s.AlphaQuality = alphaQuality_->value();
    return s;
}

// The label of the shown page, which starts with a blank.
QString TLossyForm::SizeText() const { return (tag_ == 1 ? webpSize_ : jpegSize_)->text(); }

void TLossyForm::ShowFor(int tag, const QString& destination) {
    if (isVisible()) close();
    tag_ = tag == 1 ? 1 : 0;
    destination_ = destination;
    replaceChosen_ = QFileInfo::exists(destination);
    show();
    raise();
    activateWindow();
}

void TLossyForm::showEvent(QShowEvent* e) {
    TPointerform::showEvent(e);
    // shown_ limits the setup to once per showing; FormClose clears it.
    if (shown_) return;
    shown_ = true;
    EngineState& st = MainForm()->State();
    pages_->setCurrentIndex(tag_);
    // Grey images get no colour space, chroma or subsampling choice.
    const bool grey = st.IsGrey;
    cs_->setEnabled(!grey);
    chroma_->setEnabled(!grey);
    ss_->setEnabled(!grey);
    if (tag_ == 0) {
        // The preview shows the picture over the matte.
        savedBackground_ = st.BackgroundMode;
        st.BackgroundMode = TBackgroundMode::Color;
    }
    RecolourMatte();
    if (st.HasImage()) opened_ = TakeViewSnapshot(st);
    // RenderPreview does nothing while this is empty.
    testFile_ = LossyTestFile(MainForm()->SessionPath(), tag_ == 1);
    RenderPreview();
}

void TLossyForm::RecolourMatte() {
    const int32_t c = MainForm()->State().BackgroundColor;
    // The colour is packed with red in the low byte, green next and blue above, the same packing
    // MatteClick uses.
    const QColor colour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    // The text colour comes from comparing the whole packed value with a fixed threshold, so blue,
    // in the top byte, weighs most: pure blue 0xFF0000 (16711680) gets black text, pure red
    // 0x0000FF (255) white.
    matteButton_->setStyleSheet(QString("background-color: %1; color: %2").arg(colour.name(), (c & 0xFFFFFF) > 8421503 ? "black" : "white"));
}

void TLossyForm::SettingChange() {
    // YUV counts only on a colour image. Chroma and its quality bar need YUV, and subsampling also
    // needs Spatial; which of subsampling and chroma quality shows follows Spatial alone.
    const bool yuv = Checked(csItems_) == 1 && !MainForm()->State().IsGrey;
    const bool spatial = Checked(chromaItems_) == 1;
    chroma_->setEnabled(yuv);
    ss_->setEnabled(yuv && spatial);
    chromaQ_->setEnabled(yuv);
    ss_->setVisible(spatial);
    chromaQ_->setVisible(!spatial);
    RenderPreview();
}

void TLossyForm::SetControlsEnabled(bool enabled) {
    // Every group, slider, button, combo box and check box in the dialog follows enabled, except
    // the four groups whose state depends on the settings. Those are all disabled, or on
    // re-enabling get the same grey and YUV rules SettingChange uses.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w == cs_ || w == chroma_ || w == ss_ || w == chromaQ_) continue;
        if (qobject_cast<QGroupBox*>(w) || qobject_cast<QSlider*>(w) || qobject_cast<QPushButton*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QCheckBox*>(w))
            w->setEnabled(enabled);
    }
    if (!enabled) {
        cs_->setEnabled(false);
        chroma_->setEnabled(false);
        ss_->setEnabled(false);
        chromaQ_->setEnabled(false);
        return;
    }
    const bool grey = MainForm()->State().IsGrey;
    const bool yuv = Checked(csItems_) == 1 && !grey;
    cs_->setEnabled(!grey);
    chroma_->setEnabled(yuv);
    ss_->setEnabled(yuv && Checked(chromaItems_) == 1);
    chromaQ_->setEnabled(yuv);
}

void TLossyForm::RenderPreview() {
    // rendering_ stops re-entry from events pumped during the encode, such as another slider
    // release.
    if (rendering_ || !isVisible() || testFile_.empty()) return;
    TJXMainForm* main = MainForm();
    if (!main->State().HasImage()) return;
    rendering_ = true;
    SetControlsEnabled(false);
    main->Cancel().Clear();  // a cancel left from before must not stop this render
    QLabel* size = tag_ == 1 ? webpSize_ : jpegSize_;
    TLossyJob job;
    job.Webp = tag_ == 1;
    job.SessionFolder = main->SessionPath();
    job.TestFile = testFile_;
    job.Cancel = &main->Cancel();
    // Lets the dialog's own events, Esc included, through while encoding, for up to 50 ms per
    // call.
    job.Pump = [] { QApplication::processEvents(QEventLoop::AllEvents, 50); };
    try {
        const BusyGuard busy(main->Reports());
        const int32_t n = RenderLossy(main->State(), Settings(), job);
        size->setText(" " + QString::number(n) + " bytes");
    } catch (const std::exception& e) {
        // An encoding failure shows its message in place of the byte count.
        size->setText(" " + QString::fromStdString(e.what()));
    }
    rendering_ = false;
    SetControlsEnabled(true);
    main->RenderImageView();
    // A close asked for during the render happens now, after the controls and the view are back.
    if (closeAfterRender_) {
        closeAfterRender_ = false;
        close();
    }
}

void TLossyForm::DefaultQualityClick() {
    SetDefaults();
    // SetDefaults changes the radios without click signals, so the groups and the preview are
    // brought in line here.
    SettingChange();
}

void TLossyForm::MatteClick() {
    EngineState& st = MainForm()->State();
    TColorDlgForm picker(MainForm(), st);
    TPixelRec start{};
    start.R = uint8_t(st.BackgroundColor);
    start.G = uint8_t(st.BackgroundColor >> 8);
    start.B = uint8_t(st.BackgroundColor >> 16);
    // With no choice the colour stays as it was; the preview is redrawn either way.
    if (const std::optional<TPixelRec> c = picker.Pick(start)) st.BackgroundColor = c->R | c->G << 8 | c->B << 16;
    RecolourMatte();
    RenderPreview();
}

void TLossyForm::SaveClick() {
    TJXMainForm* main = MainForm();
    const QString format = tag_ == 1 ? "webp" : "jpg";
    // "No" keeps the dialog and its settings: the file in the way may still be moved aside.
    if (!replaceChosen_ && !ConfirmReplace(this, windowTitle(), destination_)) return;
    // When Guard reports success, the status panel shows e.g. "Write (jpg): 12345 bytes" and the
    // report line "jpg: 12345 bytes"; a failure shows "Error...". Either way the dialog closes.
    if (main->Guard([&] { SaveLossyTestFile(testFile_, destination_.toStdString()); })) {
        // The size label starts with its own blank.
        main->StatusPanels().SetText(4, "Write (" + format + "):" + SizeText());
        main->Reports().InfoLine(format.toStdString() + ":" + SizeText().toStdString());
    } else {
        main->StatusPanels().SetText(4, "Error...");
    }
    close();
}

void TLossyForm::done(int result) {
    // Nothing closes during a render: the encoder is asked to stop, and RenderPreview closes the
    // dialog once it returns.
    if (rendering_) {
        // Esc or Cancel during a render: stop the encoder, close once the render has returned.
        closeAfterRender_ = true;
        MainForm()->Cancel().Request();
        return;
    }
    TPointerform::done(result);
}

void TLossyForm::closeEvent(QCloseEvent* e) {
    // A window close during a render takes the same deferred path and is refused for now.
    if (rendering_) {
        done(QDialog::Rejected);
        e->ignore();
        return;
    }
    TPointerform::closeEvent(e);
}

void TLossyForm::FormClose() {
    // Only after a showEvent setup, so a second close undoes nothing twice.
    if (!shown_) return;
    shown_ = false;
    TJXMainForm* main = MainForm();
    std::error_code ec;
    if (!testFile_.empty()) std::filesystem::remove(testFile_, ec);
    EngineState& st = main->State();
    if (tag_ == 0) st.BackgroundMode = savedBackground_;
    // Taken out of opened_ so a later close cannot restore the same snapshot again.
    std::optional<TViewSnapshot> opened = std::move(opened_);
    opened_.reset();
    // Quantizing again would drop the palette's edits and take up a count not yet entered.
    if (st.HasImage() && !(opened && RestoreViewSnapshot(st, std::move(*opened))))
        main->Guard([&] { Quantize(st, main->Settings(), main->Reports()); });
    main->RenderImageView();
}

}  // namespace jx
