// WinExec as a started program sees it: the arguments it received, its working directory, which
// program was found, what cannot be started, and that nothing is waited for or left behind.
#include "recording_editor.h"

#include "ascii_case.h"
#include "dos_drives.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

namespace {

// The processes whose parent is this one, from /proc; `zombies` counts those that have ended.
std::vector<pid_t> childrenOfThisProcess(int* zombies = nullptr) {
    std::vector<pid_t> children;
    // Reset on entry, so a caller passing in -1 can tell a count of none from a value never
    // written.
    if (zombies)
        *zombies = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        // /proc also holds entries such as self and meminfo; only names made wholly of digits are
        // processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end between the listing and this read. The text is then empty, no
        // parenthesis is found, and the entry is skipped.
        std::ifstream in(e.path() / "stat");
        std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::size_t close = stat.rfind(')'); // the command name may hold blanks and parentheses
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        // The state and the parent's id follow the last parenthesis: from "812 (my (x) sh) S 790"
        // this reads S and 790.
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) != 2 || parent != getpid())
            continue;
        children.push_back(pid_t(std::stol(name)));
        if (zombies && state == 'Z')
            ++*zombies;
    }
    return children;
}

// Constructing the fixture puts the editor's folder first on PATH and notes the current directory;
// SetUp then enters `work`. TearDown goes back before the members are destroyed.
class ProgramStartTest : public testing::Test {
protected:
    TempFolder work;    // the current directory the programs start in
    TempFolder other;   // a folder off PATH
    TempFolder config;  // the profile, for the drive table
    RecordingEditor editor{{"rec", "my editor"}};
    fs::path saved = fs::current_path();

    void SetUp() override {
        // Must be set before loadDosDrives runs, so that the drive table belongs to the test's
        // profile.
        setenv("XDG_CONFIG_HOME", config.host.c_str(), 1);
        fs::current_path(work.host);
        dos::loadDosDrives();
    }
    void TearDown() override { fs::current_path(saved); }

    // Starts `line` and returns what the program received.
    EditorLaunch launch(const std::string& line) {
        // Records come back in time order, so the new one sits at index `before`: with two already
        // there, this waits for three and takes all[2]. That holds only while starts are made one
        // at a time.
        std::size_t before = editor.launches().size();
        WORD result = WinExec(line.c_str(), SW_SHOW);
        EXPECT_GT(result, 31) << line;
        EXPECT_TRUE(editor.waitForLaunches(before + 1)) << "nothing started for " << line;
        std::vector<EditorLaunch> all = editor.launches();
        // A failed EXPECT does not leave the function, so after a timeout an empty launch is
        // returned instead of reading past the end.
        return all.size() > before ? all[before] : EditorLaunch{};
    }
};

TEST_F(ProgramStartTest, TheRestOfTheLineArrivesSplitOnBlanksWithQuotesGrouping) {
    struct Case {
        const char* what;
        std::string line;
        Arguments arguments;
    } cases[] = {
        {"the name alone", "rec", {}},
        {"one blank and a name", "rec folder.ico", {"folder.ico"}},
        {"blanks and tabs separate, however many", "   rec  a\t\tb   ", {"a", "b"}},
        {"a quoted group keeps its blanks", "rec \"two  words.ico\"", {"two  words.ico"}},
        {"a doubled quote inside a group is one quote", "rec \"say \"\"hi\"\"\" x", {"say \"hi\"", "x"}},
        {"an empty group is an empty argument", "rec \"\" x", {"", "x"}},
        {"a group joins the text around it", "rec a\"b c\"d", {"ab cd"}},
        {"backslashes are plain, even before a quote", "rec C:\\ICONS\\a.ico \"end\\\" \\\\",
         {"C:\\ICONS\\a.ico", "end\\", "\\\\"}},
        {"an unterminated group runs to the end", "rec \"open  ended", {"open  ended"}},
        {"a quoted program name", "\"rec\" a", {"a"}},
        {"a quoted program name with a blank", "\"my editor\" a", {"a"}},
        {"a program name split by a group", "\"my \"editor a", {"a"}},
    };
    for (const Case& c : cases) {
        EditorLaunch got = launch(c.line);
        EXPECT_EQ(got.arguments, c.arguments) << c.what;
        // The recorder reports its directory with symbolic links resolved, so the expected path
        // has to be resolved too.
        EXPECT_EQ(got.directory, fs::canonical(work.host).string()) << c.what;
    }
}

TEST_F(ProgramStartTest, NoShellExpandsOrRunsAnything) {
    EditorLaunch got = launch("rec $(touch pwned) `touch ticked` *.ico ; | & > out $HOME ~ 'a b'");
    // Single quotes do not group, so 'a b' arrives as two arguments with the quote marks still on
    // them.
    EXPECT_EQ(got.arguments,
              (Arguments{"$(touch", "pwned)", "`touch", "ticked`", "*.ico", ";", "|", "&", ">", "out", "$HOME", "~", "'a", "b'"}));
    EXPECT_TRUE(fs::is_empty(work.host)) << "a shell would have made files here";
}

