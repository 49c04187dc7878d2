// The icon browser driven offscreen through real keys and clicks: start state, masks and
// prefixes, drives and directories, the preview, Delete, the system menu and the ways out.
#include "dialog_driver.h"

#include "bitmap_buttons.h"
#include "browser_dialog.h"
#include "color_table.h"
#include "dos_drives.h"
#include "icon_fixtures.h"
#include "icon_workspace.h"
#include "navigation.h"
#include "program_state.h"
#include "control_ids.h"
#include "qt_test_hooks.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

namespace {

// Each test gets a fresh folder to list as C: and a second one as D:, and the program's globals
// are put back to their start before the browser opens. A test passes `run` a script that works
// the controls through `drive` and checks lists, label, caption and preview; the script has to end
// the dialog itself.
class BrowserTest : public testing::Test {
protected:
    TempFolder folder{kShortTempRoot}; // short enough that the Current Path label shows it whole
    TempFolder elsewhere; // the profile and the second drive, outside the folder listed
    // Read while the fixture is constructed, before SetUp changes the current directory, so that
    // TearDown can go back to it.
    fs::path saved = fs::current_path();
    std::string root; // the folder as C: names it

    void SetUp() override {
        fs::path base = folder.host;
        // Under the start mask *.ic? the files a.ico, B.ICN, bad.ico and c.ic are listed, so the ?
        // may also stand for nothing. The names d.icon, .hidden.ico and notes.txt are there to be
        // left out.
        folder.write("a.ico", makeIcon(16, 32, 32, iconPattern(32, 32, 0)));
        folder.write("B.ICN", makeIcon(2, 32, 16, iconPattern(32, 16, 1)));
        folder.write("c.ic", makeIcon(16, 32, 32, iconPattern(32, 32, 5)));
        folder.write("d.icon", makeIcon(16, 32, 32, iconPattern(32, 32, 0)));
        folder.write(".hidden.ico", makeIcon(16, 32, 32, iconPattern(32, 32, 0)));
        // Five bytes of text under an icon's name: the mask lists it, but loading it has to be
        // refused.
        folder.write("bad.ico", Bytes{'h', 'e', 'l', 'l', 'o'});
        folder.write("notes.txt", Bytes{'x'});
        // The same name at two levels lets one relative prefix be applied twice in a row.
        fs::create_directories(base / "sub" / "sub");
        fs::create_directories(base / "Cats");
        folder.write("sub/inner.ico", makeIcon(16, 32, 32, iconPattern(32, 32, 9)));
        folder.write("sub/sub/deepest.ico", makeIcon(16, 32, 32, iconPattern(32, 32, 3)));
        fs::path other = elsewhere.host;
        fs::create_directories(other / "second" / "Clipart");
        elsewhere.write("second/disk.ico", makeIcon(16, 32, 32, iconPattern(32, 32, 2)));
        elsewhere.write("second/Clipart/art.ico", makeIcon(16, 32, 32, iconPattern(32, 32, 4)));

        // The order matters: the configuration folder is set before the profile entry is written,
        // and the entry is written before startProgramAfresh reads the drive table. Otherwise D:
        // would not lead to the second folder.
        setenv("XDG_CONFIG_HOME", (other / "config").c_str(), 1);
        WriteProfileString("Drives", "D", (other / "second").c_str());
        startProgramAfresh(folder.host);
        root = dosPathOf(folder.host);
    }
    void TearDown() override { endProgram(saved); }

    // Returns the value the dialog was ended with, which the last test uses to tell the ways out
    // apart.
    int run(const std::function<void(HWND)>& script) { return runDialog("FselInput", BLD_VIEWICONSDLGPROC, script); }

    static QLineEdit* edit(HWND d) { return qobject_cast<QLineEdit*>(drive::widget(d, kNameEditId)); }

