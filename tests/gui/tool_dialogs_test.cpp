// The image tool dialogs against a fake host: previews, commits, the lock and closing roads.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLayout>
#include <QProgressBar>
#include <QButtonGroup>
#include <QCheckBox>
#include <QToolButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "gui/alpha_conv.h"
#include "gui/color_correction.h"
#include "gui/filter_form.h"
#include "gui/jpeg_filter_form.h"
#include "gui/lossy_form.h"
#include "gui/file_dialogs.h"
#include "gui/main_form.h"
#include "gui/save_commands.h"
#include "gui/resize_form.h"
#include "gui/tool_host.h"
#include "gui/palette_commands.h"
#include "gui/palette_panel.h"
#include "gui/color_count_box.h"
#include "gui_app.h"
#include "window_fixture.h"
#include "imaging/alpha_convert.h"
#include "imaging/jpeg_filter.h"

namespace {

using namespace jx;

// FakeHost records every callback a dialog makes instead of acting on it. Tests can then count
// locks, unlocks, requantizes and refreshes, read back each commit and each preview image, and get
// a fixed answer to a colour pick.
struct FakeHost {
    std::vector<TToolCommit> commits;
    int locks = 0, unlocks = 0, requantizes = 0, refreshes = 0;
    std::vector<QImage> previews;

