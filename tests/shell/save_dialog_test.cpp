// Save Icon As, opened from the browser's "&Save >>" and driven offscreen through real keys and
// clicks: the bytes written, names, masks and default extensions, drives, Cancel, and refusals.
#include "nested_dialog.h"

#include "bitmap_buttons.h"
#include "browser_dialog.h"
#include "color_table.h"
#include "dos_drives.h"
#include "icon_fixtures.h"
#include "icon_workspace.h"
#include "navigation.h"
#include "program_state.h"
#include "control_ids.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

namespace {

// A 32 x 32 icon's pixels: every table index in turn, five pixels each, shifted by `seed`.
std::vector<int> pattern(int seed) { return iconPattern(32, 32, seed, 5); }

// What saving the shown 16-colour 32 x 32 icon `loaded` writes: the template, its XOR bits as
// they were read, and an all-zero AND mask.
Bytes savedFormOf(const Bytes& loaded) {
    // 766 bytes are 126 of headers and colour table, 512 of XOR bits (32 x 32 pixels at half a
    // byte each) and 128 of AND mask (one bit a pixel). The vector starts zeroed and the last 128
    // bytes are never filled, which gives the all-zero mask.
    Bytes out(766, 0);
    std::copy(Color16Template, Color16Template + 126, out.begin());
    // The XOR bits start at 22 + 104 = 126 in the loaded file too: 22 bytes of icon directory,
    // then a 40-byte bitmap header and 16 colours of 4 bytes. `loaded` must therefore be a
    // 16-colour 32 x 32 icon of at least 638 bytes.
    std::copy(loaded.begin() + 22 + 104, loaded.begin() + 22 + 104 + 512, out.begin() + 126);
    return out;
}

// Subfolders are listed as well as files, so the fixture's "sub" belongs in the expected lists for
// its folder.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order; sorting lets the tests compare against fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the program in a fresh folder holding a 16-colour icon, a 2-colour one and a subfolder with
// a third. Tests hand scripts to saveFromBrowser, which drives the browser and the nested save
// dialog, and then compare what is on the disk. Current directory, file mask and default extension
// belong to the process, so they carry over from one saveFromBrowser call to the next within a
// test.
class SaveDialogTest : public testing::Test {
protected:
    TempFolder folder{kShortTempRoot}; // short enough that the Current Path label shows it whole
    // Kept apart from `folder` so that the exact listings of `folder` hold nothing but icons and
    // "sub".
    TempFolder elsewhere; // the profile and drive D:
    // Taken while the fixture is constructed, before SetUp or a test moves the current directory,
    // and handed to endProgram in TearDown.
    fs::path saved = fs::current_path();
    std::string root;
    // The source of every expected save: tests compare written files with savedFormOf(shown).
    const Bytes shown = makeIcon(16, 32, 32, pattern(3));
    std::string second;

    void SetUp() override {
        folder.write("a.ico", shown);
        // Two colours, unlike a.ico, so that loading or overwriting this file by mistake can be
        // told from the icon on show.
        folder.write("old.ico", makeIcon(2, 32, 32, solid(32, 32, 1)));
        fs::create_directories(folder.host + "/sub");
        folder.write("sub/inner.ico", makeIcon(16, 32, 32, pattern(8)));
        second = elsewhere.host + "/second";
        fs::create_directories(second);
        // Set before WriteProfileString, so that the drive entry goes to the temporary profile,
        // and before the program starts, so that D: is among its drives.
        setenv("XDG_CONFIG_HOME", (elsewhere.host + "/config").c_str(), 1);
        WriteProfileString("Drives", "D", second.c_str());
        startProgramAfresh(folder.host);
        root = dosPathOf(folder.host);
    }
    void TearDown() override { endProgram(saved); }

