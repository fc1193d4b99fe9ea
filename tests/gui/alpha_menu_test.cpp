/*
 * Tests for the image menu's split of partly transparent images into tabs, its background choices,
 * and which colour dialogs reach the main window's picker. Before the window shows, the fixture
 * swaps in a stub picker. The stub counts its calls, keeps the colour each call opens at, and
 * returns `pick_`, where an empty optional means the dialog was cancelled. Menu actions are found
 * by object name and triggered directly. The split's tabs come from the alpha commands' tab bar.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTabBar>
#include <filesystem>
#include <unistd.h>

#include "gui/alpha_menu.h"
#include "gui/grid_settings.h"
#include "gui/file_dialogs.h"
#include "gui/main_form.h"
#include "gui/palette_commands.h"
#include "gui/picture_dialogs.h"
#include "gui/quantizer_settings.h"
#include "gui_app.h"
#include "window_fixture.h"
#include "platform/session.h"

namespace fs = std::filesystem;

namespace {

// Packs each pixel into one word so whole images compare as plain vectors: R is the lowest byte
// and A the highest, so R=0x10, G=0x20, B=0x30, A=255 gives 0xFF302010.
std::vector<uint32_t> Rgba(const jx::TPixelImage& img) {
    std::vector<uint32_t> out;
    for (const jx::TPixelRec& p : img.Vector())
        out.push_back(uint32_t(p.R) | uint32_t(p.G) << 8 | uint32_t(p.B) << 16 | uint32_t(p.A) << 24);
    return out;
}

class AlphaMenuTest : public MainWindowTest {
protected:
    void BeforeShow() override {
        // Installed in BeforeShow so that every pick made during a test reaches the stub,
        // including picks made from other forms.
        form_->SetColorPicker([this](const std::optional<jx::TPixelRec>& start) {
            ++picks_;
            starts_.push_back(start);
            return pick_;
        });
    }
    QMenu* Menu() { return form_->PaletteCommands().ImageMenu(); }
    QAction* Item(const char* name) { return Menu()->findChild<QAction*>(name); }
    // Emitting aboutToShow lets the menu update its items, as when the user opens it, before the
    // enabled state is read.
    bool SplitOffered() {
        emit Menu()->aboutToShow();
        return Item("SplitImage")->isEnabled();
    }
    QTabBar* Tabs() { return form_->AlphaCommands().FileTabs(); }

    // Number of picker calls so far; the start colours are kept in the same order in `starts_`.
    int picks_ = 0;
    std::vector<std::optional<jx::TPixelRec>> starts_;
    // What the next pick returns; left empty, every pick acts as a cancel.
    std::optional<jx::TPixelRec> pick_;
};

// The split needs alpha values strictly between 0 and 255, is offered only while no tabs exist,
// and writes one BMP per tab into the session folder.
TEST_F(AlphaMenuTest, SplitOfferedOnlyWithPartialAlphaAndOnce) {
    EXPECT_FALSE(SplitOffered());  // no image
    form_->OpenImage(SuiteFile("basn2c08.png"));  // opaque
    EXPECT_FALSE(SplitOffered());
    form_->OpenImage(SuiteFile("tbrn2c08.png"));  // alpha 0 or 255 only
    ASSERT_TRUE(form_->State().HasAlpha);
    EXPECT_FALSE(SplitOffered());
    Item("SplitImage")->trigger();  // not offered: nothing happens
    EXPECT_FALSE(Tabs()->isVisible());

    form_->OpenImage(SuiteFile("basn6a08.png"));  // partial alpha
    EXPECT_TRUE(SplitOffered());
    Item("SplitImage")->trigger();
    ASSERT_TRUE(Tabs()->isVisible());
    ASSERT_EQ(Tabs()->count(), 3);
    EXPECT_EQ(Tabs()->tabText(0), "Original");
    EXPECT_EQ(Tabs()->tabText(1), "Opaque");
    EXPECT_EQ(Tabs()->tabText(2), "Translucent");
    for (const char* f : {"Original.bmp", "Opaque.bmp", "Translucent.bmp"})
        EXPECT_TRUE(fs::exists(fs::path(session_->Path()) / f)) << f;
    EXPECT_FALSE(SplitOffered());  // the tabs exist

    form_->OpenImage(SuiteFile("basn6a08.png"));  // a new image leaves the split
    EXPECT_FALSE(Tabs()->isVisible());
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_TRUE(SplitOffered());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
}

TEST_F(AlphaMenuTest, TabSwitchesKeepEditsAndWaitForTheLock) {
    form_->OpenImage(SuiteFile("basn6a08.png"));
    Item("SplitImage")->trigger();
    const auto original = Rgba(form_->State().SourceImage);
    Tabs()->setCurrentIndex(1);
    EXPECT_EQ(form_->AlphaCommands().SplitView().Current(), 1);
    EXPECT_NE(Rgba(form_->State().SourceImage), original);
    Item("Grayscale1")->trigger();
    const auto editedOpaque = Rgba(form_->State().SourceImage);
    // The split view's state plus the grayscale edit; back on tab 0 the count is 1, so each tab
    // keeps its own undo history.
    EXPECT_EQ(form_->UndoStore().Count(), 2);

    Tabs()->setCurrentIndex(0);
    EXPECT_EQ(Rgba(form_->State().SourceImage), original);
    EXPECT_EQ(form_->UndoStore().Count(), 1);

    form_->LockMainWindow();
    Tabs()->setCurrentIndex(1);
    EXPECT_EQ(Tabs()->currentIndex(), 0);  // refused while a tool dialog is open
    EXPECT_EQ(Rgba(form_->State().SourceImage), original);
    form_->UnlockMainWindow();

    Tabs()->setCurrentIndex(1);
    EXPECT_EQ(Rgba(form_->State().SourceImage), editedOpaque);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
}

TEST_F(AlphaMenuTest, BackgroundChoiceAndItsFallbacks) {
    auto& s = form_->State();
    Item("BackgroundColor")->trigger();  // cancelled: nothing changes
    EXPECT_EQ(s.BackgroundMode, jx::TBackgroundMode::Grid);
    EXPECT_TRUE(Item("BackgroundGrid")->isChecked());
    // The cancelled pick is still a call, so it is recorded here.
    ASSERT_EQ(starts_.size(), 1u);
    // The picker opens at the background colour, so OK without a change keeps it.
    ASSERT_TRUE(starts_[0].has_value());
    // The background colour packs R, G and B the same way as Rgba without alpha, so 0x302010 below
    // is R=0x10, G=0x20, B=0x30.
    EXPECT_EQ(starts_[0]->R | starts_[0]->G << 8 | starts_[0]->B << 16, s.BackgroundColor);
    EXPECT_EQ(starts_[0]->A, 255);

    pick_ = jx::TPixelRec{};
    pick_->R = 0x10;
    pick_->G = 0x20;
    pick_->B = 0x30;
    pick_->A = 255;
    Item("BackgroundColor")->trigger();
    EXPECT_EQ(s.BackgroundMode, jx::TBackgroundMode::Color);
    EXPECT_EQ(s.BackgroundColor, 0x302010);
    EXPECT_TRUE(Item("BackgroundColor")->isChecked());
    pick_.reset();
    Item("BackgroundColor")->trigger();  // opens at the colour just chosen
    // The cancel, the chosen colour, and this call; index 2 is this call's start.
    ASSERT_EQ(starts_.size(), 3u);
    ASSERT_TRUE(starts_[2].has_value());
    EXPECT_EQ(starts_[2]->R, 0x10);
    EXPECT_EQ(starts_[2]->G, 0x20);
    EXPECT_EQ(starts_[2]->B, 0x30);
    EXPECT_EQ(s.BackgroundColor, 0x302010);
    EXPECT_EQ(s.BackgroundMode, jx::TBackgroundMode::Color);

    // An empty path from the dialog stands for Cancel.
    form_->AlphaCommands().PictureFileDialog = [] { return QString(); };
    Item("BackgroundPicture")->trigger();  // cancelled: back to the grid
    EXPECT_EQ(s.BackgroundMode, jx::TBackgroundMode::Grid);
    EXPECT_TRUE(Item("BackgroundGrid")->isChecked());

    form_->AlphaCommands().PictureFileDialog = [] { return QString(JX_TEST_DATA_DIR "/no/such.png"); };
    Item("BackgroundPicture")->trigger();  // a failed load: said so, back to the grid
    EXPECT_EQ(s.BackgroundMode, jx::TBackgroundMode::Grid);
    // The one message is the failed load; the count stays at 1 below, so loading the PPM adds
    // none.
    EXPECT_EQ(messages_.size(), 1);

    form_->AlphaCommands().PictureFileDialog = [] { return SuiteFile("basn2c08.png"); };
    Item("BackgroundPicture")->trigger();
    EXPECT_EQ(s.BackgroundMode, jx::TBackgroundMode::Picture);
    EXPECT_TRUE(Item("BackgroundPicture")->isChecked());
    EXPECT_EQ(s.BackgroundPicture.Width(), 32);

    // A portable pixel map is found through the picture registry.
    const QString ppm = QDir::temp().filePath(QString("jx_background_%1.ppm").arg(QCoreApplication::applicationPid()));
    {
        QFile f(ppm);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A plain-text PPM, 2 wide and 1 high with maximum 255, whose pixels are (10,20,30) and
        // (40,50,60); row 0, column 1 is therefore R 40, B 60.
        f.write("P3 2 1 255\n10 20 30 40 50 60\n");
    }
    form_->AlphaCommands().PictureFileDialog = [ppm] { return ppm; };
    Item("BackgroundPicture")->trigger();
    // Removed before the assertions, so that a failing ASSERT, which returns early, does not leave
    // the file behind.
    QFile::remove(ppm);
    EXPECT_EQ(messages_.size(), 1) << messages_.join("\n").toStdString();
    ASSERT_EQ(s.BackgroundMode, jx::TBackgroundMode::Picture);
    ASSERT_EQ(s.BackgroundPicture.Width(), 2);
    EXPECT_EQ(s.BackgroundPicture[0][1].R, 40);
    EXPECT_EQ(s.BackgroundPicture[0][1].B, 60);
}

TEST_F(AlphaMenuTest, TheBackgroundDialogListsWhatTheRegistryLoads) {
    jx::TMyOpenPictureDialog* d = form_->AlphaCommands().BackgroundPictureDialog();
    ASSERT_NE(d, nullptr);
    const QStringList filters = d->nameFilters();
    ASSERT_FALSE(filters.isEmpty());
    for (const char* pattern : {"*.ppm", "*.pgm", "*.pbm", "*.png", "*.psd", "*.tga", "*.webp"}) {
        EXPECT_TRUE(filters.front().contains(pattern)) << pattern;  // "All"
        // Each pattern must start exactly one of the later filters' pattern lists, as in "Name
        // (*.ppm ...".
        EXPECT_EQ(filters.mid(1).filter(QString("(%1 ").arg(pattern)).size(), 1) << pattern;  // a filter of its own
    }
    // "Open" keeps its own list: the image opener goes by it.
    EXPECT_FALSE(form_->FileDialogs().OpenPictureDialog()->nameFilters().join(' ').contains("*.ppm"));
}

// Three of the four steps pick a colour: the grid's first colour, the quantizer's pick, and the
// palette edit. Opening the image makes none. The second call opens at QColor(1, 2, 3), hence its
// blue value of 3.
TEST_F(AlphaMenuTest, EveryColourPickGoesToTheWindowsPicker) {
    form_->GridSettingsForm()->FirstColorMouseDown();
    form_->QuantizerSettingsForm()->PickColor(QColor(1, 2, 3));
    form_->OpenImage(SuiteFile("basn3p02.png"));
    form_->PaletteCommands().PaletteEditColor(false);
    EXPECT_EQ(picks_, 3);
    ASSERT_TRUE(starts_[1].has_value());
    EXPECT_EQ(starts_[1]->B, 3);
}

}  // namespace