    // The callbacks capture this, so the returned host must not outlive its FakeHost. Assigning a
    // fresh FakeHost into the same member keeps that address, so dialogs built earlier report into
    // the cleared record.
    TToolHost Host() {
        TToolHost h;
        h.Commit = [this](TToolCommit c) { commits.push_back(std::move(c)); };
        h.Lock = [this] { ++locks; };
        h.Unlock = [this] { ++unlocks; };
        h.Requantize = [this] { ++requantizes; };
        h.Refresh = [this] { ++refreshes; };
        h.ShowPreview = [this](const QImage& i) { previews.push_back(i); };
        // The argument is ignored and blue always comes back, so a dialog that asks for a colour
        // gets a known answer without a modal picker.
        h.PickColor = [](QColor) { return std::optional<QColor>(QColor(0, 0, 255)); };
        return h;
    }
};

class ImageTools : public ::testing::Test {
protected:
    // GuiApp() runs before any widget is made. Channels grow with x and y; for example, column 2
    // has A = 2*50 = 100 and column 3 has A = 150 and R = 40*3 = 120, values the colour correction
    // test relies on.
    void SetUp() override {
        GuiApp();
        TPixelImage img(6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                img[y][x] = {uint8_t(40 * x), uint8_t(60 * y), uint8_t(x * y * 10), uint8_t(x * 50)};
        state.HasAlpha = true;
        state.SetSourceImage(std::move(img));
        // The copy lets every test check that no dialog writes SourceImage directly.
        original = state.SourceImage;
    }
    EngineState state;
    TPixelImage original;
    FakeHost host;
};

TEST_F(ImageTools, ColorCorrectionPreviewsCommitsAndCancels) {
    TColorCorrection d(nullptr, state, host.Host());
    d.show();
    EXPECT_EQ(host.locks, 1);
    EXPECT_EQ(state.WorkingImage, original);  // the defaults change nothing
    // Column 2's alpha of 100 is below 127 and drops to 0, while column 3's 150 stays.
    d.AlphaLo->setValue(127);
    EXPECT_EQ(state.WorkingImage[0][2].A, 0);  // 100 < 127
    EXPECT_EQ(state.WorkingImage[0][3].A, 150);
    EXPECT_EQ(state.SourceImage, original);
    // The working view is overwritten before OK, so the commit must be computed from the source
    // and not read back from the preview.
    state.WorkingImage = TPixelImage(6, 4);  // a quantized view meanwhile must not matter
    d.OkButton->click();
    ASSERT_EQ(host.commits.size(), 1u);
    const TToolCommit& c = host.commits[0];
    EXPECT_TRUE(c.MaskChanged);
    EXPECT_EQ(c.Mask, TByteImage(6, 4, 0));
    EXPECT_EQ(c.Source[0][2].R, 0);  // became transparent: cleared
    EXPECT_EQ(c.Source[0][3].R, 120);
    EXPECT_EQ(host.unlocks, 1);
    EXPECT_FALSE(d.isVisible());

    d.show();
    EXPECT_EQ(d.AlphaLo->value(), 0);  // every show starts from the defaults
    d.RedHi->setValue(130);
    // Escape rejects the dialog: nothing is committed or requantized, and the blank 6x4 view that
    // was in place when the dialog reopened is put back.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(host.commits.size(), 1u);
    EXPECT_EQ(host.requantizes, 0);  // the view shown at the opening comes back
    EXPECT_EQ(state.WorkingImage, TPixelImage(6, 4));
    EXPECT_EQ(host.unlocks, 2);
    EXPECT_EQ(state.SourceImage, original);
}

TEST_F(ImageTools, AlphaConversionCaptionsAndCommit) {
    TAConv d(nullptr, state, host.Host());
    d.show();
    EXPECT_EQ(host.locks, 1);
    EXPECT_EQ(d.ThresholdGroup->title(), "Treshold - 127");
    // At threshold 100, column 2's alpha of exactly 100 becomes 255, so a value equal to the
    // threshold counts as opaque.
    d.ThresholdBar->setValue(100);
    EXPECT_EQ(d.ThresholdGroup->title(), "Treshold - 100");
    EXPECT_EQ(state.WorkingImage[0][2].A, 255);
    // Index 7 turns the bar into an amount, and the caption switches to a percentage.
    d.DitheringBox->setCurrentIndex(7);
    EXPECT_EQ(d.ThresholdGroup->title(), "Amount - 100%");
    d.ThresholdBar->setValue(0);
    EXPECT_EQ(d.ThresholdGroup->title(), "Amount - 0%");
    d.DitheringBox->setCurrentIndex(0);
    EXPECT_EQ(d.ThresholdBar->value(), 100);  // the stored threshold comes back
    // The test expects the bar to hold one value for the threshold mode and another for the amount
    // modes: the 0 set under index 7 reappears under index 2.
    d.DitheringBox->setCurrentIndex(2);
    EXPECT_EQ(d.ThresholdBar->value(), 0);
    d.MatteButton->click();  // the fake picker gives blue
    EXPECT_EQ(state.BackgroundColor, 0xFF0000);

    // The settings are captured before OK, so the expected image can be rebuilt independently of
    // the dialog.
    const TAlphaConvertSettings s = d.Settings();
    state.WorkingImage = TPixelImage(6, 4);
    d.OkButton->click();
    ASSERT_EQ(host.commits.size(), 1u);
    // The expectation follows the commit path: convert the original with the captured settings and
    // the fourth Bayer matrix, then refresh its source pixels.
    TPixelImage expect = ConvertAlpha(original, s, state.BayerMatrices[3]);
    RefreshSourcePixels(state, expect);
    EXPECT_EQ(host.commits[0].Source, expect);
    EXPECT_TRUE(host.commits[0].TrueColor);
    // Every committed pixel must be fully opaque or fully transparent, and transparent ones must
    // have their RGB zeroed.
    for (const TPixelRec& p : host.commits[0].Source.Vector()) {
        EXPECT_TRUE(p.A == 0 || p.A == 255);
        if (p.A == 0) {
            EXPECT_EQ(p.R + p.G + p.B, 0);
        }
    }
    EXPECT_EQ(host.requantizes, 0);
    EXPECT_EQ(host.unlocks, 1);

    // Reopening and closing without OK commits nothing. Unlike colour correction, which resets on
    // each show, the dithering choice survives.
    d.show();
    d.close();
    EXPECT_EQ(host.commits.size(), 1u);
    EXPECT_EQ(host.requantizes, 0);
    EXPECT_EQ(d.DitheringBox->currentIndex(), 2);  // settings last the run
}

TEST_F(ImageTools, JpegFilterOkWithoutApplyChangesNothing) {
    TJPEGFilterForm d(nullptr, state, host.Host());
    d.show();
    EXPECT_EQ(host.locks, 1);
    d.BlockSize->setValue(5);
    EXPECT_EQ(d.BlockSizeValue->text(), QString::fromUtf8("± 5 pix"));
    // OK without a prior Apply has nothing to commit, yet it still releases the lock.
    d.OkButton->click();
    EXPECT_TRUE(host.commits.empty());
    EXPECT_EQ(host.requantizes, 0);
    EXPECT_EQ(host.unlocks, 1);

    d.show();
    d.MaxError->setValue(32);
    d.ApplyButton->click();
    ASSERT_TRUE(d.Applied());
    TPixelImage expect;
    // JpegFilter reports failure through its result, and the expected image is filtered from the
    // untouched original with the dialog's own settings.
    ASSERT_TRUE(JpegFilter(original, expect, d.Settings()));
    EXPECT_EQ(state.WorkingImage, expect);
    d.OkButton->click();
    ASSERT_EQ(host.commits.size(), 1u);
    RefreshSourcePixels(state, expect);
    EXPECT_EQ(host.commits[0].Source, expect);
    // The dialog only hands the commit over. Writing it into the state is the host's job, which
    // the fake merely records.
    EXPECT_EQ(state.SourceImage, original);  // the host's commit step does the rest
}

TEST_F(ImageTools, JpegFilterCancelCloseAndDeleteWhileRunning) {
    TJPEGFilterForm d(nullptr, state, host.Host());
    d.show();
    // OnRow fires for each row while the filter runs. Cancelling at row 1 stops it unapplied and
    // leaves the view on the original.
    d.OnRow = [&](int32_t row) {
        EXPECT_TRUE(d.Running());
        if (row == 1) d.CancelClick();
    };
    d.ApplyButton->click();
    EXPECT_FALSE(d.Running());
    EXPECT_FALSE(d.Applied());
    EXPECT_EQ(state.WorkingImage, original);

    // Rejecting mid-run hides the dialog, drops the partial result and releases the lock once.
    d.OnRow = [&](int32_t) { d.reject(); };
    d.ApplyButton->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.Applied());
    EXPECT_TRUE(host.commits.empty());
    EXPECT_EQ(host.unlocks, 1);