    // The preview shows pixel values `p` (table indices, top row first) at its top left.
    static void expectPreviewShows(HWND d, const std::vector<int>& p, int w, int h) {
        // The pattern is stored row by row: in a 32 wide icon, pixel (3, 2) is entry 2 * 32 + 3 =
        // 67. ASSERT leaves this helper at the first wrong pixel, so a bad picture gives one
        // failure instead of up to 1024, and the calling script goes on.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(drive::shownPixel(d, kPreviewId, x, y), ColorTable[p[std::size_t(y) * w + x]]) << x << "," << y;
    }
};

TEST_F(BrowserTest, OpensOnTheCurrentDirectoryWithTheStartMaskSelected) {
    run([&](HWND d) {
        EXPECT_EQ(drive::text(d, kNameEditId), "*.ic?");
        // With the whole mask selected, the first key typed replaces it.
        EXPECT_EQ(edit(d)->selectedText(), "*.ic?");
        EXPECT_EQ(qtwin::widgetOf(d)->focusWidget(), edit(d));
        // The order ignores case: B.ICN comes before bad.ico because the dot sorts before the
        // letter a, and after a.ico although capitals precede small letters in ASCII.
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"a.ico", "B.ICN", "bad.ico", "c.ic"}));
        // Directories come first and the drives after them, each group in its own order.
        EXPECT_EQ(drive::entries(d, kDrivesListId), (Entries{"[..]", "[Cats]", "[sub]", "[-c-]", "[-d-]"}));
        EXPECT_EQ(drive::text(d, kPathStaticId), root);
        EXPECT_EQ(qtwin::widgetOf(d)->windowTitle(), "Glyphwell");
        // With id 0 the key goes to the dialog itself. Each script finishes in some such way,
        // since runDialog fails a script that leaves the dialog open.
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(BrowserTest, IsCentredByItsClientSizeAndKeepsEveryControlInside) {
    run([&](HWND d) {
        QRect screen = QGuiApplication::primaryScreen()->geometry();
        QWidget* w = qtwin::widgetOf(d);
        EXPECT_EQ(w->width(), 357);
        EXPECT_EQ(w->height(), 228);
        // The division drops the half pixel: on a screen 800 wide, (800 - 357) / 2 gives 221.
        EXPECT_EQ(w->x(), (screen.width() - 357) / 2);
        EXPECT_EQ(w->y(), (screen.height() - 228) / 2);
        // A control's geometry is relative to its parent, so it is compared with the dialog's
        // rect, which starts at 0, 0, and not with its place on the screen.
        for (const auto& c : d->controls)
            EXPECT_TRUE(w->rect().contains(qtwin::widgetOf(c.get())->geometry())) << "control " << c->id << " is clipped";
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(BrowserTest, TypedMaskRefillsTheListsAndBecomesTheDefaultExtension) {
    run([&](HWND d) {
        drive::typeInto(d, kNameEditId, "*.ico");
        drive::key(d, kNameEditId, Qt::Key_Return);
        // B.ICN and c.ic matched the start mask but not this one, which shows that the list was
        // filled again.
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"a.ico", "bad.ico"}));
        EXPECT_EQ(drive::text(d, kNameEditId), "*.ico");
        // An extension without wildcards is taken over as the default, the dot included.
        EXPECT_STREQ(szDefaultExt, ".ico");
        EXPECT_EQ(drive::text(d, kPathStaticId), root);
        drive::click(d, kCancelId); // Exit
    });
}

TEST_F(BrowserTest, RelativePrefixIsAppliedAgainAtLaterRefreshes) {
    run([&](HWND d) {
        // Typed in capitals although the directory is called sub: the label shows the name as it
        // is on disk, while the prefix stays as it was typed.
        drive::typeInto(d, kNameEditId, "SUB\\*.ico");
        drive::key(d, kNameEditId, Qt::Key_Return);
        EXPECT_EQ(drive::text(d, kPathStaticId), root + "\\sub");
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"inner.ico"}));
        EXPECT_STREQ(szListPrefix, "SUB\\");
        // A mask without a directory keeps the prefix, now relative to sub.
        drive::typeInto(d, kNameEditId, "*.ic?");
        drive::key(d, kNameEditId, Qt::Key_Return);
        EXPECT_EQ(drive::text(d, kPathStaticId), root + "\\sub\\sub");
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"deepest.ico"}));
        EXPECT_STREQ(szDefaultExt, ".ico") << "a wildcard extension leaves it as it was";
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(BrowserTest, DriveLetterAndMaskGoToTheOtherDrive) {
    run([&](HWND d) {
        drive::typeInto(d, kNameEditId, "d:*.ICO");
        drive::key(d, kNameEditId, Qt::Key_Return);
        EXPECT_EQ(drive::text(d, kPathStaticId), "D:\\");
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"disk.ico"}));
        // There is no [..] here, because the second folder is the root of D:.
        EXPECT_EQ(drive::entries(d, kDrivesListId), (Entries{"[Clipart]", "[-c-]", "[-d-]"}));
        EXPECT_STREQ(szListPrefix, "d:");
        // Drives count from A: as 1, so D: is 4.
        EXPECT_EQ(dos::getDrive(), 4);
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(BrowserTest, DirectoriesAreChosenBySingleAndEnteredByDoubleClicks) {
    run([&](HWND d) {
        drive::clickEntry(d, kDrivesListId, "[sub]");
        // The directory is put in front of the current mask, so that Enter would go there and list
        // with the same mask.
        EXPECT_EQ(drive::text(d, kNameEditId), "sub\\*.ic?");
        EXPECT_EQ(drive::text(d, kPathStaticId), root) << "a single click only names the directory";
        drive::doubleClickEntry(d, kDrivesListId, "[sub]");
        EXPECT_EQ(drive::text(d, kPathStaticId), root + "\\sub");
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"inner.ico"}));
        EXPECT_EQ(drive::text(d, kNameEditId), "*.ic?");
        // Entering by double click leaves no prefix behind; one that stayed would be applied again
        // at the next refresh, as in the prefix test.
        EXPECT_EQ(szListPrefix[0], '\0');
        // Going up has to arrive at exactly the path the test started from.
        drive::doubleClickEntry(d, kDrivesListId, "[..]");
        EXPECT_EQ(drive::text(d, kPathStaticId), root);
        // The second drive, then a directory whose name starts with the letter of drive C:.
        drive::doubleClickEntry(d, kDrivesListId, "[-d-]");
        EXPECT_EQ(drive::text(d, kPathStaticId), "D:\\");
        drive::doubleClickEntry(d, kDrivesListId, "[Clipart]");
        EXPECT_EQ(drive::text(d, kPathStaticId), "D:\\Clipart");
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"art.ico"}));
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(BrowserTest, SelectingFilesShowsEachInThePreviewAndCaption) {
    run([&](HWND d) {
        drive::clickEntry(d, kFilesListId, "a.ico");
        EXPECT_EQ(drive::text(d, kNameEditId), "a.ico");
        EXPECT_EQ(edit(d)->selectedText(), "a.ico");
        EXPECT_EQ(qtwin::widgetOf(d)->windowTitle(), "Glyphwell - 16 Colors : 32 X 32");
        // The pattern number, here 0, is the one SetUp wrote the file with; the two have to be
        // changed together.
        expectPreviewShows(d, iconPattern(32, 32, 0), 32, 32);

        // The arrow keys move the selection, and each file is shown in turn.
        drive::key(d, kFilesListId, Qt::Key_Down);
        EXPECT_EQ(drive::text(d, kNameEditId), "B.ICN");
        EXPECT_EQ(qtwin::widgetOf(d)->windowTitle(), "Glyphwell - 2 Colors : 32 X 16");
        std::vector<int> mono = iconPattern(32, 16, 1);
        // In a two-colour icon just the lowest bit of each pattern value counts, shown as table
        // entry 15 or 0: a value of 5 becomes 15, a value of 6 becomes 0.
        for (int& v : mono)
            v = (v & 1) ? 15 : 0;
        expectPreviewShows(d, mono, 32, 16);
        // The icon fills rows 0 to 15, so row 20 would still show a.ico if the preview were not
        // cleared first.
        EXPECT_EQ(drive::shownPixel(d, kPreviewId, 0, 20), 0x00FFFFFFu) << "below a 32 x 16 icon the preview is erased";

        // Made before the key press, because the box opens while the key is handled and would
        // block the script with nobody to answer it.
        MessageBoxAnswerer answers;
        drive::key(d, kFilesListId, Qt::Key_Down);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text, "This Is Not A Windows 3.0 Icon!");
        EXPECT_EQ(answers.seen[0].title, "Glyphwell");
        EXPECT_EQ(answers.seen[0].icon, int(MB_ICONEXCLAMATION));
        EXPECT_EQ(qtwin::widgetOf(d)->windowTitle(), "Glyphwell - 2 Colors : 32 X 16") << "a refused file changes nothing";

        drive::key(d, kFilesListId, Qt::Key_Down);
        expectPreviewShows(d, iconPattern(32, 32, 5), 32, 32);
        // Still the one box from bad.ico: c.ic loads without a message.
        EXPECT_EQ(answers.seen.size(), 1u);
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(BrowserTest, DeleteRemovesOnlyTheNamedFileOfTheDirectoryShown) {
    run([&](HWND d) {
        MessageBoxAnswerer answers;
        drive::typeInto(d, kNameEditId, "*.ico");
        // The mask is typed without Enter, so the browser's own mask stays *.ic?, as the list
        // further down shows.
        drive::click(d, kDeleteButtonId); // a wildcard deletes nothing
        EXPECT_TRUE(fs::exists(folder.host + "/a.ico"));
        EXPECT_TRUE(fs::exists(folder.host + "/bad.ico"));

        drive::typeInto(d, kNameEditId, "nothere.ico");
        drive::click(d, kDeleteButtonId);
        // All four files are listed, B.ICN and c.ic among them: neither the refused deletes nor
        // the typed text changed the list.
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"a.ico", "B.ICN", "bad.ico", "c.ic"}));

        drive::typeInto(d, kNameEditId, "sub\\inner.ico");
        drive::click(d, kDeleteButtonId);
        EXPECT_TRUE(fs::exists(folder.host + "/sub/inner.ico")) << "a name with a directory of its own";

        drive::clickEntry(d, kFilesListId, "bad.ico");
        // Dropping what the earlier attempts may have recorded makes the check below speak for
        // this Delete alone.
        answers.seen.clear();
        drive::click(d, kDeleteButtonId);
        EXPECT_FALSE(fs::exists(folder.host + "/bad.ico"));
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"a.ico", "B.ICN", "c.ic"}));
        EXPECT_EQ(drive::text(d, kNameEditId), "bad.ico") << "the edit keeps the deleted name";
        EXPECT_TRUE(answers.seen.empty()) << "no question and no message";
        EXPECT_TRUE(fs::exists(folder.host + "/a.ico"));
        drive::key(d, 0, Qt::Key_Escape);
    });
}

