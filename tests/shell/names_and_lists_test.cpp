// Names that are bytes, lists refilled and reached by Tab, and edits that refuse what does not
// fit: the browser, Save Icon As and Setup driven offscreen through real keys and clicks.
#include "dialog_driver.h"
#include "nested_dialog.h"

#include "browser_dialog.h"
#include "icon_fixtures.h"
#include "program_state.h"
#include "qt_test_hooks.h"
#include "save_dialog.h"
#include "setup_dialog.h"
#include "control_ids.h"

#include <QListView>
#include <QFontDatabase>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

namespace {

// One table index for all w x h pixels, row after row: solidPixels(32, 16, 1) gives 512 ones. The
// cast comes before the product, so the size is worked out in std::size_t and not in int.
std::vector<int> solidPixels(int w, int h, int value) { return std::vector<int>(std::size_t(w) * h, value); }

// Each test gets its own icon folder and settings folder. SetUp starts the program on a still
// empty folder, so a test that writes files calls startProgramAfresh again before it opens the
// browser.
class NamesAndListsTest : public testing::Test {
protected:
    TempFolder folder;
    TempFolder config;
    // Taken while the fixture is built, before SetUp can move the process elsewhere; TearDown
    // hands it to endProgram while both temporary folders still exist.
    fs::path saved = fs::current_path();

    void SetUp() override {
        // Set before the program starts, so that settings are looked up in the test's own folder
        // and not in the user's.
        setenv("XDG_CONFIG_HOME", config.host.c_str(), 1);
        startProgramAfresh(folder.host);
    }
    void TearDown() override { endProgram(saved); }

    int browse(const std::function<void(HWND)>& script) { return runDialog("FselInput", BLD_VIEWICONSDLGPROC, script); }
    // Notes the focused control's id first and presses Tab afterwards. The first entry is
    // therefore the control that had the focus on entry, and the focus ends one stop beyond the
    // last entry: six steps round five stops list the first stop twice.
    std::vector<int> focusOrder(HWND d, int steps) {
        std::vector<int> order;
        for (int i = 0; i < steps; ++i) {
            QWidget* focused = qtwin::widgetOf(d)->focusWidget();
            order.push_back(focused && qtwin::windowOf(focused) ? qtwin::windowOf(focused)->id : -1);
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        return order;
    }
};

// "latin\xE9.ico" is not UTF-8; "latin\xEF\xBF\xBD.ico" is the name it would become if it were read
// as UTF-8 and written back. Each entry shows, and deletes, its own file.
TEST_F(NamesAndListsTest, NamesThatAreNotUtf8AreListedApartAndActOnTheirOwnFile) {
    // A hex escape runs on as long as hex digits follow; the dot ends it here. A name with a
    // letter from a to f straight after the byte would need its literal split.
    const std::string latin = "latin\xE9.ico", replaced = "latin\xEF\xBF\xBD.ico";
    // The two icons differ in colour count and height, so the window title alone tells which file
    // was read.
    folder.write(latin, makeIcon(16, 32, 32, solidPixels(32, 32, 9)));
    folder.write(replaced, makeIcon(2, 32, 16, solidPixels(32, 16, 1)));
    startProgramAfresh(folder.host);
    browse([&](HWND d) {
        // The list spells the stray byte as the four characters \xE9, hence the doubled backslash,
        // while the other name appears as it is. The edit below must give back the raw byte, not
        // that spelling.
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"latin\\xE9.ico", "latin\xEF\xBF\xBD.ico"}));
        drive::clickEntry(d, kFilesListId, "latin\\xE9.ico");
        EXPECT_EQ(drive::text(d, kNameEditId), latin) << "the edit holds the name's own bytes";
        EXPECT_EQ(qtwin::widgetOf(d)->windowTitle(), "Glyphwell - 16 Colors : 32 X 32");
        EXPECT_EQ(drive::shownPixel(d, kPreviewId, 5, 5), RGB(0xFF, 0x00, 0x00)) << "its own red icon";
        drive::clickEntry(d, kFilesListId, "latin\xEF\xBF\xBD.ico");
        EXPECT_EQ(qtwin::widgetOf(d)->windowTitle(), "Glyphwell - 2 Colors : 32 X 16");

        // The other entry was chosen last, so this one is picked again before Delete; the two
        // checks on disk then show which of the near twins went.
        drive::clickEntry(d, kFilesListId, "latin\\xE9.ico");
        drive::click(d, kDeleteButtonId);
        EXPECT_FALSE(fs::exists(folder.host + "/" + latin));
        EXPECT_TRUE(fs::exists(folder.host + "/" + replaced)) << "the other file is left alone";
        EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"latin\xEF\xBF\xBD.ico"}));
        drive::key(d, 0, Qt::Key_Escape);
    });
}

// Typing into an edit that holds such a name keeps its bytes where the user did not type.
TEST_F(NamesAndListsTest, TypingBesideANameThatIsNotUtf8KeepsItsBytes) {
    folder.write("caf\xE9.ico", makeIcon(16, 32, 32, solidPixels(32, 32, 2)));
    startProgramAfresh(folder.host);
    browse([&](HWND d) {
        drive::clickEntry(d, kFilesListId, "caf\\xE9.ico");
        QWidget* edit = drive::widget(d, kNameEditId);
        edit->setFocus();
        // One edit on either side of the byte: x goes in at the front, then Backspace takes the
        // final o, turning .ico into .ic. A round trip through UTF-8 at either step would show up
        // as changed bytes in the middle.
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClicks(edit, "x");
        EXPECT_EQ(drive::text(d, kNameEditId), "xcaf\xE9.ico");
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(drive::text(d, kNameEditId), "xcaf\xE9.ic");
        drive::key(d, 0, Qt::Key_Escape);
    });
}

