// The Edit command, the Setup dialog and the About box, driven offscreen through real keys and
// clicks; the editor started is a recording script, and the profile is checked byte for byte.
#include "nested_dialog.h"

#include "bitmap_buttons.h"
#include "browser_dialog.h"
#include "color_table.h"
#include "dos_drives.h"
#include "editor_launch.h"
#include "icon_workspace.h"
#include "navigation.h"
#include "program_state.h"
#include "recording_editor.h"
#include "resource_objects.h"
#include "setup_dialog.h"
#include "about_dialog.h"
#include "control_ids.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

namespace {

// profile() returns this text when win.ini is absent, so a test can tell a file that was never
// written from one that was written empty.
constexpr const char* kNoProfile = "(no profile)";

// How often win.ini took new contents (a new file or one renamed over it) since the watch began.
class ProfileReplacements {
public:
    // The folder is watched, not win.ini itself, because a file renamed over win.ini is a new
    // inode that a watch on the old one would not follow. The folder must exist before a watch can
    // be added. IN_CLOEXEC keeps the descriptor out of programs started by the test, and
    // IN_NONBLOCK lets count() stop at an empty queue.
    explicit ProfileReplacements(const std::string& folder) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        fs::create_directories(folder);
        // IN_CREATE reports a file made under its final name, IN_MOVED_TO one renamed to it.
        // Writing into an existing win.ini raises neither and is not counted.
        inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~ProfileReplacements() { ::close(fd); }
    // Drains the queued events and returns the total since construction, not since the last call:
    // two saves with a count after each give 1 and then 2.
    int count() {
        // The bytes are read as inotify_event records below, so the buffer needs that type's
        // alignment.
        alignas(inotify_event) char events[64 * 1024];
        // With the queue empty, the non-blocking read returns -1 and the loop ends.
        for (ssize_t got; (got = ::read(fd, events, sizeof events)) > 0;)
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // An event without a name has len 0, and then name must not be read, hence the
                // order of the test. Files with other names, such as a temporary one written
                // before a rename, add nothing.
                seen += event->len && std::string(event->name) == "win.ini";
                // Records vary in size: the fixed header is followed by len bytes of name, padding
                // included.
                at += sizeof(inotify_event) + event->len;
            }
        return seen;
    }

private:
    int fd;
    int seen = 0;
};

// Runs each test against a listed folder, a profile folder of its own and a recording editor. A
// test usually writes the profile, passes browse() or setup() a script that drives the dialog and
// closes it as its last step, then compares the launches and the profile's bytes. Expectations
// after the dialog has closed see what it left behind.
class EditorTest : public testing::Test {
protected:
    TempFolder folder{kShortTempRoot}; // listed and current, and shown whole in the Current Path label
    TempFolder config; // the profile
    // Stands in under two names: the default editor and the one that most profiles here put in
    // iconeditor. A test that expects the default to be used can therefore see it start.
    RecordingEditor editor{{"sdkpaint", "rec"}};
    // Initialised before SetUp() runs, so it holds the directory from before the program start,
    // which TearDown() hands to endProgram().
    fs::path saved = fs::current_path();
    std::string ini;