// A trash that is there but does not take the file (here Trash is a file) keeps it: nothing is
// deleted for good, nothing is made in the folder shown, and the refusal is heard.
TEST_F(BrowserTest, DeleteThatTheTrashRefusesKeepsTheFileAndBeeps) {
    // Copied into a string at once, since the setenv below may invalidate the pointer that getenv
    // returns.
    const std::string savedDataHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string data = elsewhere.host + "/data";
    fs::create_directories(data);
    std::ofstream(data + "/Trash") << "not a folder";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    int beeps = 0;
    // The hook is given the address of a local counter, so it has to be detached at the end of the
    // test, before the counter goes out of scope.
    countBeepsForTests(&beeps);
    run([&](HWND d) {
        drive::clickEntry(d, kFilesListId, "a.ico");
        drive::click(d, kDeleteButtonId);
        EXPECT_EQ(beeps, 1);
        EXPECT_TRUE(fs::exists(folder.host + "/a.ico"));
        EXPECT_FALSE(fs::exists(folder.host + "/files")) << "no trash of its own in the folder shown";
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"a.ico", "B.ICN", "bad.ico", "c.ic"}));
        // With the blocking file gone a trash folder can be made. The edit still names a.ico, so
        // the same click now succeeds and the beep count must stay at 1.
        fs::remove(data + "/Trash");
        drive::click(d, kDeleteButtonId);
        EXPECT_EQ(beeps, 1) << "a Delete that goes to the trash is silent";
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"B.ICN", "bad.ico", "c.ic"}));
        // The freedesktop trash keeps the deleted files themselves in its files folder.
        EXPECT_TRUE(fs::exists(data + "/Trash/files/a.ico"));
        drive::key(d, 0, Qt::Key_Escape);
    });
    countBeepsForTests(nullptr);
    setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
}