    // Deleting the dialog from inside its own row callback: the Apply click must not touch the
    // destroyed object. The test expects the deletion to release the host lock, bringing unlocks
    // to 2.
    auto* gone = new TJPEGFilterForm(nullptr, state, host.Host());
    gone->show();
    gone->OnRow = [&](int32_t) { delete gone; };
    gone->ApplyButton->click();  // must return safely with the dialog gone
    EXPECT_TRUE(host.commits.empty());
    EXPECT_EQ(host.unlocks, 2);
}

TEST_F(ImageTools, SmoothingPreviewsOnlyAndRestoresTheViewOnClose) {
    TFilterForm d(nullptr, state, host.Host());
    // A blank view is set before show, so the test can see show replace it with the source and
    // close bring it back.
    state.WorkingImage = TPixelImage(6, 4);
    d.show();
    EXPECT_EQ(host.locks, 1);
    EXPECT_EQ(state.WorkingImage, original);  // "none" shows the source
    d.StrengthBar->setValue(32);
    // Mode 1 with strength 32 must alter the preview, which proves a smoothed image is actually
    // shown.
    d.Modes->button(1)->click();
    EXPECT_EQ(d.Mode(), 1);
    EXPECT_NE(state.WorkingImage, original);
    d.close();
    EXPECT_TRUE(host.commits.empty());
    EXPECT_EQ(host.requantizes, 0);
    EXPECT_EQ(state.WorkingImage, TPixelImage(6, 4));
    EXPECT_EQ(host.unlocks, 1);
    // ResetMode is called after close and brings the choice back to mode 0.
    d.ResetMode();
    EXPECT_EQ(d.Mode(), 0);
}

// A dialog closed without its commit leaves the view as it found it: the working image with a
// palette edit in it, the palette itself and its type, byte for byte, and nothing quantized.
TEST_F(ImageTools, EveryCloseWithoutACommitPutsBackTheViewItFound) {
    // A uniform green image whose fields beyond RGBA are also non-zero, so the equality check
    // after closing covers them too.
    TPixelImage edited(6, 4, TPixelRec{0, 255, 0, 255, 1, 2, 3, 7});
    const std::vector<TPixelRec> palette{TPixelRec{0, 255, 0, 255}, TPixelRec{9, 8, 7, 255}};
    // Each case pairs a dialog factory with the preview action to take and the road by which to
    // close without committing.
    struct Case {
        const char* name;
        std::function<TToolDialog*()> make;
        std::function<void(TToolDialog&)> preview;
        std::function<void(TToolDialog&)> close;
    };
    // The two closing roads: the Escape key and a plain close().
    const auto esc = [](TToolDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); };
    const auto box = [](TToolDialog& d) { d.close(); };
    const std::vector<Case> cases = {
        {"colour correction", [&] { return new TColorCorrection(nullptr, state, host.Host()); },
         [](TToolDialog& d) { static_cast<TColorCorrection&>(d).RedHi->setValue(130); }, esc},
        {"alpha conversion", [&] { return new TAConv(nullptr, state, host.Host()); },
         [](TToolDialog& d) { static_cast<TAConv&>(d).ThresholdBar->setValue(30); }, box},
        {"JPEG filter", [&] { return new TJPEGFilterForm(nullptr, state, host.Host()); },
         [](TToolDialog& d) { static_cast<TJPEGFilterForm&>(d).ApplyButton->click(); }, esc},
        {"JPEG filter OK unapplied", [&] { return new TJPEGFilterForm(nullptr, state, host.Host()); },
         [](TToolDialog&) {}, [](TToolDialog& d) { static_cast<TJPEGFilterForm&>(d).OkButton->click(); }},
        {"smoothing", [&] { return new TFilterForm(nullptr, state, host.Host()); },
         [](TToolDialog& d) { static_cast<TFilterForm&>(d).Modes->button(3)->click(); }, box},
    };
    // Each case starts from the same edited view, palette and order, with a fresh FakeHost, so
    // counts never carry over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.WorkingImage = edited;
        state.Palette = palette;
        state.PaletteOrder = {1, 0};
        state.PaletteSize = 2;
        state.PaletteType = TPaletteType::Custom;
        host = FakeHost();
        // The unique_ptr deletes each dialog at the end of its iteration, after the checks.
        std::unique_ptr<TToolDialog> d(c.make());
        d->show();
        c.preview(*d);
        c.close(*d);
        EXPECT_FALSE(d->isVisible());
        EXPECT_TRUE(host.commits.empty());
        EXPECT_EQ(host.requantizes, 0);
        // At least one Refresh is expected, so the restored view is redrawn.
        EXPECT_GE(host.refreshes, 1);
        EXPECT_EQ(state.WorkingImage, edited);
        EXPECT_EQ(state.Palette, palette);
        EXPECT_EQ(state.PaletteOrder, (std::vector<int32_t>{1, 0}));
        EXPECT_EQ(state.PaletteSize, 2);
        EXPECT_EQ(state.PaletteType, TPaletteType::Custom);
        EXPECT_EQ(state.SourceImage, original);
    }
    // An image of another shape meanwhile has no view to go back to: it is quantized anew.
    host = FakeHost();
    TFilterForm d(nullptr, state, host.Host());
    d.show();
    // The source is replaced by a 3x3 image while the dialog is open, so the saved 6x4 view no
    // longer fits. Closing then asks the host for exactly one requantize.
    state.SetSourceImage(TPixelImage(3, 3, TPixelRec{1, 2, 3, 255}));
    d.close();
    EXPECT_EQ(host.requantizes, 1);
}