// A CJK name is drawn in a fallback font taller than the dialog font; its row is not.
TEST_F(NamesAndListsTest, RowsKeepOneHeightWhateverTheScriptOfTheName) {
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        GTEST_SKIP() << "no font with Chinese characters is installed (fonts-wqy-microhei)";
    // Two names go under latin and three under cjk; the row counts asserted below rest on these
    // numbers.
    for (const char* name : {"latin/a.ico", "latin/b.ico", "cjk/\xE4\xB8\xAD\xE6\x96\x87.ico",
                             "cjk/\xED\x95\x9C.ico", "cjk/\xE6\x97\xA5.ico"}) {
        fs::create_directories(fs::path(folder.host + "/" + name).parent_path());
        folder.write(name, makeIcon(16, 32, 32, solidPixels(32, 32, 2)));
    }
    startProgramAfresh(folder.host);
    browse([&](HWND d) {
        QListView* files = drive::list(d, kFilesListId);
        std::map<std::string, std::vector<int>> heights;
        // The order matters: the first mask moves the browser into latin, and the second climbs
        // out of it with .. to reach cjk.
        for (const char* mask : {"latin\\*.ico", "..\\cjk\\*.ico"}) {
            drive::typeInto(d, kNameEditId, mask);
            drive::key(d, kNameEditId, Qt::Key_Return);
            for (int row = 0; row < files->model()->rowCount(); ++row)
                heights[mask].push_back(files->visualRect(files->model()->index(row, 0)).height());
        }
        // The counts come first because row 0 is read next, and a mask that matched nothing would
        // leave no heights to compare.
        ASSERT_EQ(heights["latin\\*.ico"].size(), 2u);
        ASSERT_EQ(heights["..\\cjk\\*.ico"].size(), 3u);
        const int latin = heights["latin\\*.ico"][0];
        EXPECT_EQ(heights["..\\cjk\\*.ico"], std::vector<int>(3, latin)) << "Latin rows are " << latin << " pixels high";
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(NamesAndListsTest, ARefilledListShowsItsFirstEntryAtTheTop) {
    fs::create_directories(folder.host + "/many");
    // Starting at 10000 keeps all names at five digits, so order by name is order by number. One
    // byte per file is enough, since the test reads entries and opens none.
    for (int i = 0; i < 1500; ++i)
        folder.write("many/" + std::to_string(10000 + i) + ".ico", Bytes{0});
    for (int i = 0; i < 200; ++i)
        folder.write(std::to_string(20000 + i) + ".ico", Bytes{0});
    startProgramAfresh(folder.host);
    browse([&](HWND d) {
        QListView* files = drive::list(d, kFilesListId);
        // The list must really be scrolled before the refill. The assertion on the top row proves
        // it; without it the final check would pass on a list that had never moved.
        files->scrollToBottom();
        ASSERT_GT(files->indexAt(QPoint(2, 2)).row(), 0);
        drive::typeInto(d, kNameEditId, "many\\*.ico");
        drive::key(d, kNameEditId, Qt::Key_Return);
        ASSERT_EQ(drive::entries(d, kFilesListId).size(), 1500u);
        EXPECT_EQ(files->indexAt(QPoint(2, 2)).row(), 0) << "the first entry is at the top";
        drive::key(d, 0, Qt::Key_Escape);
    });
}

// The lists of Save Icon As and of the browser are tab stops, and the focus comes back to Save >>.
TEST_F(NamesAndListsTest, TabReachesTheListsThatAreTabStops) {
    browse([&](HWND d) {
        // Set up before the click, because the script runs inside the dialog which that click
        // opens.
        drive::NextDialog save(d, [&](HWND s) {
            EXPECT_EQ(focusOrder(s, 6), (std::vector<int>{202, 203, 201, 1, 2, 202}));
            drive::key(s, 0, Qt::Key_Escape);
        });
        drive::click(d, kSaveButtonId);
        EXPECT_TRUE(save.ran());
        // Starts at Save >>, which shows that the focus returned there, and then follows the ring
        // past its end: after the Drives/Dir's list comes the name edit again, then OK.
        EXPECT_EQ(focusOrder(d, 6),
                  (std::vector<int>{kSaveButtonId, kCancelId, kFilesListId, kDrivesListId, kNameEditId, kOkId}));
        drive::key(d, 0, Qt::Key_Escape);
    });
}

// An edit without automatic scrolling refuses a character that does not fit, with a beep each time.
TEST_F(NamesAndListsTest, AnEditBeepsForEveryCharacterItRefuses) {
    int beeps = 0;
    countBeepsForTests(&beeps);
    runDialog("TESTER", SETUP, [&](HWND s) {
        QWidget* edit = drive::widget(s, kEditorNameEditId);
        edit->setFocus();
        const std::string typed(60, 'w');
        QTest::keyClicks(edit, QString::fromStdString(typed));
        std::string kept = drive::text(s, kEditorNameEditId);
        // At least one character has to be refused, or the beep count below would compare zero
        // with zero. If 20 letters fitted, 40 beeps would be due.
        ASSERT_LT(kept.size(), typed.size()) << "60 w are wider than the edit";
        EXPECT_EQ(kept, typed.substr(0, kept.size()));
        EXPECT_EQ(beeps, int(typed.size() - kept.size()));
        drive::key(s, 0, Qt::Key_Escape);
    });
    // The counter is a local variable, so the hook lets go of its address before the test returns.
    countBeepsForTests(nullptr);
}

} // namespace