TEST_F(BrowserTest, DefaultExtensionCompletesTheNameToDelete) {
    run([&](HWND d) {
        drive::typeInto(d, kNameEditId, "*.ico");
        // Enter is needed here: it makes .ico the default extension, which then turns the bare
        // name "a" into a.ico.
        drive::key(d, kNameEditId, Qt::Key_Return);
        drive::typeInto(d, kNameEditId, "a");
        drive::click(d, kDeleteButtonId);
        EXPECT_FALSE(fs::exists(folder.host + "/a.ico"));
        EXPECT_TRUE(fs::exists(folder.host + "/c.ic"));
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(BrowserTest, PathsTooLongForTheirBufferAreRefusedNotCut) {
    // A directory whose path and a file name exceed 127 characters together.
    std::string deep = std::string(60, 'x');
    // The two directories with their separators take 122 characters and the file name with its own
    // takes 21. That makes 143, past the 127 that fit, before the temporary folder's own path is
    // counted.
    fs::create_directories(fs::path(folder.host) / deep / deep);
    std::string inside = folder.host + "/" + deep + "/" + deep;
    Bytes icon = makeIcon(16, 32, 32, iconPattern(32, 32, 7));
    std::ofstream(inside + "/long-enough-name.ico", std::ios::binary)
        .write(reinterpret_cast<const char*>(icon.data()), std::streamsize(icon.size()));
    fs::current_path(inside);
    // SetUp read the drive table while another directory was current, so it is read again after
    // the change and before the browser opens.
    dos::loadDosDrives();
    run([&](HWND d) {
        EXPECT_NE(drive::text(d, kPathStaticId).find("..."), std::string::npos) << "the path is shown shortened";
        MessageBoxAnswerer answers;
        drive::clickEntry(d, kFilesListId, "long-enough-name.ico");
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_NE(answers.seen[0].text.find("too long"), std::string::npos);
        EXPECT_EQ(qtwin::widgetOf(d)->windowTitle(), "Glyphwell") << "nothing was loaded";
        // The caption alone could hide a half-done load, so the workspace itself is checked as
        // well.
        EXPECT_EQ(iconWorkspace.hasWorkingBitmap, 0);
        drive::key(d, 0, Qt::Key_Escape);
    });
}

// The label shortens long paths with three dots, so a real name that holds them must not be
// mistaken for a shortened path, neither when loading nor when deleting.
TEST_F(BrowserTest, AFolderWhoseNameHoldsThreeDotsIsShownAndDeletedIn) {
    fs::create_directories(fs::path(folder.host) / "x...y");
    folder.write("x...y/dots.ico", makeIcon(16, 32, 32, iconPattern(32, 32, 6)));
    folder.write("x...y/gone.ico", makeIcon(16, 32, 32, iconPattern(32, 32, 2)));
    run([&](HWND d) {
        MessageBoxAnswerer answers;
        drive::doubleClickEntry(d, kDrivesListId, "[x...y]");
        ASSERT_EQ(drive::text(d, kPathStaticId), root + "\\x...y") << "shown whole";
        drive::clickEntry(d, kFilesListId, "dots.ico");
        EXPECT_EQ(qtwin::widgetOf(d)->windowTitle(), "Glyphwell - 16 Colors : 32 X 32");
        expectPreviewShows(d, iconPattern(32, 32, 6), 32, 32);
        drive::clickEntry(d, kFilesListId, "gone.ico");
        drive::click(d, kDeleteButtonId);
        EXPECT_FALSE(fs::exists(folder.host + "/x...y/gone.ico"));
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"dots.ico"}));
        EXPECT_TRUE(answers.seen.empty()) << (answers.seen.empty() ? "" : answers.seen[0].text);
        drive::key(d, 0, Qt::Key_Escape);
    });
}