    // Opens the browser, shows `shownFile`, opens Save Icon As with "&Save >>" and runs `script`
    // in it; then `after` in the browser.
    void saveFromBrowser(const std::function<void(HWND)>& script, const std::function<void(HWND)>& after = {},
                         const QString& shownFile = "a.ico", const QString& caption = "Glyphwell - 16 Colors : 32 X 32") {
        runDialog("FselInput", BLD_VIEWICONSDLGPROC, [&](HWND d) {
            drive::clickEntry(d, kFilesListId, shownFile);
            ASSERT_EQ(qtwin::widgetOf(d)->windowTitle(), caption);
            // Has to be in place before the click, because the click opens the nested dialog and
            // `script` has already run in it by the time ran() is asked.
            drive::NextDialog save(d, script);
            drive::click(d, kSaveButtonId);
            EXPECT_TRUE(save.ran()) << "Save Icon As did not open";
            // Calling an empty std::function throws, and most tests pass no `after`.
            if (after)
                after(d);
            drive::key(d, 0, Qt::Key_Escape);
        });
    }
    // Reads the field back before pressing Return, so a name that did not arrive intact is never
    // saved. A failed ASSERT leaves only this helper; the calling script goes on.
    static void typeAndEnter(HWND s, const QString& text) {
        drive::typeInto(s, kNameEditId, text);
        ASSERT_EQ(QString::fromStdString(drive::text(s, kNameEditId)), text);
        drive::key(s, kNameEditId, Qt::Key_Return);
    }
};

TEST_F(SaveDialogTest, SavesTheShownIconUnderTheTypedNameAndTheBrowserListsIt) {
    saveFromBrowser(
        [&](HWND s) {
            EXPECT_EQ(qtwin::widgetOf(s)->windowTitle(), "Save Icon As...");
            auto* edit = qobject_cast<QLineEdit*>(drive::widget(s, kNameEditId));
            EXPECT_EQ(edit->text(), "*.ic?");
            // The mask is selected as a whole, so typing a name replaces it.
            EXPECT_EQ(edit->selectedText(), "*.ic?");
            EXPECT_EQ(qtwin::widgetOf(s)->focusWidget(), edit);
            EXPECT_EQ(drive::text(s, kPathStaticId), root);
            EXPECT_EQ(drive::entries(s, kFilesListId), (Entries{"a.ico", "old.ico"}));
            EXPECT_EQ(drive::entries(s, kDrivesListId), (Entries{"[..]", "[sub]", "[-c-]", "[-d-]"}));
            QFontMetrics metrics(qtwin::dialogFont());
            for (int id : {-1, 107, 1, 2}) {
                QString label = qtwin::fromAnsi(user::labelText(GetDlgItem(s, id)->text));
                EXPECT_LE(metrics.horizontalAdvance(label), drive::widget(s, id)->width()) << "control " << id << " is clipped";
            }
            // geometry() is in the parent's coordinates and rect() starts at 0,0, so for children
            // of the dialog this checks that none sticks out past its edge.
            for (const auto& c : s->controls)
                EXPECT_TRUE(qtwin::widgetOf(s)->rect().contains(qtwin::widgetOf(c.get())->geometry())) << "control " << c->id;
            typeAndEnter(s, "copy.ico");
        },
        [&](HWND d) {
            EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"a.ico", "copy.ico", "old.ico"}));
            EXPECT_EQ(drive::text(d, kNameEditId), "*.ic?");
        });
    Bytes written = folder.read("copy.ico");
    EXPECT_EQ(written.size(), 766u);
    EXPECT_EQ(written, savedFormOf(shown));
}

TEST_F(SaveDialogTest, ANameWithoutADotGetsTheDefaultExtensionOnlyOnceAMaskSetOne) {
    // No mask has been entered yet, so the name is used exactly as typed. The file is written, but
    // "*.ic?" does not match it and the browser leaves it out.
    saveFromBrowser(
        [&](HWND s) { typeAndEnter(s, "newicon"); },
        [&](HWND d) { EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"a.ico", "old.ico"})) << "newicon is no *.ic? file"; });
    EXPECT_EQ(folder.read("newicon"), savedFormOf(shown));
    EXPECT_FALSE(fs::exists(folder.host + "/newicon.ico"));

    // Return on a mask refilters the list and sets the default extension instead of saving; the
    // next name without a dot then takes it, so "second" becomes "second.ico".
    saveFromBrowser([&](HWND s) {
        typeAndEnter(s, "*.ico");
        EXPECT_FALSE(s->ended) << "a mask keeps the dialog open";
        EXPECT_EQ(drive::entries(s, kFilesListId), (Entries{"a.ico", "old.ico"}));
        EXPECT_EQ(drive::text(s, kNameEditId), "*.ico");
        EXPECT_STREQ(szDefaultExt, ".ico");
        typeAndEnter(s, "second");
    });
    EXPECT_EQ(folder.read("second.ico"), savedFormOf(shown));
    EXPECT_FALSE(fs::exists(folder.host + "/second"));
    EXPECT_STREQ(szFileMask, "*.ico") << "the mask stays for the browser";
}

TEST_F(SaveDialogTest, AtTheRootOfADriveTheNameFollowsTheBackslashDirectly) {
    saveFromBrowser(
        [&](HWND s) {
            drive::doubleClickEntry(s, kDrivesListId, "[-d-]");
            // A root path already ends in a backslash, unlike root + "\\sub" elsewhere: the full
            // name must be D:\rooted.ico with a single one.
            EXPECT_EQ(drive::text(s, kPathStaticId), "D:\\");
            typeAndEnter(s, "rooted.ico");
        },
        [&](HWND d) {
            // The browser takes over the drive and directory chosen in the save dialog and lists
            // the new file there.
            EXPECT_EQ(drive::text(d, kPathStaticId), "D:\\");
            EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"rooted.ico"}));
        });
    EXPECT_EQ(filesIn(second), (std::vector<std::string>{"rooted.ico"}));
    std::ifstream in(second + "/rooted.ico", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), savedFormOf(shown));
}