TEST_F(ProgramStartTest, StartsInTheCurrentDirectory) {
    fs::create_directories(work.host + "/inner dir");
    fs::current_path(work.host + "/inner dir");
    EXPECT_EQ(launch("rec").directory, fs::canonical(work.host + "/inner dir").string());
}

TEST_F(ProgramStartTest, FindsTheProgramOnPathByHostPathOrByDosPath) {
    // install does not touch PATH, so this copy can be reached by its full path but not by its
    // bare name, as the last check needs.
    editor.install(other.host, "offpath");
    std::string dosFolder = dosPathOf(other.host);
    std::string shouted = dosFolder;
    for (char& ch : shouted)
        ch = host::asciiUpper(ch);
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"a name ending in .exe is tried without it", "rec.exe x"},
        {"the .exe in any case", "rec.EXE x"},
        {"a quoted name with .exe", "\"my editor.exe\" x"},
        {"a host path", other.host + "/offpath x"},
        {"a DOS path", dosFolder + "\\offpath x"},
        {"a DOS path in other case, with .exe", shouted + "\\OFFPATH.EXE x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launch(c.line).arguments, Arguments{"x"}) << c.what;
    EXPECT_EQ(WinExec("offpath x", SW_SHOW), 2) << "a bare name is looked for on PATH only";
}

TEST_F(ProgramStartTest, WhatCannotBeStartedIsAQuietFailure) {
    std::ofstream(editor.folder() + "/notrunnable") << "#!/bin/sh\n";
    fs::permissions(editor.folder() + "/notrunnable", fs::perms::owner_read | fs::perms::owner_write);
    // This file is found and has execute permission, but it has neither a #! line nor a program
    // format. It therefore gets past the search and fails only when run, which gives 11 instead of
    // 2.
    std::ofstream(editor.folder() + "/garbage") << "\x01\x02\x03 not a program";
    fs::permissions(editor.folder() + "/garbage", fs::perms::owner_all);
    // A folder normally carries execute bits as well, so a search that tested permission alone
    // would accept it.
    fs::create_directories(editor.folder() + "/folder");
    struct Case {
        const char* what;
        std::string line;
        WORD result;
    } cases[] = {
        {"empty", "", 2},
        {"blanks only", "  \t ", 2},
        {"an empty quoted name", "\"\" x", 2},
        {"not on PATH", "no-such-editor-here x", 2},
        {"not on PATH with .exe", "no-such-editor-here.exe", 2},
        {"not executable", "notrunnable", 2},
        {"a folder", "folder", 2},
        {"no drive of that letter", "Q:\\rec", 2},
        {"not a program the system can run", "garbage", 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinExec(c.line.c_str(), SW_SHOW), c.result) << c.what;
    // Started afterwards, the recorder is the only program that ran.
    launch("rec after");
    std::vector<EditorLaunch> all = editor.launches();
    // Exactly one record shows that none of the failed cases, such as Q:\rec, fell back to
    // starting the recorder.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].arguments, Arguments{"after"});
    EXPECT_TRUE(childrenOfThisProcess().empty());
}

TEST_F(ProgramStartTest, ReturnsAtOnceAndLeavesNoChildOrZombie) {
    // A program that runs until the test lets it go: WinExec must not wait for it.
    std::ofstream(editor.folder() + "/waiter") << "#!/bin/sh\n"
                                               << "while [ ! -e '" << work.host << "/go' ]; do /bin/sleep 0.01; done\n"
                                               << "exec '" << editor.folder() << "/rec' \"$@\"\n";
    // The script loops until the file `go` appears, then replaces itself with the recorder and
    // passes its arguments on. A record can therefore exist only after the test has created that
    // file.
    fs::permissions(editor.folder() + "/waiter", fs::perms::owner_all);
    EXPECT_GT(WinExec("waiter held", SW_SHOW), 31);
    int zombies = -1;
    EXPECT_TRUE(childrenOfThisProcess(&zombies).empty()) << "the started program is nobody's child here";
    EXPECT_EQ(zombies, 0);
    // An empty list here shows that WinExec returned while the program was still running.
    EXPECT_TRUE(editor.launches().empty()) << "still waiting";
    std::ofstream(work.host + "/go") << "";
    ASSERT_TRUE(editor.waitForLaunches(1));
    EXPECT_EQ(editor.launches()[0].arguments, Arguments{"held"});
    EXPECT_TRUE(childrenOfThisProcess(&zombies).empty());
    EXPECT_EQ(zombies, 0);
    errno = 0;
    // With WNOHANG, waitpid gives 0 for a child still running and its id for one that has ended.
    // Only -1 with ECHILD means there is no child at all; errno is cleared first so that an older
    // value cannot pass for it.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "no child to reap, ended or not";
}

} // namespace