TEST_F(ImageTools, ResizeKeepsTheWorkingShapeAndCommitsOnce) {
    // The alpha flag is cleared before loading, and the commit below is expected to report no
    // alpha.
    TPixelImage img(2, 7, TPixelRec{10, 20, 30, 255});
    state.HasAlpha = false;
    state.SetSourceImage(std::move(img));
    original = state.SourceImage;
    TResizeForm d(nullptr, state, host.Host());
    d.show();
    EXPECT_EQ(d.windowTitle(), "Image size");
    EXPECT_EQ(host.locks, 1);
    d.WidthBox->setValue(3);
    // Proportional sizing: 7 * 3/2 = 10.5, rounded to the even 10; 3/2 of the width gives 150
    // percent.
    EXPECT_EQ(d.HeightBox->value(), 10);  // 10.5 to even
    EXPECT_EQ(d.WidthPercentBox->value(), 150);
    EXPECT_TRUE(d.ResamplePending());
    // A zero width is rejected and the box returns to 3, the last accepted value.
    d.WidthBox->setValue(0);  // refused: the last good width comes back
    EXPECT_EQ(d.WidthBox->value(), 3);
    // The working image keeps its 2x7 shape. The new size only reaches the host through previews
    // and the commit.
    EXPECT_EQ(state.WorkingImage.Width(), 2);
    EXPECT_EQ(state.WorkingImage.Height(), 7);
    d.OkButton->click();
    ASSERT_EQ(host.commits.size(), 1u);
    const TToolCommit& c = host.commits[0];
    EXPECT_EQ(c.Source.Width(), 3);
    EXPECT_EQ(c.Source.Height(), 10);
    EXPECT_EQ(c.Mask, TByteImage(3, 10, 0));
    // A uniform colour keeps its green of 20 through resampling.
    EXPECT_EQ(c.Source[5][1].G, 20);
    EXPECT_FALSE(c.HasAlpha);
    EXPECT_EQ(state.SourceImage, original);
    EXPECT_EQ(host.unlocks, 1);
    ASSERT_FALSE(host.previews.empty());
    // A null QImage tells the host to drop the preview.
    EXPECT_TRUE(host.previews.back().isNull());  // back to the normal view
}

