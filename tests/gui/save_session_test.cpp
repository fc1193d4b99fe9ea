/*
 * Tests of saving from a main window built by MainWindowTest. They cover the tools copied into the
 * session folder at start, Save As output whose decoded pixels must match the working image, and
 * the error, cancel and signal paths, checked through status panel 4 and messages_. SlowScriptTest
 * installs a shell script that sleeps 60 seconds as the own optimisation step. Zero-delay timers
 * can then act while SaveAs waits on it: they fire only because SaveAs pumps events while the tool
 * runs. The checks after SaveAs returns see the final state of the window and its folder.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QAction>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fileio/tools.h"
#include "gui/lossy_form.h"
#include "gui/file_dialogs.h"
#include "gui/main_form.h"
#include "gui/save_commands.h"
#include "gui/termination_signals.h"
#include "gui/palette_panel.h"
#include "gui/quantizer_settings.h"
#include "gui_app.h"
#include "window_fixture.h"
#include "platform/session.h"

namespace fs = std::filesystem;

namespace {

// A main window with a real session folder in a private temporary base.
class SaveSessionTest : public MainWindowTest {
protected:
    // Opens a suite image, then sets the palette combo's text and calls ColorsSelect to apply it,
    // the way a typed colour count would be applied.
    void OpenQuantized(const char* name, const char* colors) {
        form_->OpenImage(SuiteFile(name));
        ASSERT_TRUE(form_->State().HasImage());
        form_->PalettePanel()->Colors()->setEditText(colors);
        form_->PalettePanel()->ColorsSelect();
    }

    // The saved file, decoded, equals the working image (alpha too when the image has it).
    void ExpectSavedImageIsWorkingImage(const fs::path& file) {
        // Converting to ARGB32 lets pixel() return alpha for every format, including paletted GIF
        // and BMP.
        const QImage img = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(img.isNull()) << file;
        const jx::EngineState& st = form_->State();
        ASSERT_EQ(img.width(), st.ImageWidth());
        ASSERT_EQ(img.height(), st.ImageHeight());
        // After the ARGB32 conversion hasAlphaChannel is always true, so the second, unconverted
        // load decides whether the file itself carries alpha.
        EXPECT_EQ(img.hasAlphaChannel() && QImage(QString::fromStdString(file.string())).hasAlphaChannel(),
                  st.HasAlpha);
        int wrong = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb q = img.pixel(x, y);
                const jx::TPixelRec& p = st.WorkingImage[y][x];
                // Opaque images are compared against 255. A pixel with alpha 0 is checked for
                // alpha only, because the colour channels are skipped when a is 0.
                const int a = st.HasAlpha ? p.A : 255;
                if (qAlpha(q) != a || (a != 0 && (qRed(q) != p.R || qGreen(q) != p.G || qBlue(q) != p.B))) ++wrong;
            }
        // Mismatches are counted rather than reported per pixel, so a bad file gives one failure
        // instead of thousands.
        EXPECT_EQ(wrong, 0);
    }

    // Quillox is looked for in the session folder, because the tools are run from there.
    bool HaveQuillox() const { return fs::exists(session_->FilePath("quillox")); }
};

TEST_F(SaveSessionTest, ToolsArePlacedAtStartAndGoneAfterClose) {
    // Each tool found beside the executable with a non-empty source must have been copied into the
    // session folder under its name.
    for (const jx::ToolSource& t : jx::LocateTools(jx::ExecutableDir())) {
        if (t.from.empty()) continue;
        EXPECT_TRUE(fs::exists(session_->FilePath(t.name))) << t.name;
    }
    // The build tree's quillox is found from the test program's folder too.
    if (fs::exists(jx::ExecutableDir().parent_path() / "bin" / "quillox")) {
        EXPECT_TRUE(HaveQuillox());
    }
    // The lock file is left out of the count, so the folder may hold the tools and the lock and
    // nothing else.
    size_t entries = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(session_->Path()))
        entries += e.path().filename() != jx::SessionFolder::kLockName;
    EXPECT_EQ(form_->InstalledTools().size(), entries);
    // The path is read before close, because close removes the folder.
    const std::string folder = session_->Path();
    form_->close();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(form_->InstalledTools().empty());
}

TEST_F(SaveSessionTest, SaveAsWritesAnOptimizedPngOfTheWorkingImage) {
    OpenQuantized("basn2c08.png", "16");
    form_->Options().optimization = 0;  // "Fast": quillox alone
    const fs::path out = base_ / "out.png";
    // With no filter index given, SaveAs writes PNG, and panel 4 reports the exact size of the
    // file on disk.
    ASSERT_TRUE(form_->SaveCommands().SaveAs(QString::fromStdString(out.string()))) << messages_.join("\n").toStdString();
    ExpectSavedImageIsWorkingImage(out);
    EXPECT_EQ(form_->StatusPanels().Text(4), QString("Write (png): %1 bytes").arg(fs::file_size(out)));
    const QString info = form_->QuantizerSettingsForm()->InfoText->toPlainText();
    EXPECT_TRUE(info.contains(QString("Write: %1 bytes (").arg(fs::file_size(out))));
    if (HaveQuillox()) {
        EXPECT_FALSE(info.contains("quillox")) << info.toStdString();  // no warning about it
    }
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
    // The chain's intermediates are gone; the tools stay for the next save.
    EXPECT_FALSE(fs::exists(session_->FilePath("0.png")));
    EXPECT_FALSE(fs::exists(session_->FilePath("1.png")));
}

TEST_F(SaveSessionTest, SaveAsKeepsAlphaAndAddsTheExtension) {
    OpenQuantized("basn6a08.png", "64");
    ASSERT_TRUE(form_->State().HasAlpha);
    form_->Options().optimization = 2;  // "Slow": quillox and advdef, the smaller one wins
    // A name without an extension gets ".png" added, so the check reads alpha.png.
    ASSERT_TRUE(form_->SaveCommands().SaveAs(QString::fromStdString((base_ / "alpha").string())))
        << messages_.join("\n").toStdString();
    ExpectSavedImageIsWorkingImage(base_ / "alpha.png");
}

TEST_F(SaveSessionTest, OtherFiltersWriteTheirFormatUnderItsExtension) {
    OpenQuantized("basn2c08.png", "16");
    // Filter indexes 2 and 3 write GIF and BMP. The name passed ends in .png, but the file takes
    // the filter's extension, so out.png is never created.
    for (const auto& [index, ext] : {std::pair{2, "gif"}, std::pair{3, "bmp"}}) {
        ASSERT_TRUE(form_->SaveCommands().SaveAs(QString::fromStdString((base_ / "out.png").string()), index))
            << messages_.join("\n").toStdString();
        const fs::path file = base_ / (std::string("out.") + ext);
        ExpectSavedImageIsWorkingImage(file);
        EXPECT_EQ(form_->StatusPanels().Text(4), QString("Write (%1): %2 bytes").arg(ext).arg(fs::file_size(file)));
    }
    EXPECT_FALSE(fs::exists(base_ / "out.png"));
    // Another image has not been written: the last save's size goes.
    form_->OpenImage(SuiteFile("basn3p02.png"));
    EXPECT_TRUE(form_->StatusPanels().Text(4).isEmpty()) << form_->StatusPanels().Text(4).toStdString();
    // JPEG goes through the quality dialog: nothing is written until its Save.
    EXPECT_TRUE(form_->SaveCommands().SaveAs(QString::fromStdString((base_ / "out").string()), 6));
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_FALSE(fs::exists(base_ / "out.jpg"));
    form_->FileDialogs().LossyForm()->close();
}

TEST_F(SaveSessionTest, UnwritableDestinationIsShownAndTheWindowLivesOn) {
    OpenQuantized("basn3p02.png", "TrueColor");
    // The missing parent folders make the write fail. Afterwards the window must be unlocked and
    // no tool marked running, which the later save relies on.
    EXPECT_FALSE(form_->SaveCommands().SaveAs(QString::fromStdString((base_ / "no" / "such" / "x.png").string())));
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_EQ(form_->StatusPanels().Text(4), "Error...");
    EXPECT_FALSE(form_->Locked());
    EXPECT_FALSE(form_->SaveCommands().ToolRunning());
    // A later save works.
    EXPECT_TRUE(form_->SaveCommands().SaveAs(QString::fromStdString((base_ / "x.png").string())));
}

TEST_F(SaveSessionTest, MissingScriptIsReportedAndNothingIsWritten) {
    OpenQuantized("basn3p02.png", "TrueColor");
    // Optimisation 4 runs the script named in Options().own. A missing script stops SaveAs before
    // any file is written.
    form_->Options().optimization = 4;
    form_->Options().own = (base_ / "none.sh").string();
    const fs::path out = base_ / "x.png";
    EXPECT_FALSE(form_->SaveCommands().SaveAs(QString::fromStdString(out.string())));
    ASSERT_EQ(messages_.size(), 1);
    // The message ends its first line with "\n\r" in that order, exactly as the code builds it.
    EXPECT_EQ(messages_[0], QString("Batch file is not found: \"%1\".\n\rCheck the settings are correct.")
                                .arg(QString::fromStdString((base_ / "none.sh").string())));
    EXPECT_EQ(form_->StatusPanels().Text(4), "Error...");
    EXPECT_FALSE(fs::exists(out));
}

// A script that fails, or writes garbage: the unoptimised PNG is kept, and the status bar and a
// message say so rather than only the size written.
TEST_F(SaveSessionTest, AFailedScriptIsShownInTheStatusBarAndAMessage) {
    OpenQuantized("basn3p02.png", "TrueColor");
    form_->Options().optimization = 4;
    const fs::path script = base_ / "opt.sh";
    // The two bodies cover a non-zero exit and a script that overwrites the file with bytes that
    // are not a PNG. In both cases the decoded file must still equal the working image.
    for (const char* body : {"exit 3\n", "printf garbage > \"$1\"\n"}) {
        SCOPED_TRACE(body);
        std::ofstream(script) << "#!/bin/sh\n" << body;
        // The script is rewritten on each pass, and owner_all permissions let it be executed.
        fs::permissions(script, fs::perms::owner_all);
        form_->Options().own = script.string();
        // Messages are cleared so that each pass expects exactly one.
        messages_.clear();
        const fs::path out = base_ / "x.png";
        ASSERT_TRUE(form_->SaveCommands().SaveAs(QString::fromStdString(out.string())));
        ExpectSavedImageIsWorkingImage(out);
        const QString status = form_->StatusPanels().Text(4);
        EXPECT_TRUE(status.startsWith(QString("Write (png): %1 bytes; script ").arg(fs::file_size(out))))
            << status.toStdString();
        EXPECT_TRUE(status.endsWith("0.png was kept as it was.")) << status.toStdString();
        ASSERT_EQ(messages_.size(), 1);
        EXPECT_TRUE(messages_[0].startsWith(QString("\"%1\" was written, but not optimised as asked:\n")
                                                .arg(QString::fromStdString(out.string()))))
            << messages_[0].toStdString();
        // The message must repeat the status text after "; ", which is the script's part of the
        // report.
        EXPECT_TRUE(messages_[0].contains(status.mid(status.indexOf("; ") + 2))) << messages_[0].toStdString();
    }
}

// A script that would run long: the save is stopped from inside its pumped wait.
class SlowScriptTest : public SaveSessionTest {
protected:
    void SetUp() override {
        SaveSessionTest::SetUp();
        const fs::path script = base_ / "slow.sh";
        // The 60-second sleep keeps the tool running while the tests act, so a cancel that fails
        // shows up as a minute-long test.
        std::ofstream(script) << "#!/bin/sh\nsleep 60\n";
        fs::permissions(script, fs::perms::owner_all);
        form_->Options().optimization = 4;
        form_->Options().own = script.string();
        OpenQuantized("basn3p02.png", "TrueColor");
    }
};

TEST_F(SlowScriptTest, EscCancelsTheRunningTool) {
    // The zero-delay timer fires inside SaveAs's pumped wait while the script runs. Esc on the
    // image scroll area requests the cancel.
    QTimer::singleShot(0, form_.get(), [this] {
        EXPECT_TRUE(form_->SaveCommands().ToolRunning());
        QTest::keyClick(form_->ImageScroll(), Qt::Key_Escape);
    });
    const fs::path out = base_ / "x.png";
    // A cancelled save returns false, writes nothing and leaves the window unlocked.
    EXPECT_FALSE(form_->SaveCommands().SaveAs(QString::fromStdString(out.string())));
    EXPECT_EQ(form_->StatusPanels().Text(4), "Canceled...");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(form_->Locked());
}

TEST_F(SlowScriptTest, CloseDuringTheRunAsksThenCancelsAndCloses) {
    int asked = 0;
    // This answers yes to the stop question. It must be asked exactly once, and only while the
    // tool still runs.
    form_->SaveCommands().AskStopSave = [&] {
        ++asked;
        EXPECT_TRUE(form_->SaveCommands().ToolRunning()) << "asked while the save still runs";
        return true;
    };
    // The close requested during the run completes only after SaveAs returns. The processEvents
    // call below lets it finish, and the session folder goes with the window.
    QTimer::singleShot(0, form_.get(), [this] { form_->close(); });
    const std::string folder = session_->Path();
    EXPECT_FALSE(form_->SaveCommands().SaveAs(QString::fromStdString((base_ / "x.png").string())));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form_->StatusPanels().Text(4), "Canceled...");
    QApplication::processEvents();  // the close asked for during the run
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SlowScriptTest, ANoKeepsTheSaveRunningAndTheWindowOpen) {
    int asked = 0;
    form_->SaveCommands().AskStopSave = [&] {
        ++asked;
        return false;
    };
    // Answering no means close requests no cancel. A nested timer then sends Esc, so SaveAs still
    // ends, while the window and session folder stay.
    QTimer::singleShot(0, form_.get(), [this] {
        form_->close();
        // Still running after the answer; the test ends it with Esc.
        EXPECT_TRUE(form_->SaveCommands().ToolRunning());
        EXPECT_FALSE(form_->Cancel().IsRequested());
        QTimer::singleShot(0, form_.get(), [this] { QTest::keyClick(form_->ImageScroll(), Qt::Key_Escape); });
    });
    EXPECT_FALSE(form_->SaveCommands().SaveAs(QString::fromStdString((base_ / "x.png").string())));
    EXPECT_EQ(asked, 1);
    QApplication::processEvents();
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(fs::exists(session_->Path()));
}

TEST_F(SlowScriptTest, EveryButtonLooksDisabledWhileSaving) {
    // Two colour selections make two undo steps. One Undo then leaves both Undo and Redo enabled,
    // which proves the disabling reaches buttons that were really enabled.
    for (const char* count : {"2", "3"}) {
        form_->PalettePanel()->Colors()->setEditText(count);
        form_->PalettePanel()->ColorsSelect();
    }
    form_->UndoClick();  // Undo and Redo both enabled
    QToolBar* bar = form_->MainToolBar();
    for (const char* name : {"UndoButton", "RedoButton", "FilterButton"})
        ASSERT_TRUE(bar->widgetForAction(bar->findChild<QAction*>(name))->isEnabled()) << name;
    QStringList enabled;
    // During the wait, the name of every visible, enabled toolbar widget and palette panel child
    // is collected. The list must be empty, and Undo must come back enabled after the save.
    QTimer::singleShot(0, form_.get(), [&] {
        for (QAction* a : bar->actions())
            if (QWidget* w = bar->widgetForAction(a); w && w->isVisible() && w->isEnabled()) enabled << a->objectName();
        for (QWidget* w : form_->PalettePanel()->findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled()) enabled << w->objectName();
        QTest::keyClick(form_->ImageScroll(), Qt::Key_Escape);
    });
    form_->SaveCommands().SaveAs(QString::fromStdString((base_ / "x.png").string()));
    EXPECT_TRUE(enabled.isEmpty()) << enabled.join(", ").toStdString();
    EXPECT_TRUE(bar->widgetForAction(bar->findChild<QAction*>("UndoButton"))->isEnabled());
}

// A signal is no question to the user: SIGTERM while the save runs stops it as Stop would, the
// old file stays, and the window ends with its session folder.
TEST_F(SlowScriptTest, ASignalStopsTheSaveUnaskedAndEnds) {
    int asked = 0;
    form_->SaveCommands().AskStopSave = [&] {
        ++asked;
        return false;
    };
    const fs::path out = base_ / "x.png";
    // The old contents are checked at the end: a save stopped by a signal must not replace the
    // file.
    std::ofstream(out) << "old";
    const std::string folder = session_->Path();
    // TTerminationSignals calls EndOnSignal when SIGTERM arrives, and its Ended() is polled below.
    jx::TTerminationSignals endOnSignal(form_.get(), [this] { form_->EndOnSignal(); });
    QTimer::singleShot(0, form_.get(), [this] {
        EXPECT_TRUE(form_->SaveCommands().ToolRunning());
        ::raise(SIGTERM);
    });
    EXPECT_FALSE(form_->SaveCommands().SaveAs(QString::fromStdString(out.string())));
    // A guard against a hang only.
    EXPECT_TRUE(QTest::qWaitFor([&] { return endOnSignal.Ended(); }, 60000));
    // AskStopSave would answer no, yet it is never called: the signal path stops the save without
    // asking.
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(fs::exists(folder));
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

}  // namespace
