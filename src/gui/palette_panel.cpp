// The main window's right-hand panel: histogram and magnifier box, palette grid, Apply, the
// priority bar and colour-count box, the quantizer-settings and palette buttons.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>

#include "edit/commit.h"
#include "gui/color_count_box.h"
#include "gui/image_view.h"
#include "gui/main_form.h"
#include "gui/mask_crop_view.h"
#include "gui/palette_panel.h"
#include "gui/pointer_form.h"
#include "gui/preview.h"
#include "gui/quantizer_settings.h"
#include "gui/slider.h"
#include "imaging/remap.h"

namespace jx {

TPalettePanel::TPalettePanel(TJXMainForm& form) : form_(form) {
    setObjectName("PalettePanel");
    // The panel's width is fixed; the 264-pixel histogram box fits inside it together with the
    // margins.
    setFixedWidth(280);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    auto* levelsBox = new QGroupBox("Levels");
    auto* gl = new QVBoxLayout(levelsBox);
    gl->setContentsMargins(2, 2, 2, 2);
    histogramBox_ = new THistogramBox(&form_, levelsBox);
    histogramBox_->setFixedSize(264, 130);
    gl->addWidget(histogramBox_);
    v->addWidget(levelsBox);

    auto* paletteScroll = new QScrollArea;
    auto* paletteGrid = new QLabel;
    paletteGrid->setObjectName("PaletteGrid");
    paletteGrid->setVisible(false);
    paletteScroll->setWidget(paletteGrid);
    // The grid keeps its own size, and the scroll area adds scroll bars when the grid is bigger
    // than the space it gets.
    paletteScroll->setWidgetResizable(false);
    paletteScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // A stretch of 1 gives the palette area all the spare height of the column.
    v->addWidget(paletteScroll, 1);

    auto* applyRow = new QWidget;
    auto* applyRowLayout = new QHBoxLayout(applyRow);
    applyRowLayout->setContentsMargins(0, 0, 0, 0);
    applyButton_ = new QPushButton("OK");
    applyButton_->setObjectName("ApplyButton");
    applyButton_->setToolTip("Apply");
    applyButton_->setFocusPolicy(Qt::TabFocus);  // a click keeps a count typed without Enter
    // The slider runs from -3 to 3 and starts at 0 in the middle.
    priorityBar_ = MakeSlider(-3, 3, 0);
    priorityBar_->setToolTip("Priority - gradients / colors");
    colors_ = new TColorCountBox;
    colors_->setObjectName("Colors");
    colors_->setToolTip("Number of colors");
    applyRowLayout->addWidget(applyButton_);
    // The priority bar takes whatever width is left between the button and the count box.
    applyRowLayout->addWidget(priorityBar_, 1);
    applyRowLayout->addWidget(colors_);
    v->addWidget(applyRow);

    auto* paletteToolBar = new QToolBar("PaletteToolBar");
    quantizerSettingsButton_ = paletteToolBar->addAction("Quantizer settings");
    quantizerSettingsButton_->setObjectName("QuantizerSettingsButton");
    quantizerSettingsButton_->setCheckable(true);
    QAction* sortPaletteButton = paletteToolBar->addAction("Sort palette");
    sortPaletteButton->setObjectName("SortPaletteButton");
    sortPaletteButton->setToolTip("Sort palette");
    sortPaletteButton->setEnabled(false);
    loadPaletteButton_ = paletteToolBar->addAction("Load palette");
    loadPaletteButton_->setObjectName("LoadPaletteButton");
    loadPaletteButton_->setToolTip("Load palette");
    loadPaletteButton_->setEnabled(false);  // the router enables it
    QAction* savePaletteButton = paletteToolBar->addAction("Save palette");
    savePaletteButton->setObjectName("SavePaletteButton");
    savePaletteButton->setToolTip("Save palette");
    savePaletteButton->setEnabled(false);
    v->addWidget(paletteToolBar);
    auto* selectedColorLabel = new QLabel;
    selectedColorLabel->setObjectName("SelectedColor");
    selectedColorLabel->setFixedHeight(2 * CaptionLineHeight() + 3);  // two outlined caption lines, whole
    v->addWidget(selectedColorLabel);

    connect(applyButton_, &QPushButton::clicked, this, [this] { ApplyClick(); });
    connect(priorityBar_, &QSlider::valueChanged, this, &TPalettePanel::PriorityChange);
    // Text typed in the count box is mirrored into the settings form's box as it changes, and
    // Enter applies the count.
    connect(colors_, &QComboBox::editTextChanged, this, &TPalettePanel::ColorsChange);
    connect(colors_, &TColorCountBox::CountEntered, this, &TPalettePanel::ColorsSelect);
    connect(colors_, &TColorCountBox::EditingLeft, this, [this] {
        if (form_.QuantizerSettingsForm()) form_.QuantizerSettingsForm()->ColorsLeft();
    });
    connect(quantizerSettingsButton_, &QAction::triggered, this, &TPalettePanel::QuantizerSettingsClick);
}

// This does nothing while the main window is locked or has no image. The settings form must accept
// the typed colour count before anything changes.
void TPalettePanel::ApplyClick() {
    if (form_.Locked() || !form_.State().HasImage()) return;
    int32_t n = 0;
    if (!form_.QuantizerSettingsForm()->AcceptColorCount(&n)) return;
    if (form_.MaskCrop().MaskMode()) form_.MaskCrop().Escape();  // Apply leaves mask editing
    form_.ImageScroll()->setFocus();
    // A copy of the settings is taken, and the same values feed the quantize and the palette-type
    // check after it.
    const TQuantizerSettings settings = form_.Settings();
    // Guard runs the quantize with undo recording and reports through its result whether the run
    // completed.
    const bool done = form_.Guard([&] { ApplyQuantize(form_.State(), settings, form_.Reports(), form_.UndoStore()); });
    // A failed run in Custom mode with no custom palette loaded makes the settings form go back to
    // another palette type.
    if (!done && settings.PaletteType == TPaletteType::Custom && !form_.State().LoadCustomPalette)
        form_.QuantizerSettingsForm()->PalTypeFallBack();
}

namespace {
const char* const kPaletteOpenFilter = "Palettes (*.pal *.act);;JASC Palette (*.pal);;Adobe Color Table File (*.act)";
}  // namespace

bool TPalettePanel::LoadPalClick() {
    // In batch-quantize mode a palette can be loaded even when no image is open.
    if (form_.Locked() || !(form_.State().BatchQuantize || form_.State().HasImage())) return false;
    const QString file = QFileDialog::getOpenFileName(&form_, "Load palette", QString(), kPaletteOpenFilter);
    // A cancelled dialog gives an empty name, which sets the palette type back to Adaptive and
    // returns false.
    if (file.isEmpty()) {
        form_.QuantizerSettingsForm()->SetPalType(static_cast<int>(TPaletteType::Adaptive));
        return false;
    }
    return LoadPalette(file);
}

bool TPalettePanel::LoadPalette(const QString& fileName) {
    if (form_.Locked()) return false;
    return form_.Guard([&] {
        LoadPaletteCommand(form_.State(), fileName.toStdString(), form_.Settings(), form_.Reports(), form_.UndoStore());
        // The type switches to Custom only after the load command has run inside the guarded
        // block.
        form_.QuantizerSettingsForm()->SetPalType(static_cast<int>(TPaletteType::Custom));
    });
}

void TPalettePanel::Remap() {
    if (!form_.State().HasImage()) return;
    // This re-converts the image with the current settings and passes no undo store.
    form_.Guard([&] { ConvertImage(form_.State(), form_.Settings(), form_.Reports()); });
}

// Returns the top-left corner for the framed dialog. With main at (100, 50, 800 x 600), right() is
// 899, so the first candidate is x = 904. For a 300 x 400 dialog on a 1920 x 1080 screen, that
// candidate fits and the result is (904, top).
QPoint SettingsDialogPlace(const QRect& main, const QSize& dialog, const QRect& keepClear, const QRect& available) {
    constexpr int kGap = 4;
    const int w = dialog.width(), h = dialog.height();
    auto onScreen = [&](QPoint at) { return TPointerform::OnScreen(QRect(at, dialog), available); };
    // Beside the main window, top edges level where the screen allows: it covers nothing there.
    const int top = onScreen(QPoint(available.left(), main.top())).y();
    // The right side is tried first, then the left. A side is used only if the dialog fits there
    // whole, without being moved.
    for (const QPoint at : {QPoint(main.right() + 1 + kGap, top), QPoint(main.left() - kGap - w, top)})
        if (available.contains(QRect(at, dialog))) return at;
    // Over the main window, but off the toggle and the colour-count box, so the toggle closes it
    // again: left of them (over the image view), then above, right and below them.
    for (const QPoint at : {QPoint(keepClear.left() - kGap - w, top), QPoint(keepClear.right() + 1 - w, keepClear.top() - kGap - h),
                            QPoint(keepClear.right() + 1 + kGap, top), QPoint(keepClear.left(), keepClear.bottom() + 1 + kGap)}) {
        // A candidate is first moved onto the screen. It is kept only if the moved rectangle still
        // stays off the toggle area.
        const QPoint placed = onScreen(at);
        if (!QRect(placed, dialog).intersects(keepClear)) return placed;
    }
    // A screen too small for both: on it, beside the main window as far as it goes.
    return onScreen(QPoint(main.right() + 1 + kGap, top));
}

// Returns the union, in global coordinates, of the visible Apply row and the tool bar. It is an
// empty rectangle when neither is visible.
QRect TPalettePanel::SettingsToggleArea() const {
    QRect area;
    auto add = [&area](const QWidget* w) {
        if (w && w->isVisible()) area |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    };
    add(colors_->parentWidget());  // Apply, the priority bar and the colour-count box
    add(findChild<QToolBar*>());  // the toggle and the palette buttons
    return area;
}

// down is the toggle's checked state. Placement happens only when the form is hidden, so a form
// the user has moved keeps its place.
void TPalettePanel::QuantizerSettingsClick(bool down) {
    if (form_.Locked()) return;
    if (down) {
        if (!form_.QuantizerSettingsForm()->isVisible()) {
            // adjustSize runs first so that size() reflects the current contents before placement.
            form_.QuantizerSettingsForm()->adjustSize();
            const QMargins frame = TPointerform::FrameMargins(form_.QuantizerSettingsForm(), &form_);
            const QRect available = form_.screen() ? form_.screen()->availableGeometry() : form_.frameGeometry();
            // The outer size, frame included, is what gets placed. The client area is then set
            // back inside it by the frame's left and top margins.
            const QPoint at = SettingsDialogPlace(form_.frameGeometry(), form_.QuantizerSettingsForm()->size().grownBy(frame),
                                                  SettingsToggleArea(), available);
            // The client area is placed: the frame is the window manager's to draw around it.
            form_.QuantizerSettingsForm()->setGeometry(
                QRect(at + QPoint(frame.left(), frame.top()), form_.QuantizerSettingsForm()->size()));
        }
        // Raising after showing brings an already visible form to the front again.
        form_.QuantizerSettingsForm()->show();
        form_.QuantizerSettingsForm()->raise();
    } else {
        form_.QuantizerSettingsForm()->close();
    }
}

// The text is copied only when it differs, which stops the two boxes from echoing each other
// without end.
void TPalettePanel::ColorsChange(const QString& text) {
    if (form_.QuantizerSettingsForm() && form_.QuantizerSettingsForm()->Colors->currentText() != text)
        form_.QuantizerSettingsForm()->Colors->ShowCount(text);
}

// The typed count is copied into the settings form, which then runs its own selection logic.
void TPalettePanel::ColorsSelect() {
    if (form_.Locked()) return;
    form_.QuantizerSettingsForm()->Colors->setEditText(colors_->currentText());
    form_.QuantizerSettingsForm()->ColorsSelect();
}

// This keeps the panel's slider and the settings form's slider at one value from either side. Each
// setValue runs only on a real difference, so the echo back stops at once.
void TPalettePanel::PriorityChange(int position) {
    if (form_.QuantizerSettingsForm() && form_.QuantizerSettingsForm()->PriorityBar->value() != position) form_.QuantizerSettingsForm()->PriorityBar->setValue(position);
    if (priorityBar_->value() != position) priorityBar_->setValue(position);
}

}  // namespace jx