TEST_F(SaveDialogTest, CancelAfterChangingDirectoryWritesNothingAndTheBrowserFollows) {
    const std::function<void(HWND)> ways[] = {
        [](HWND s) { drive::click(s, kCancelId); },
        [](HWND s) { drive::key(s, kNameEditId, Qt::Key_Escape); },
        [](HWND s) { qtwin::widgetOf(s)->close(); },
    };
    for (const auto& leave : ways) {
        // Each pass leaves the program in "sub", so the next has to go back first. The drives are
        // loaded again after the move, not before it, so that they are read with the new current
        // directory in force.
        fs::current_path(folder.host);
        dos::loadDosDrives();
        saveFromBrowser(
            [&](HWND s) {
                drive::doubleClickEntry(s, kDrivesListId, "[sub]");
                EXPECT_EQ(drive::text(s, kPathStaticId), root + "\\sub");
                // Typed but not entered: a Cancel that saved after all would leave never.ico in
                // one of the two folders checked below.
                drive::typeInto(s, kNameEditId, "never.ico");
                leave(s);
            },
            [&](HWND d) {
                EXPECT_EQ(drive::text(d, kPathStaticId), root + "\\sub");
                EXPECT_EQ(drive::entries(d, kFilesListId), (Entries{"inner.ico"}));
            });
        EXPECT_EQ(filesIn(folder.host), (std::vector<std::string>{"a.ico", "old.ico", "sub"}));
        EXPECT_EQ(filesIn(folder.host + "/sub"), (std::vector<std::string>{"inner.ico"}));
    }
}

TEST_F(SaveDialogTest, AClickNamesAFileWithoutShowingItAndADoubleClickReplacesIt) {
    saveFromBrowser([&](HWND s) {
        // Records message boxes for as long as it lives, so it is created before the first action
        // that might raise one.
        MessageBoxAnswerer answers;
        drive::clickEntry(s, kFilesListId, "old.ico");
        auto* edit = qobject_cast<QLineEdit*>(drive::widget(s, kNameEditId));
        EXPECT_EQ(edit->text(), "old.ico");
        EXPECT_EQ(edit->selectedText(), "old.ico");
        EXPECT_EQ(iconWorkspace.iconEntry.bColorCount, 16) << "no preview: the 2-colour file was not read";
        EXPECT_FALSE(s->ended);
        drive::doubleClickEntry(s, kFilesListId, "old.ico");
        EXPECT_TRUE(s->ended) << "saved at once";
        EXPECT_TRUE(answers.seen.empty()) << "without a question";
    });
    // The 2-colour file now holds the 16-colour icon that was on show, so the double click used
    // the clicked file's name and not its contents.
    EXPECT_EQ(folder.read("old.ico"), savedFormOf(shown));
}

TEST_F(SaveDialogTest, AnEmptyNameIsReportedAndTheDialogStaysOpen) {
    saveFromBrowser([&](HWND s) {
        MessageBoxAnswerer answers;
        // Typing a letter and deleting it gets rid of the initial mask and leaves the field truly
        // empty.
        drive::typeInto(s, kNameEditId, "x");
        drive::key(s, kNameEditId, Qt::Key_Backspace);
        drive::key(s, kNameEditId, Qt::Key_Return);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text, "No Filename Specified.");
        EXPECT_EQ(answers.seen[0].title, "Error");
        EXPECT_EQ(answers.seen[0].icon, int(MB_ICONQUESTION));
        EXPECT_FALSE(s->ended);
        // A refused name leaves the dialog open, so the script has to close it itself.
        drive::click(s, kCancelId);
    });
    EXPECT_EQ(filesIn(folder.host), (std::vector<std::string>{"a.ico", "old.ico", "sub"}));
}