// The entries of the popup menu that `open` brings up, which is then closed.
QStringList menuOpenedBy(const std::function<void()>& open) {
    QStringList shown;
    // Started before `open`, because the menu runs its own loop and `open` does not return until
    // it is closed. If no menu is up when the timer fires, the list stays empty and the caller's
    // comparison fails.
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
            menu->close();
        }
    });
    open();
    return shown;
}

TEST_F(BrowserTest, SystemMenuHoldsThePlatformEntriesThenSetupAndAbout) {
    run([&](HWND d) {
        const QStringList expected{"&Restore", "&Move", "Mi&nimize", "-", "&Close\tAlt+F4", "-", "&Setup...", "-", "&About..."};
        // A right click on the dialog's background, and Alt+Space with the edit focused.
        EXPECT_EQ(menuOpenedBy([&] { QTest::mouseClick(qtwin::widgetOf(d), Qt::RightButton, {}, QPoint(2, 2)); }), expected);
        EXPECT_EQ(menuOpenedBy([&] { drive::key(d, kNameEditId, Qt::Key_Space, Qt::AltModifier); }), expected);
        drive::key(d, 0, Qt::Key_Escape);
    });
}

// Tab and Shift+Tab go round in template order: the edit, the seven buttons, Files, Drives/Dir's.
TEST_F(BrowserTest, TabReachesEveryControlAndBothListsInTemplateOrder) {
    auto order = [](HWND d, Qt::Key key) {
        std::vector<int> ids;
        // Ten controls give eleven stops, the last being the first one again. The focus is noted
        // before each key, so ten presses are enough.
        for (int i = 0; i < 11; ++i) {
            QWidget* focused = qtwin::widgetOf(d)->focusWidget();
            // A focused widget that belongs to no control is noted as -1, which shows up in the
            // comparison instead of crashing the test.
            ids.push_back(qtwin::windowOf(focused) ? qtwin::windowOf(focused)->id : -1);
            if (i < 10)
                QTest::keyClick(focused, key);
        }
        return ids;
    };
    run([&](HWND d) {
        const std::vector<int> forward{kNameEditId,   kOkId,        kDeleteButtonId, kCopyButtonId,
                                       kPasteButtonId, kCutButtonId, kSaveButtonId,   kCancelId,
                                       kFilesListId,   kDrivesListId, kNameEditId};
        EXPECT_EQ(order(d, Qt::Key_Tab), forward);
        // The forward round ends on the edit where it began, so the way back starts there and has
        // to be the exact reverse.
        EXPECT_EQ(order(d, Qt::Key_Backtab), std::vector<int>(forward.rbegin(), forward.rend()));
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(BrowserTest, EscapeExitAndCloseEndTheBrowser) {
    // The result tells the ways out apart: Escape, the Exit button and Alt+X end with 0, closing
    // the window and Alt+F4 with 1.
    EXPECT_EQ(run([](HWND d) { drive::key(d, kNameEditId, Qt::Key_Escape); }), 0);
    EXPECT_EQ(run([](HWND d) { drive::click(d, kCancelId); }), 0);
    EXPECT_EQ(run([](HWND d) { QTest::keyClick(qtwin::widgetOf(d)->focusWidget(), Qt::Key_X, Qt::AltModifier); }), 0);
    EXPECT_EQ(run([](HWND d) { qtwin::widgetOf(d)->close(); }), 1) << "the window manager's close button is SC_CLOSE";
    EXPECT_EQ(run([](HWND d) { drive::key(d, kNameEditId, Qt::Key_F4, Qt::AltModifier); }), 1);
}

} // namespace