TEST_F(ImageTools, CanvasSizeAnchorsAndEscape) {
    TResizeForm d(nullptr, state, host.Host());
    // CanvasMode is set before show, which picks the title and leaves proportional sizing
    // unchecked.
    d.CanvasMode = 1;
    state.HasAlpha = false;
    d.show();
    EXPECT_EQ(d.windowTitle(), "Canvas size");
    EXPECT_FALSE(d.PropSize->isChecked());
    d.WidthBox->setValue(9);
    d.HeightBox->setValue(5);
    // CanvasAnchor reports the button index plus one. With this anchor the 6x4 image sits at x =
    // 9-6 = 3, y = 5-4 = 1, and the new border is transparent.
    d.AnchorButtons[8]->click();
    EXPECT_EQ(d.CanvasAnchor(), 9);
    EXPECT_TRUE(d.AnchorButtons[8]->isChecked());
    EXPECT_FALSE(d.AnchorButtons[4]->isChecked());
    ASSERT_EQ(d.Preview().Width(), 9);
    EXPECT_EQ(d.Preview()[1][3], original[0][0]);
    EXPECT_EQ(d.Preview()[0][0].A, 0);
    ASSERT_FALSE(host.previews.empty());
    EXPECT_EQ(host.previews.back().size(), QSize(9, 5));
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_TRUE(host.commits.empty());
    EXPECT_TRUE(host.previews.back().isNull());
    EXPECT_EQ(state.SourceImage, original);

    d.show();
    d.HeightBox->setValue(6);
    d.OkButton->click();
    ASSERT_EQ(host.commits.size(), 1u);
    // The state had no alpha, but a grown canvas has transparent border pixels, so the commit
    // carries alpha.
    EXPECT_TRUE(host.commits[0].HasAlpha);  // the canvas grew
    EXPECT_EQ(host.commits[0].Source.Height(), 6);
}