TEST_F(SaveDialogTest, AFullPathLongerThan127CharactersIsRefusedAndNothingIsWritten) {
    // A current path of 119 characters: with the backslash a name of 7 characters fits, 8 do not.
    std::string inside = folder.host + "/" + std::string(119 - root.size() - 1, 'd');
    // Checks the sum before relying on it: 119 + 1 + 8 for "abcd.ico" is 128 and refused, 119 + 1
    // + 7 for "abc.ico" is 127 and just fits. The count of d's is unsigned, so root has to be
    // shorter than 119 characters.
    ASSERT_EQ(dosPathOf(inside).size(), 119u);
    fs::create_directories(inside);
    std::ofstream(inside + "/a.ico", std::ios::binary).write(reinterpret_cast<const char*>(shown.data()), std::streamsize(shown.size()));
    fs::current_path(inside);
    dos::loadDosDrives();
    saveFromBrowser([&](HWND s) {
        MessageBoxAnswerer answers;
        EXPECT_NE(drive::text(s, kPathStaticId).find("..."), std::string::npos) << "the path is shown shortened";
        typeAndEnter(s, "abcd.ico");
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text, "The name and its path are too long (more than 127 characters).");
        EXPECT_FALSE(s->ended) << "the user may choose a shorter name";
        EXPECT_EQ(filesIn(inside), (std::vector<std::string>{"a.ico"}));
        // Tried in the same dialog, which shows that the refusal leaves it usable. The file must
        // land in the real folder although the label shows only a shortened path.
        typeAndEnter(s, "abc.ico");
        EXPECT_TRUE(s->ended);
    });
    EXPECT_EQ(filesIn(inside), (std::vector<std::string>{"a.ico", "abc.ico"}));
}

TEST_F(SaveDialogTest, AFileThatCannotBeWrittenIsReportedAndTheDialogClosesAllTheSame) {
    saveFromBrowser([&](HWND s) {
        MessageBoxAnswerer answers;
        typeAndEnter(s, "nodir\\x.ico"); // joined to the current path: a folder that is not there
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text, "Error Opening Saving File.");
        // Unlike an empty or overlong name, a failed open gives no second try.
        EXPECT_TRUE(s->ended);
    });
    EXPECT_EQ(filesIn(folder.host), (std::vector<std::string>{"a.ico", "old.ico", "sub"}));
}

TEST_F(SaveDialogTest, AnIconOfAColourCountWithoutATemplateIsRefusedAndWritesNothing) {
    Bytes three = makeIcon(16, 32, 32, pattern(4));
    // Byte 8 is the colour count of the first directory entry, after the 6-byte header, the width
    // and the height. The rest of the file remains that of a 16-colour icon.
    three[8] = 3; // shown as a blank frame
    folder.write("three.ico", three);
    // Read before the attempts: a save that opened its target before finding no template would
    // have emptied this file.
    const Bytes good = folder.read("old.ico");
    // Over an existing icon, and under a new name.
    const std::function<void(HWND)> ways[] = {
        [](HWND s) { drive::doubleClickEntry(s, kFilesListId, "old.ico"); },
        [](HWND s) { typeAndEnter(s, "fresh.ico"); },
    };
    // A refusal changes nothing on disk, so the second way starts from the same files without a
    // reset.
    for (const auto& saveIt : ways) {
        saveFromBrowser(
            [&](HWND s) {
                MessageBoxAnswerer answers;
                saveIt(s);
                ASSERT_EQ(answers.seen.size(), 1u);
                EXPECT_EQ(answers.seen[0].text, "Error Opening Saving File.");
                EXPECT_EQ(answers.seen[0].title, "Glyphwell");
                EXPECT_EQ(answers.seen[0].icon, int(MB_ICONEXCLAMATION));
                EXPECT_TRUE(s->ended);
            },
            {}, "three.ico", "Glyphwell - 3 Colors : 32 X 32");
        EXPECT_EQ(folder.read("old.ico"), good) << "the good icon keeps its bytes";
        EXPECT_EQ(filesIn(folder.host), (std::vector<std::string>{"a.ico", "old.ico", "sub", "three.ico"}));
    }
}

TEST_F(SaveDialogTest, AFolderWhoseNameHoldsThreeDotsTakesTheSave) {
    // Shown whole, and deep enough that the static shortens it: either way the folder is real.
    const std::string folders[] = {folder.host + "/x...y", folder.host + "/" + std::string(60, 'd') + "/x...y"};
    for (const std::string& inside : folders) {
        SCOPED_TRACE(inside);
        fs::create_directories(inside);
        std::ofstream(inside + "/a.ico", std::ios::binary).write(reinterpret_cast<const char*>(shown.data()), std::streamsize(shown.size()));
        fs::current_path(inside);
        dos::loadDosDrives();
        MessageBoxAnswerer answers; // from the browser on: showing the icon there reads the path too
        saveFromBrowser([&](HWND s) {
            // Three dots in the label do not prove it was shortened: the first folder has them in
            // its own name. The save must reach the real folder in both cases.
            EXPECT_NE(drive::text(s, kPathStaticId).find("..."), std::string::npos);
            typeAndEnter(s, "kept.ico");
            EXPECT_TRUE(s->ended);
        });
        // The conditional keeps the failure message from indexing an empty list.
        EXPECT_TRUE(answers.seen.empty()) << (answers.seen.empty() ? "" : answers.seen[0].text);
        EXPECT_EQ(filesIn(inside), (std::vector<std::string>{"a.ico", "kept.ico"}));
        std::ifstream in(inside + "/kept.ico", std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), savedFormOf(shown));
    }
}

} // namespace