    void SetUp() override {
        // Sixteen colours at 32 by 32: the double-click test expects these numbers in the
        // browser's title.
        folder.write("a.ico", makeIcon(16, 32, 32, solid(32, 32, 9)));
        fs::create_directories(folder.host + "/sub");
        // Set before the program starts, so that it finds its profile under the temporary folder;
        // the last argument replaces a value already in the environment. No win.ini is written
        // here, so each test starts without one.
        setenv("XDG_CONFIG_HOME", config.host.c_str(), 1);
        ini = config.host + "/glyphwell/win.ini";
        startProgramAfresh(folder.host);
    }
    void TearDown() override { endProgram(saved); }

    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the bytes are on disk before a dialog is opened.
    void writeProfile(const std::string& bytes) {
        fs::create_directories(config.host + "/glyphwell");
        std::ofstream(ini, std::ios::binary) << bytes;
    }
    // Binary and unparsed, so the order of the keys, comments and line ends all count in a
    // comparison.
    std::string profile() const {
        if (!fs::exists(ini))
            return kNoProfile;
        std::ifstream in(ini, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // current_path() reports a directory with its symbolic links resolved, so the expected path is
    // resolved as well, or a linked temporary root would make equal folders differ.
    std::string here() const { return fs::canonical(folder.host).string(); }

    // Opening the browser loads cmdline from the profile, so a test must write the profile before
    // this call.
    int browse(const std::function<void(HWND)>& script) { return runDialog("FselInput", BLD_VIEWICONSDLGPROC, script); }
    // Opens Setup without a browser around it. The choice it shows comes from cmdline in memory,
    // so tests set that first or run the browser once to load it.
    int setup(const std::function<void(HWND)>& script) { return runDialog("TESTER", SETUP, script); }

    // Types `name` into the mask edit and presses Enter: the Edit command.
    static void edit(HWND d, const QString& name) {
        drive::typeInto(d, kNameEditId, name);
        // A failed ASSERT returns from this function only: Enter is not pressed on a wrong name,
        // but the calling script goes on.
        ASSERT_EQ(QString::fromStdString(drive::text(d, kNameEditId)), name) << "the edit took the whole name";
        drive::key(d, kNameEditId, Qt::Key_Return);
    }
    // The one launch after `count` earlier ones.
    EditorLaunch launchNumber(std::size_t count) {
        // The count starts at zero: launchNumber(0) waits for one launch, launchNumber(1) for two.
        // If none comes, the failure is recorded here and an empty launch is returned, so callers
        // need no range check of their own.
        EXPECT_TRUE(editor.waitForLaunches(count + 1)) << "the editor was not started";
        std::vector<EditorLaunch> all = editor.launches();
        return all.size() > count ? all[count] : EditorLaunch{};
    }
    // A checked radio button shows a black dot in its circle.
    static bool checked(HWND d, int id) {
        QWidget* radio = drive::widget(d, id);
        // The circle sits at the left edge and is at most 12 pixels wide. In a control 20 high the
        // sample is at (6, 10), in one 10 high the diameter is 9 and the sample is at (4, 5).
        // Reading the pixel checks what is drawn, not just the button's state.
        int diameter = std::min(12, radio->height() - 1);
        return drive::shownPixel(d, id, diameter / 2, radio->height() / 2) == RGB(0, 0, 0);
    }
};

TEST_F(EditorTest, FirstLaunchWithoutProfileWritesTheDefaultsAndStartsSdkpaintAlone) {
    // Created before the browser opens, because the watch sees only what happens after it is
    // added.
    ProfileReplacements replacements(config.host + "/glyphwell");
    browse([&](HWND d) {
        edit(d, "a.ico");
        EditorLaunch launch = launchNumber(0);
        EXPECT_EQ(launch.arguments, Arguments{}) << "502: no file name";
        EXPECT_EQ(launch.directory, here());
        EXPECT_EQ(profile(), "[Glyphwell]\niconeditor=sdkpaint.exe\ncmdline=502\n");
        EXPECT_EQ(replacements.count(), 1) << "both defaults in one write";
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, With501TheNameGetsTheDefaultExtensionAndTheEditorStartsInTheDirectoryShown) {
    writeProfile("[Glyphwell]\ncmdline=501\n");
    TempFolder elsewhere;
    browse([&](HWND d) {
        EXPECT_EQ(cmdline, 501) << "read when the browser opened";
        // Must come before "folder" is typed: the extension remembered from this mask is what
        // turns that name into folder.ico below.
        edit(d, "*.ico"); // applies the mask and remembers .ico
        EXPECT_STREQ(szDefaultExt, ".ico");
        // The process has moved behind the browser's back; the launch goes to the path shown.
        ASSERT_EQ(dos::chdir(dosPathOf(elsewhere.host).c_str()), 0);
        edit(d, "folder");
        EditorLaunch launch = launchNumber(0);
        EXPECT_EQ(launch.arguments, Arguments{"folder.ico"});
        EXPECT_EQ(launch.directory, here());
        // Only the missing key is added, after the one already there, so the order is the reverse
        // of a profile written from nothing.
        EXPECT_EQ(profile(), "[Glyphwell]\ncmdline=501\niconeditor=sdkpaint.exe\n");
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, ADoubleClickOnAFileStartsTheEditorOnIt) {
    writeProfile("[Glyphwell]\niconeditor=rec\ncmdline=501\n");
    browse([&](HWND d) {
        // The first click selects and shows the icon, and the double click then runs the Edit
        // command on the name, so both effects are checked.
        drive::doubleClickEntry(d, kFilesListId, "a.ico");
        EXPECT_EQ(launchNumber(0).arguments, Arguments{"a.ico"});
        EXPECT_EQ(qtwin::widgetOf(d)->windowTitle(), "Glyphwell - 16 Colors : 32 X 32") << "and it is shown";
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, EveryNameReachesTheEditorAsOneArgumentExactlyAsTyped) {
    writeProfile("[Glyphwell]\niconeditor=rec\ncmdline=501\n");
    // Blanks, unbalanced and empty quotes, shell characters and a leading blank: each would be
    // split, stripped or expanded if the command line were quoted wrongly or passed through a
    // shell.
    const QString names[] = {
        "plain.ico", "newicon",   "two words.ico", "say \"hi\".ico", "$(touch x)", "a \"b\" $(c)",
        "\"",         "\"\"",        "`id`;|&>o",     "it's.ico",       " lead",
    };
    browse([&](HWND d) {
        std::size_t count = 0;
        for (const QString& name : names) {
            // All names go through one browser, and count moves on by one for each, so a name that
            // started nothing, or two editors, upsets the comparison for it or for the next.
            edit(d, name);
            EXPECT_EQ(launchNumber(count++).arguments, Arguments{name.toStdString()}) << name.toStdString();
        }
        drive::key(d, 0, Qt::Key_Escape);
    });
    // Had "$(touch x)" been expanded, a file x would now lie in the folder the editor starts in.
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(folder.host))
        left.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.ico", "sub"})) << "nothing ran a shell";
}

// What the editor gets for a name typed with a drive or a folder: the host path of the file, which
// a host editor opens, as it opens the bare name of a selected file in the folder it starts in.
TEST_F(EditorTest, ATypedDosPathReachesTheEditorAsTheHostPathOfTheFile) {
    TempFolder other; // drive D:
    other.write("house.ico", makeIcon(16, 32, 32, solid(32, 32, 2)));
    folder.write("sub/House.ico", makeIcon(16, 32, 32, solid(32, 32, 3)));
    folder.write("sub/two words.ico", makeIcon(16, 32, 32, solid(32, 32, 4)));
    writeProfile("[Glyphwell]\niconeditor=rec\ncmdline=501\n[Drives]\nD=" + other.host + "\n");
    // The [Drives] section was written after SetUp() had started the program, so the drive table
    // is loaded here before D: is used.
    dos::loadDosDrives();
    // Covers an absolute path, a drive without a backslash, and relative paths. Letter case in the
    // typed name need not match the disk: SUB\HOUSE.ICO must arrive as sub/House.ico. With the
    // mask applied first, sub\house gains .ico and then finds the same file.
    const struct {
        std::string typed, file;
    } cases[] = {
        {"D:\\house.ico", other.host + "/house.ico"},
        {"d:HOUSE.ICO", other.host + "/house.ico"},
        {"sub\\House.ico", here() + "/sub/House.ico"},
        {"SUB\\HOUSE.ICO", here() + "/sub/House.ico"},
        {"sub\\..\\a.ico", here() + "/a.ico"},
        {"sub\\two words.ico", here() + "/sub/two words.ico"},
        {"sub\\house", here() + "/sub/House.ico"},
    };
    browse([&](HWND d) {
        edit(d, "*.ico"); // so that a name without an extension gets one
        std::size_t count = 0;
        for (const auto& c : cases) {
            edit(d, QString::fromStdString(c.typed));
            EditorLaunch launch = launchNumber(count++);
            ASSERT_EQ(launch.arguments.size(), 1u) << c.typed;
            // Both sides are normalised, because an argument for sub\..\a.ico may still contain
            // the ".." and names the same file as a.ico in the folder shown.
            EXPECT_EQ(fs::path(launch.arguments[0]).lexically_normal(), fs::path(c.file).lexically_normal()) << c.typed;
            // Joining with an absolute path yields that path alone, so this check holds for a full
            // host path and for a name relative to the start directory.
            EXPECT_TRUE(fs::is_regular_file(fs::path(launch.directory) / launch.arguments[0])) << c.typed;
        }
        drive::key(d, 0, Qt::Key_Escape);
    });
}

// vi takes "+cmd" for a command to run and most editors take "-x" for an option: such a name
// goes as "./NAME", which opens the same file.
TEST_F(EditorTest, ANameThatLooksLikeAnOptionReachesTheEditorAsAPathInTheFolderShown) {
    writeProfile("[Glyphwell]\niconeditor=rec\ncmdline=501\n");
    // Only a leading + or - brings the "./" prefix; a-b+.ico has both signs inside and goes
    // unchanged. The names without an extension show that .ico is added as well: "+" becomes
    // "./+.ico".
    const struct {
        const char* typed;
        const char* argument;
    } cases[] = {
        {"+!touch PWNED.ico", "./+!touch PWNED.ico"},
        {"-rf.ico", "./-rf.ico"},
        {"--help", "./--help.ico"},
        {"+", "./+.ico"},
        {"a-b+.ico", "a-b+.ico"},
    };
    // The files are created under the expected names without the "./", so that the check on the
    // launched path below finds a real file.
    for (const auto& c : cases)
        folder.write(fs::path(c.argument).filename().string(), makeIcon(16, 32, 32, solid(32, 32, 1)));
    browse([&](HWND d) {
        edit(d, "*.ico");
        std::size_t count = 0;
        for (const auto& c : cases) {
            edit(d, c.typed);
            EditorLaunch launch = launchNumber(count++);
            EXPECT_EQ(launch.arguments, Arguments{c.argument}) << c.typed;
            EXPECT_TRUE(fs::is_regular_file(fs::path(launch.directory) / c.argument)) << c.typed << ": the file itself";
        }
        drive::key(d, 0, Qt::Key_Escape);
    });
    EXPECT_FALSE(fs::exists(folder.host + "/PWNED.ico"));
}

// A value that is neither 501 nor 502 acts like 502 at launch. Since the key is present, it is not
// replaced by the default, and the profile keeps its bytes.
TEST_F(EditorTest, AnyOtherCmdlineStartsTheEditorWithoutTheName) {
    writeProfile("[Glyphwell]\niconeditor=rec\ncmdline=0\n");
    browse([&](HWND d) {
        edit(d, "a.ico");
        EXPECT_EQ(launchNumber(0).arguments, Arguments{});
        EXPECT_EQ(cmdline, 0);
        drive::key(d, 0, Qt::Key_Escape);
    });
    EXPECT_EQ(profile(), "[Glyphwell]\niconeditor=rec\ncmdline=0\n") << "nothing is written";
}

// An empty value counts as a missing one, but the default goes into the existing line, so
// iconeditor stays ahead of cmdline.
TEST_F(EditorTest, AnEmptyEditorNameIsReplacedBySdkpaint) {
    writeProfile("[Glyphwell]\niconeditor=\ncmdline=501\n");
    browse([&](HWND d) {
        edit(d, "a.ico");
        EXPECT_EQ(launchNumber(0).arguments, Arguments{"a.ico"}) << "started as sdkpaint";
        EXPECT_EQ(profile(), "[Glyphwell]\niconeditor=sdkpaint.exe\ncmdline=501\n");
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, AnEditorThatCannotBeStartedIsReportedByNameAndTheProfileStaysAsItWas) {
    folder.write("notes.txt", Bytes{'x'}); // there, but no program
    // Three ways to fail: a bare name found nowhere, a DOS path that does not exist, and a file
    // that exists but is not executable.
    const std::string cases[] = {"no-such-editor-anywhere", "C:\\no\\such\\folder\\paint.exe",
                                 dosPathOf(folder.host + "/notes.txt")};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const std::string before = "[Glyphwell]\niconeditor=" + name + "\ncmdline=501\n";
        writeProfile(before);
        browse([&](HWND d) {
            // Must exist before the command that raises the message, so that the box is answered
            // and recorded instead of waiting for a user.
            MessageBoxAnswerer answers;
            // Moves the process to the host's root, away from the folder shown. The later check of
            // current_path() can then tell that Edit changed the directory before the launch
            // failed.
            ASSERT_EQ(dos::chdir("C:\\"), 0);
            edit(d, "a.ico");
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_EQ(answers.seen[0].text, "The icon editor \"" + name + "\" could not be started.");
            EXPECT_EQ(answers.seen[0].title, "Glyphwell");
            EXPECT_EQ(answers.seen[0].icon, int(MB_ICONEXCLAMATION));
            EXPECT_EQ(fs::current_path(), fs::path(here())) << "the change of directory stays";
            drive::key(d, 0, Qt::Key_Escape);
        });
        EXPECT_EQ(profile(), before);
    }
    // Counts over all three cases, since the recorder lives as long as the test.
    EXPECT_TRUE(editor.launches().empty());
}

TEST_F(EditorTest, AnEmptyNameIsReportedAndNothingElseHappens) {
    browse([&](HWND d) {
        MessageBoxAnswerer answers;
        ASSERT_EQ(dos::chdir("C:\\"), 0);
        // Typing a character and deleting it leaves an edit that has been changed and is empty.
        drive::typeInto(d, kNameEditId, "x");
        drive::key(d, kNameEditId, Qt::Key_Backspace);
        drive::key(d, kNameEditId, Qt::Key_Return);
        drive::click(d, kOkId); // the Edit button
        // One message from Enter and one from the button, so both ways reach the same check.
        ASSERT_EQ(answers.seen.size(), 2u);
        for (const SeenMessageBox& box : answers.seen) {
            EXPECT_EQ(box.text, "No Filename Specified.");
            EXPECT_EQ(box.title, "Error");
            EXPECT_EQ(box.icon, int(MB_ICONQUESTION));
        }
        EXPECT_EQ(fs::current_path(), fs::path("/")) << "no change of directory";
        EXPECT_EQ(profile(), kNoProfile) << "no profile access";
        ASSERT_EQ(dos::chdir(dosPathOf(folder.host).c_str()), 0);
        edit(d, "*.ico"); // a mask: the lists, no message, no launch
        EXPECT_EQ(answers.seen.size(), 2u);
        EXPECT_EQ(profile(), kNoProfile);
        edit(d, "a.ico");
        // No profile exists, so this launch writes and uses the defaults, and 502 passes no name.
        EXPECT_EQ(launchNumber(0).arguments, Arguments{});
        EXPECT_EQ(editor.launches().size(), 1u) << "only the last Edit started the editor";
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, ACommandLineLongerThan255CharactersIsRefused) {
    // A listed name of 127 characters with a blank goes in quotes; with an editor name of 125
    // characters that is 255 characters, with one of 126 too many.
    std::string name = std::string(60, 'n') + " " + std::string(62, 'm') + ".ico";
    // 60 + 1 + 62 + 4 characters. The full line is the editor's name, a blank, two quotes and
    // these 127: 125 + 1 + 2 + 127 = 255, and 256 with an editor name of 126.
    ASSERT_EQ(name.size(), 127u);
    folder.write(name, makeIcon(16, 32, 32, solid(32, 32, 1)));
    for (std::size_t editorLength : {125u, 126u}) {
        // The value of iconeditor may carry arguments of its own: rec is started, and the run of
        // x's after the blank becomes its first argument, 121 or 122 characters long.
        std::string editorName = "rec " + std::string(editorLength - 4, 'x');
        writeProfile("[Glyphwell]\niconeditor=" + editorName + "\ncmdline=501\n");
        browse([&](HWND d) {
            MessageBoxAnswerer answers;
            drive::clickEntry(d, kFilesListId, QString::fromStdString(name)); // too long to show: a message
            ASSERT_EQ(drive::text(d, kNameEditId), name);
            // Drops the message raised by selecting the entry, so that only messages from the Edit
            // command are counted.
            answers.seen.clear();
            drive::key(d, kNameEditId, Qt::Key_Return);
            if (editorLength == 125) {
                EXPECT_TRUE(answers.seen.empty());
                EXPECT_EQ(launchNumber(0).arguments, (Arguments{std::string(121, 'x'), name}));
            } else {
                ASSERT_EQ(answers.seen.size(), 1u);
                EXPECT_EQ(answers.seen[0].text, "The editor's command line is too long (more than 255 characters).");
                EXPECT_EQ(answers.seen[0].title, "Glyphwell");
                edit(d, "short.ico");
                // Number 1, because the pass with 125 characters already made launch 0 and the
                // recorder is shared by both passes. The same editor name works here, as the line
                // is only 126 + 1 + 9 characters.
                EXPECT_EQ(launchNumber(1).arguments, (Arguments{std::string(122, 'x'), "short.ico"}));
                EXPECT_EQ(editor.launches().size(), 2u) << "the refused line started nothing";
            }
            drive::key(d, 0, Qt::Key_Escape);
        });
    }
}

TEST_F(EditorTest, AnEditorNameLongerThan127CharactersIsRefusedNotCut) {
    // "rec " and 124 more make 128, one over the limit.
    const std::string longName = "rec " + std::string(124, 'y'); // 128 characters
    const std::string before = "[Glyphwell]\niconeditor=" + longName + "\ncmdline=501\n";
    writeProfile(before);
    browse([&](HWND d) {
        MessageBoxAnswerer answers;
        edit(d, "a.ico");
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].text, "The icon editor's name is too long (more than 127 characters).");
        drive::key(d, 0, Qt::Key_Escape);
    });
    setup([&](HWND d) {
        MessageBoxAnswerer answers;
        // Setup shows the stored name even when it is too long, so a user can correct it, and the
        // limit is applied when OK is pressed.
        EXPECT_EQ(drive::text(d, kEditorNameEditId), longName) << "shown whole";
        drive::click(d, kOkId);
        ASSERT_EQ(answers.seen.size(), 1u) << "OK refuses it, and the dialog stays";
        EXPECT_FALSE(d->ended);
        drive::click(d, kCancelId);
    });
    EXPECT_EQ(profile(), before);
    // A name that stood cut at 127 characters would have started rec with the y's.
    writeProfile("[Glyphwell]\niconeditor=rec\ncmdline=501\n");
    browse([&](HWND d) {
        edit(d, "a.ico");
        EXPECT_EQ(launchNumber(0).arguments, Arguments{"a.ico"});
        // Still the first launch: the overlong name before it started nothing.
        EXPECT_EQ(editor.launches().size(), 1u);
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, SetupOpensFromTheSystemMenuWithTheStoredNameAndTheChoiceInMemory) {
    writeProfile("[Glyphwell]\niconeditor=rec\ncmdline=501\n");
    browse([&](HWND d) {
        // Registered before the menu command, because Setup runs inside that call and returns only
        // when closed. ran() then proves that the script was executed, since its expectations
        // would otherwise be skipped unnoticed.
        drive::NextDialog setupDialog(d, [&](HWND s) {
            EXPECT_EQ(qtwin::widgetOf(s)->windowTitle(), "Install Icon Editor...");
            EXPECT_EQ(drive::text(s, kEditorNameEditId), "rec");
            EXPECT_TRUE(checked(s, 501));
            EXPECT_FALSE(checked(s, 502));
            EXPECT_EQ(qtwin::widgetOf(s)->focusWidget(), drive::widget(s, kEditorNameEditId));
            drive::key(s, kEditorNameEditId, Qt::Key_Escape);
        });
        ASSERT_TRUE(drive::chooseFromSystemMenu(d, "&Setup..."));
        EXPECT_TRUE(setupDialog.ran());
        drive::key(d, 0, Qt::Key_Escape);
    });
    // Without keys the edit is empty, not the default editor, and the choice is the start value.
    writeProfile("");
    // No browser is opened from here on to load the choice, so the start value is set by hand.
    cmdline = 502;
    setup([&](HWND s) {
        EXPECT_EQ(drive::text(s, kEditorNameEditId), "");
        EXPECT_FALSE(checked(s, 501));
        EXPECT_TRUE(checked(s, 502));
        drive::click(s, kCancelId);
    });
}

TEST_F(EditorTest, SetupOkWritesBothKeysAndTheChoice) {
    ProfileReplacements replacements(config.host + "/glyphwell");
    setup([&](HWND s) {
        drive::typeInto(s, kEditorNameEditId, "myedit");
        drive::click(s, kPassFileName);
        EXPECT_TRUE(checked(s, 501));
        EXPECT_FALSE(checked(s, 502)) << "an automatic radio button clears the other";
        drive::click(s, kOkId);
    });
    // The name and the choice are written together, with the name first, even though no profile
    // existed.
    EXPECT_EQ(profile(), "[Glyphwell]\niconeditor=myedit\ncmdline=501\n");
    EXPECT_EQ(cmdline, 501);
    // In one write, so no reader and no other Setup finds this name with another choice.
    EXPECT_EQ(replacements.count(), 1);
    // The keyboard: Alt+N for No, Enter for OK.
    setup([&](HWND s) {
        EXPECT_EQ(drive::text(s, kEditorNameEditId), "myedit");
        drive::typeInto(s, kEditorNameEditId, "other");
        drive::key(s, kEditorNameEditId, Qt::Key_N, Qt::AltModifier);
        EXPECT_TRUE(checked(s, 502));
        drive::key(s, kEditorAlone, Qt::Key_Return);
    });
    EXPECT_EQ(profile(), "[Glyphwell]\niconeditor=other\ncmdline=502\n");
    EXPECT_EQ(cmdline, 502);
    // The count is cumulative: one replacement for each of the two OKs.
    EXPECT_EQ(replacements.count(), 2);
}

TEST_F(EditorTest, SetupOkThatCannotWriteTheProfileSaysSoAndStaysOpen) {
    // win.ini becomes a directory that is not empty, so it can neither be opened for writing nor
    // replaced by renaming a file over it.
    fs::create_directories(ini + "/folder"); // a folder where win.ini belongs
    cmdline = 502;
    setup([&](HWND s) {
        MessageBoxAnswerer answers;
        drive::typeInto(s, kEditorNameEditId, "myedit");
        drive::click(s, kPassFileName);
        drive::click(s, kOkId);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "Glyphwell");
        EXPECT_EQ(answers.seen[0].icon, int(MB_ICONEXCLAMATION));
        EXPECT_NE(answers.seen[0].text.find("could not be saved"), std::string::npos) << answers.seen[0].text;
        EXPECT_FALSE(s->ended) << "the dialog stays, with what was typed";
        EXPECT_EQ(drive::text(s, kEditorNameEditId), "myedit");
        drive::click(s, kCancelId);
    });
    EXPECT_EQ(cmdline, 502) << "the choice in memory stays what the profile holds";
    // The failed save must not have removed what stood in its way.
    EXPECT_TRUE(fs::is_directory(ini + "/folder"));
}

// Setup lists no files: what it would do with a path is type it into the editor's name and press
// OK.
TEST_F(EditorTest, AFileOrFolderDroppedOnSetupIsNotTaken) {
    // A file and a folder are tried in turn, as a drop handler could treat them differently.
    for (const std::string& path : {folder.host + "/a.ico", folder.host + "/sub"}) {
        SCOPED_TRACE(path);
        setup([&](HWND s) {
            drive::typeInto(s, kEditorNameEditId, "myedit");
            QWidget* dialog = drive::widget(s, kEditorNameEditId)->window();
            QMimeData offer;
            // A local file URL, the form in which file managers offer dragged files.
            offer.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
            const QPoint at(dialog->width() / 2, dialog->height() / 2);
            QDragEnterEvent enter(at, Qt::CopyAction, &offer, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog, &enter);
            EXPECT_FALSE(enter.isAccepted());
            // Sent although the drag was refused, so that the drop is shown to do nothing by
            // itself and not only because the enter event was turned down.
            QDropEvent dropped(QPointF(at), Qt::CopyAction, &offer, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog, &dropped);
            QCoreApplication::processEvents(); // what a drop does follows it, posted
            EXPECT_FALSE(s->ended);
            EXPECT_EQ(drive::text(s, kEditorNameEditId), "myedit");
            drive::click(s, kCancelId);
        });
        EXPECT_EQ(profile(), kNoProfile);
    }
}

TEST_F(EditorTest, SetupOkWithAnEmptyEditWritesItEmptyAndTheNextLaunchUsesSdkpaint) {
    writeProfile("[Glyphwell]\niconeditor=rec\ncmdline=501\n");
    cmdline = 501;
    setup([&](HWND s) {
        drive::typeInto(s, kEditorNameEditId, "x");
        drive::key(s, kEditorNameEditId, Qt::Key_Backspace);
        drive::click(s, kOkId);
    });
    // The key stays, with an empty value; the default is filled in only by the next launch, as the
    // second half shows.
    EXPECT_EQ(profile(), "[Glyphwell]\niconeditor=\ncmdline=501\n");
    browse([&](HWND d) {
        edit(d, "a.ico");
        EXPECT_EQ(launchNumber(0).arguments, Arguments{"a.ico"}) << "started as sdkpaint";
        EXPECT_EQ(profile(), "[Glyphwell]\niconeditor=sdkpaint.exe\ncmdline=501\n");
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, SetupCancelEscapeAndCloseChangeNothing) {
    // The comment line makes a rewrite visible even if both keys came out the same.
    const std::string before = "; mine\n[Glyphwell]\niconeditor=rec\ncmdline=501\n";
    writeProfile(before);
    cmdline = 501;
    // The Cancel button, Escape and the window's own close must all end in the same way.
    const std::function<void(HWND)> ways[] = {
        [](HWND s) { drive::click(s, kCancelId); },
        [](HWND s) { drive::key(s, kEditorNameEditId, Qt::Key_Escape); },
        [](HWND s) { qtwin::widgetOf(s)->close(); },
    };
    for (const auto& leave : ways) {
        setup([&](HWND s) {
            // Both the name and the choice are changed first, so that there is something to
            // discard: cmdline must stay 501 although the other button was checked.
            drive::typeInto(s, kEditorNameEditId, "changed");
            drive::click(s, kEditorAlone);
            leave(s);
        });
        EXPECT_EQ(profile(), before);
        EXPECT_EQ(cmdline, 501);
    }
}

TEST_F(EditorTest, SetupWithAnotherCmdlineChecksNeitherAndOkStores502) {
    writeProfile("[Glyphwell]\niconeditor=rec\ncmdline=0\n");
    // Opened only to load cmdline=0 into memory, which Setup then shows.
    browse([&](HWND d) {
        EXPECT_EQ(cmdline, 0);
        drive::key(d, 0, Qt::Key_Escape);
    });
    setup([&](HWND s) {
        EXPECT_FALSE(checked(s, 501));
        EXPECT_FALSE(checked(s, 502));
        // With neither button checked, OK stores 502, so the odd value 0 does not survive a save.
        drive::click(s, kOkId);
    });
    EXPECT_EQ(profile(), "[Glyphwell]\niconeditor=rec\ncmdline=502\n");
}

TEST_F(EditorTest, AboutShowsTheIconNameVersionAndCreditsUnclipped) {
    browse([&](HWND d) {
        drive::NextDialog about(d, [&](HWND a) {
            EXPECT_EQ(qtwin::widgetOf(a)->windowTitle(), "About Glyphwell...");
            EXPECT_EQ(drive::text(a, 102), "Glyphwell");
            EXPECT_EQ(drive::text(a, 106), "Version 1.0");
            QFontMetrics metrics(qtwin::dialogFont());
            // The ids of the text controls. Each text must be no wider than its control in the
            // dialog's font, and each control must lie inside the dialog.
            for (int id : {102, 103, 105, 106, 107}) {
                EXPECT_FALSE(drive::text(a, id).empty()) << id;
                EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(drive::text(a, id))), drive::widget(a, id)->width())
                    << "text " << id << " is clipped";
                EXPECT_TRUE(qtwin::widgetOf(a)->rect().contains(drive::widget(a, id)->geometry())) << id;
            }
            // The application icon; the white face shows through where it is transparent.
            HICON icon = LoadIcon(nullptr, "glphwl");
            ASSERT_NE(icon, nullptr);
            for (int y = 0; y < icon->image.height; ++y)
                for (int x = 0; x < icon->image.width; ++x) {
                    // Pixels and transparency flags are stored row by row, so in an icon 32 wide
                    // the point (3, 2) is entry 2 * 32 + 3 = 67.
                    std::size_t i = std::size_t(y) * std::size_t(icon->image.width) + std::size_t(x);
                    COLORREF colour = icon->image.pixels[i];
                    COLORREF expected = icon->transparent[i] ? 0x00FFFFFF : colour;
                    ASSERT_EQ(drive::shownPixel(a, 101, x, y), expected) << x << "," << y;
                }
            EXPECT_EQ(qtwin::widgetOf(a)->focusWidget(), drive::widget(a, kOkId)) << "OK has the focus";
            drive::key(a, kOkId, Qt::Key_Return);
        });
        ASSERT_TRUE(drive::chooseFromSystemMenu(d, "&About..."));
        EXPECT_TRUE(about.ran());
        drive::key(d, 0, Qt::Key_Escape);
    });
}

TEST_F(EditorTest, AboutClosesByOkEnterAndEscapeAndHasNoSystemMenu) {
    const std::function<void(HWND)> ways[] = {
        [](HWND a) { drive::click(a, kOkId); },
        [](HWND a) { drive::key(a, kOkId, Qt::Key_Return); },
        [](HWND a) { drive::key(a, kOkId, Qt::Key_Escape); },
    };
    for (const auto& leave : ways)
        EXPECT_EQ(runDialog("About", ABOUT, leave), TRUE);
    runDialog("About", ABOUT, [](HWND a) {
        // The menu command is not found, and the dialog must still be open afterwards, so the
        // script closes it with OK.
        EXPECT_FALSE(drive::chooseFromSystemMenu(a, "&Close\tAlt+F4")) << "no system menu opens";
        EXPECT_FALSE(a->ended);
        drive::click(a, kOkId);
    });
}

} // namespace