// Pending layout requests done, as the window system would before the user sees the dialog.
QSize Settled(QDialog& d) {
    // Posted events are delivered and the layout is activated, so the size read is the one the
    // dialog settles on, not a stale one.
    QCoreApplication::sendPostedEvents();
    d.layout()->activate();
    return d.size();
}

// The widget's top-left corner in dialog coordinates, used to detect a button that moved.
QPoint PlaceIn(QDialog& d, QWidget* w) { return w->mapTo(&d, QPoint(0, 0)); }

TEST_F(ImageTools, DialogsKeepTheirSizeThroughTheirActions) {
    {
        // "Apply" shows its progress and Cancel while it runs: "OK" stays where it was.
        TJPEGFilterForm d(nullptr, state, host.Host());
        d.show();
        const QSize before = Settled(d);
        const QPoint ok = PlaceIn(d, d.OkButton);
        QSize during;
        // The size is sampled mid-run, while the progress bar is showing.
        d.OnRow = [&](int32_t) {
            during = Settled(d);
            EXPECT_TRUE(d.ProgressBar->isVisible());
        };
        // Apply runs twice, so the second run checks that hiding the progress after the first left
        // the layout unchanged.
        for (int run = 0; run < 2; ++run) {
            d.ApplyButton->click();
            ASSERT_TRUE(d.Applied());
            EXPECT_EQ(during, before);
            EXPECT_EQ(Settled(d), before);
            EXPECT_EQ(PlaceIn(d, d.OkButton), ok);
            EXPECT_FALSE(d.ProgressBar->isVisible());
        }
        d.close();
    }
    {
        TFilterForm d(nullptr, state, host.Host());
        d.show();
        const QSize before = Settled(d);
        // Every smoothing mode is applied with its own strength (8, 16, 24, 32), and the size is
        // checked after each.
        for (int mode = 1; mode <= 4; ++mode) {
            d.Modes->button(mode)->click();
            d.StrengthBar->setValue(8 * mode);
            d.ApplyButton->click();
            EXPECT_EQ(Settled(d), before) << mode;
        }
        d.close();
    }
    {
        TAConv d(nullptr, state, host.Host());
        d.show();
        const QSize before = Settled(d);
        for (int method = 0; method < d.DitheringBox->count(); ++method) {
            d.DitheringBox->setCurrentIndex(method);
            // The bar's two ends and a middle value, under each dithering method, since captions
            // change with both.
            for (int v : {0, 100, 255}) {
                d.ThresholdBar->setValue(v);
                EXPECT_EQ(Settled(d), before) << method << " " << v;
            }
        }
        d.close();
    }
    {
        TColorCorrection d(nullptr, state, host.Host());
        d.show();
        const QSize before = Settled(d);
        for (QSlider* s : {d.RedLo, d.GreenHi, d.AlphaLo}) {
            s->setValue(s->maximum() / 2);
            EXPECT_EQ(Settled(d), before);
        }
        d.close();
    }
    {
        TResizeForm d(nullptr, state, host.Host());
        d.show();
        const QSize before = Settled(d);
        d.WidthBox->setValue(12);
        // ResampleTick is driven by hand twice, so the size is checked after the pending resample
        // of width 12 has been processed.
        d.ResampleTick();
        d.ResampleTick();
        EXPECT_EQ(Settled(d), before);
        d.close();
    }
}

TEST_F(ImageTools, ResizeShowsTheCappedSizeItProduces) {
    // 600x400 widened to 6000: constrained, the width stops at 4096 and the height follows it;
    // unconstrained, only the width is held. The boxes show before OK what OK gives.
    struct Case {
        bool constrained;
        int width, height, widthPercent, heightPercent;
    };
    // 4096/600 = 6.83, so the width percentage is 683. Constrained, the height is 400*4096/600 =
    // 2730.67, rounded to 2731; unconstrained, it stays 400 at 100%.
    for (const Case& c : {Case{true, 4096, 2731, 683, 683}, Case{false, 4096, 400, 683, 100}}) {
        SCOPED_TRACE(c.constrained);
        state.HasAlpha = false;
        state.SetSourceImage(TPixelImage(600, 400, TPixelRec{10, 20, 30, 255}));
        host.commits.clear();
        TResizeForm d(nullptr, state, host.Host());
        d.show();
        ASSERT_TRUE(d.PropSize->isChecked());
        // Clicking the checked box turns proportional sizing off.
        if (!c.constrained) d.PropSize->click();
        d.MethodBox->setCurrentIndex(0);  // "Nearest": the size is what counts here
        d.WidthBox->setValue(6000);
        EXPECT_EQ(d.WidthBox->value(), c.width);
        EXPECT_EQ(d.HeightBox->value(), c.height);
        EXPECT_EQ(d.WidthPercentBox->value(), c.widthPercent);
        EXPECT_EQ(d.HeightPercentBox->value(), c.heightPercent);
        d.OkButton->click();
        ASSERT_EQ(host.commits.size(), 1u);
        EXPECT_EQ(host.commits[0].Source.Width(), c.width);
        EXPECT_EQ(host.commits[0].Source.Height(), c.height);
        // The last preview shown before the close cleared it.
        ASSERT_GE(host.previews.size(), 2u);
        // Closing appends a null preview last, so the one before it is the final sized preview.
        EXPECT_EQ(host.previews[host.previews.size() - 2].size(), QSize(c.width, c.height));
    }
    // A one-pixel column unconstrained keeps its typed width beside the capped height.
    state.SetSourceImage(TPixelImage(1, 4000, TPixelRec{10, 20, 30, 255}));
    host.commits.clear();
    TResizeForm d(nullptr, state, host.Host());
    d.show();
    // Proportional sizing is turned off so width and height are typed independently. The height of
    // 5000 is held at 4096 while the typed width of 10 stays.
    d.PropSize->click();
    d.WidthBox->setValue(10);
    d.HeightBox->setValue(5000);
    EXPECT_EQ(d.HeightBox->value(), 4096);
    d.OkButton->click();
    ASSERT_EQ(host.commits.size(), 1u);
    EXPECT_EQ(host.commits[0].Source.Width(), 10);
    EXPECT_EQ(host.commits[0].Source.Height(), 4096);
}

class LossyDialogSize : public MainWindowTest {};

TEST_F(LossyDialogSize, ChoicesThatSwapItsGroupsKeepItsSize) {
    // The lossy dialog needs the external cjpeg encoder, so the test is skipped when it is absent.
    if (!std::filesystem::exists("/usr/bin/cjpeg")) GTEST_SKIP() << "cjpeg missing";
    form_->OpenImage(SuiteFile("basn2c08.png"));
    // The save is expected to succeed and to leave the lossy dialog open for the checks below.
    ASSERT_TRUE(form_->SaveCommands().SaveAs(QString::fromStdString((base_ / "lossy").string()), 6));
    jx::TLossyForm* d = form_->FileDialogs().LossyForm();
    ASSERT_TRUE(d->isVisible());
    const QSize before = Settled(*d);
    // "Frequency" shows the chroma quality bar where "Spatial" shows the subsampling group.
    for (const char* choice : {"Frequency", "Spatial", "RGB", "YUV", "Frequency"}) {
        for (QRadioButton* b : d->findChildren<QRadioButton*>())
            if (b->text() == choice) b->click();
        EXPECT_EQ(Settled(*d), before) << choice;
    }
    d->close();
}

// The window's own road: 16 colours, one entry replaced by green, a count typed but not entered.
// Every dialog that closes without its commit (and the lossy dialog's Save and Cancel alike)
// leaves the picture, the palette, the count box and the history as they were.
class ClosingWithoutACommit : public MainWindowTest {};

TEST_F(ClosingWithoutACommit, KeepsThePaletteEditAndTheUnenteredCount) {
    form_->OpenImage(SuiteFile("basn2c08.png"));
    ASSERT_TRUE(form_->State().HasImage());
    form_->PalettePanel()->Colors()->setEditText("16");
    // ColorsSelect commits the typed count, quantizing to 16 colours.
    form_->PalettePanel()->ColorsSelect();
    ASSERT_EQ(form_->State().PaletteSize, 16);
    const jx::TPixelRec green{0, 255, 0, 255};
    // The picker is replaced so the palette edit puts green into one entry without a modal dialog.
    form_->PaletteCommands().SetColorPicker([&](QRect, uint32_t, const jx::TPixelRec&) { return std::optional(green); });
    form_->PaletteCommands().PaletteEditColor(true);
    const jx::EngineState& st = form_->State();
    ASSERT_TRUE(std::any_of(st.WorkingImage.Vector().begin(), st.WorkingImage.Vector().end(),
                            [&](const jx::TPixelRec& p) { return SameRgba(p, green); }));
    // This count is typed but never entered, so every close below must leave the text in the box
    // as it is.
    form_->PalettePanel()->Colors()->setEditText("4");  // no Enter
    const jx::TPixelImage working = st.WorkingImage;
    const std::vector<jx::TPixelRec> palette = st.Palette;
    const int32_t size = st.PaletteSize;
    const jx::TPaletteType type = st.PaletteType;
    const int states = form_->UndoStore().Count();
    // This compares the view, palette, size, type, count text and undo history with the snapshot,
    // and checks that no dialog left the window locked.
    const auto expectUnchanged = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(st.WorkingImage, working);
        EXPECT_EQ(st.Palette, palette);
        EXPECT_EQ(st.PaletteSize, size);
        EXPECT_EQ(st.PaletteType, type);
        EXPECT_EQ(form_->PalettePanel()->Colors()->currentText(), "4");
        EXPECT_EQ(form_->UndoStore().Count(), states);
        EXPECT_FALSE(form_->Locked());
    };

    jx::TToolDialogs& tools = form_->Tools();
    const std::vector<std::pair<const char*, jx::TToolDialog*>> dialogs = {
        {"colour correction", tools.ColorCorrection()},
        {"alpha conversion", tools.AConv()},
        {"JPEG filter", tools.JPEGFilterForm()},
        {"smoothing", tools.FilterForm()},
    };
    // Each tool is opened through the window's own Show and escaped at once, with no preview made.
    for (const auto& [name, d] : dialogs) {
        tools.Show(d);
        ASSERT_TRUE(d->isVisible()) << name;
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible()) << name;
        expectUnchanged(name);
    }
    // These two cases change the preview before closing, so the restore is tested against a view
    // that really changed.
    tools.Show(tools.FilterForm());
    tools.FilterForm()->Modes->button(1)->click();  // a smoothed preview
    EXPECT_NE(st.WorkingImage, working);
    tools.FilterForm()->close();
    expectUnchanged("smoothing previewed");
    tools.Show(tools.ColorCorrection());
    tools.ColorCorrection()->RedHi->setValue(130);
    tools.ColorCorrection()->close();
    expectUnchanged("colour correction previewed");

    if (!std::filesystem::exists("/usr/bin/cjpeg")) GTEST_SKIP() << "cjpeg missing";
    jx::TLossyForm* lossy = form_->FileDialogs().LossyForm();
    const QString out = QString::fromStdString((base_ / "x").string());
    ASSERT_TRUE(form_->SaveCommands().SaveAs(out, 6));
    ASSERT_TRUE(lossy->isVisible());
    // The lossy dialog shows its JPEG preview in the working image, which Escape must undo.
    EXPECT_NE(st.WorkingImage, working);  // the JPEG preview
    QTest::keyClick(lossy, Qt::Key_Escape);
    EXPECT_FALSE(lossy->isVisible());
    expectUnchanged("lossy Esc");
    ASSERT_TRUE(form_->SaveCommands().SaveAs(out, 6));
    // Saving writes the JPEG file, yet the view, palette and history must still come back as they
    // were before the dialog.
    lossy->SaveClick();
    EXPECT_FALSE(lossy->isVisible());
    EXPECT_TRUE(std::filesystem::exists(base_ / "x.jpg"));
    expectUnchanged("lossy Save");
}

}  // namespace
