// Setup's write to the profile (both its keys in one WriteProfileKeys) under the faults of a real
// disk, and copies of the program writing it at once: no key and no unrelated line is ever lost,
// the file is always one that reads back whole, and Setup's two keys always come from one Setup.
#include "fault_rig.h"
#include "icon_fixtures.h"
#include "host_file_helpers.h"

#include "windows.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using faults::KillOutcome;

// A profile with lines of other programs around Glyphwell's section.
const std::string kOldProfile = "; written by hand\n[windows]\nload=clock.exe\n\n[Glyphwell]\n"
                                "iconeditor=sdkpaint.exe\ncmdline=502\n\n[Drives]\nD=/media/cdrom\n";
const std::string kNewProfile = "; written by hand\n[windows]\nload=clock.exe\n\n[Glyphwell]\n"
                                "iconeditor=C:\\TOOLS\\EDIT.EXE\ncmdline=501\n\n[Drives]\nD=/media/cdrom\n";

// Copies of the program, each a forked child that runs `write` with its number and ends with
// whether all its writes succeeded.
class Copies {
public:
    Copies(int count, const std::function<bool(int copy)>& write) {
        for (int copy = 0; copy < count; ++copy) {
            pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(write(copy) ? 0 : 1);
            EXPECT_GE(pid, 0);
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    bool ended() const { return pids.empty(); }
    // Takes the copies that have ended; each must have written all it meant to.
    void reap() {
        std::erase_if(pids, [](pid_t pid) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != pid)
                return false;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy's write failed";
            return true;
        });
    }

private:
    std::vector<pid_t> pids;
};

class ProfileFaultTest : public testing::Test {
protected:
    std::string config; // XDG_CONFIG_HOME
    TempFolder own;

    void SetUp() override { useConfig(own.host); }
    void useConfig(const std::string& folder, bool fresh = true) {
        config = folder;
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (fresh)
            writeBytes(ini(), kOldProfile);
    }
    std::string folder() const { return config + "/glyphwell"; }
    std::string ini() const { return folder() + "/win.ini"; }
    static BOOL writeSetup(const char* editor, const char* choice) {
        const char* const keys[] = {"iconeditor", "cmdline"};
        const char* const values[] = {editor, choice};
        return WriteProfileKeys("Glyphwell", keys, values, 2);
    }
    static BOOL setupWrites() { return writeSetup("C:\\TOOLS\\EDIT.EXE", "501"); }
    // The folder holds the profile and its lock file, and nothing half-made beside them.
    void expectNothingLeft(const std::string& what) {
        for (const std::string& name : namesIn(folder()))
            EXPECT_TRUE(name == "win.ini" || name == "win.ini.lock") << what << ": " << name << " left behind";
    }
    void expectRefused(const std::string& what) {
        EXPECT_EQ(setupWrites(), FALSE) << what;
        EXPECT_EQ(readBytes(ini()), kOldProfile) << what;
        expectNothingLeft(what);
    }
};

TEST_F(ProfileFaultTest, KilledAtAnyStepTheProfileIsTheWholeOldOrTheWholeNewOne) {
    int killed = 0, leftOne = 0;
    std::set<std::string> seen;
    // Each round starts from the old profile and kills one stop later, until the step ends before
    // its stop and Finished leaves the loop.
    for (int stop = 1; stop < 1000; ++stop) {
        writeBytes(ini(), kOldProfile);
        KillOutcome outcome = faults::killAtStop([] { setupWrites(); }, stop);
        if (outcome == KillOutcome::Refused)
            GTEST_SKIP() << "this machine does not let a test trace its child (ptrace)";
        std::string now = readBytes(ini());
        ASSERT_TRUE(now == kOldProfile || now == kNewProfile) << "killed at stop " << stop << ":\n" << now;
        seen.insert(now);
        // Temp files are collected first, because expectNothingLeft would report them; a kill may
        // leave at most one.
        std::vector<std::string> left = faults::takeLeftovers(folder(), "win.ini");
        ASSERT_LE(left.size(), 1u) << "killed at stop " << stop;
        leftOne += left.size();
        expectNothingLeft("killed at stop " + std::to_string(stop));
        if (outcome == KillOutcome::Finished)
            break;
        ++killed;
    }
    RecordProperty("kills", killed);
    RecordProperty("kills_leaving_a_temp_file", leftOne);
    EXPECT_GE(killed, 10);
    EXPECT_EQ(seen.size(), 2u) << "kills before and after the file took its new contents";
    if (offersUnnamedFiles(folder())) {
        EXPECT_LE(leftOne, 6) << "of " << killed << " kills, only those between the link and the rename leave a file";
    }
}

TEST_F(ProfileFaultTest, ADiskThatFillsAtAnyByteKeepsTheProfile) {
    // Each limit from 0 to 121 is at least one byte short of the new profile's 122, so each write
    // has to fail.
    for (rlim_t limit = 0; limit < kNewProfile.size(); ++limit) {
        writeBytes(ini(), kOldProfile);
        // The limit binds the whole process, so it is set in a child and the parent can still
        // write the profile for the next round. Writing past it raises SIGXFSZ, which kills by
        // default; `exited` shows that the child outlived it.
        ChildOutcome<int> outcome = inChild([limit] {
            rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
            return int(setupWrites());
        });
        ASSERT_TRUE(outcome.exited) << "full after " << limit << " bytes: killed by signal " << outcome.signal;
        ASSERT_EQ(outcome.result, FALSE) << "full after " << limit << " bytes";
        ASSERT_EQ(readBytes(ini()), kOldProfile) << "full after " << limit << " bytes";
        expectNothingLeft("full after " + std::to_string(limit) + " bytes");
    }
}

TEST_F(ProfileFaultTest, AFullTmpfsKeepsTheProfile) {
    faults::SmallTmpfs disk(64 * 1024);
    if (!disk.refusal().empty())
        GTEST_SKIP() << disk.refusal();
    useConfig(disk.path());
    // cmdline already is 502, so this write leaves the bytes of kOldProfile, which expectRefused
    // compares with.
    ASSERT_EQ(WriteProfileString("Glyphwell", "cmdline", "502"), TRUE) << "the lock file is made while there is room";
    ASSERT_TRUE(disk.fill());
    expectRefused("full tmpfs");
    disk.unfill();
    // The same call succeeds once there is room, so the refused one left nothing that blocks a
    // later write.
    EXPECT_EQ(setupWrites(), TRUE);
    EXPECT_EQ(readBytes(ini()), kNewProfile);
}

TEST_F(ProfileFaultTest, AReadOnlyMountKeepsTheProfile) {
    ASSERT_EQ(WriteProfileString("Glyphwell", "cmdline", "502"), TRUE);
    faults::ReadOnlyView view(config);
    if (!view.refusal().empty())
        GTEST_SKIP() << view.refusal();
    std::string writable = config;
    // No fresh profile: writing it through the view would fail, and the old one is already there.
    useConfig(view.path(), false);
    EXPECT_EQ(setupWrites(), FALSE);
    EXPECT_EQ(readBytes(ini()), kOldProfile);
    EXPECT_EQ(namesIn(writable + "/glyphwell"), (std::vector<std::string>{"win.ini", "win.ini.lock"}));
}

TEST_F(ProfileFaultTest, AnAppendOnlyFolderKeepsTheProfile) {
    ASSERT_EQ(WriteProfileString("Glyphwell", "cmdline", "502"), TRUE);
    // In an append-only folder names can be added but not renamed or removed, so a temp file
    // linked there could neither replace win.ini nor be cleaned up, and expectNothingLeft would
    // find it.
    AppendOnlyFolder pinned(folder());
    if (!pinned.permitted())
        GTEST_SKIP() << "chattr +a is not allowed here (needs root and a file system that has it)";
    expectRefused("append-only folder");
}

// Four copies, each setting keys of its own and the shared editor over and over, while this one
// reads the file: every read is a whole profile, and no key once there is ever missing.
TEST_F(ProfileFaultTest, FourCopiesWritingAtOnceLoseNothing) {
    constexpr int kCopies = 4, kKeys = 40;
    Copies copies(kCopies, [](int copy) {
        bool ok = true;
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "copy" + std::to_string(copy) + "_" + std::to_string(k);
            ok = WriteProfileString("Glyphwell", key.c_str(), ("value " + key).c_str()) && ok;
            ok = WriteProfileString("Glyphwell", "iconeditor", ("editor" + key).c_str()) && ok;
        }
        return ok;
    });
    const std::vector<std::string> unrelated = {"; written by hand", "[windows]", "load=clock.exe", "[Drives]",
                                                "D=/media/cdrom", "[Glyphwell]", "cmdline=502"};
    std::set<std::string> keysSeen;
    int reads = 0;
    for (bool last = false; !last;) {
        // The read after every copy has ended is the one that sees their last writes.
        last = copies.ended();
        std::string text = readBytes(ini());
        ++reads;
        ASSERT_FALSE(text.empty()) << "read " << reads << " found no profile";
        ASSERT_EQ(text.back(), '\n') << "a profile cut short:\n" << text;
        for (const std::string& line : unrelated)
            ASSERT_NE(text.find(line + "\n"), std::string::npos) << "\"" << line << "\" lost:\n" << text;
        for (const std::string& key : keysSeen)
            ASSERT_NE(text.find("\n" + key + "=value " + key + "\n"), std::string::npos) << key << " lost";
        for (std::size_t at = text.find("\ncopy"); at != std::string::npos; at = text.find("\ncopy", at + 1))
            keysSeen.insert(text.substr(at + 1, text.find('=', at) - at - 1));
        copies.reap();
    }
    EXPECT_EQ(keysSeen.size(), std::size_t(kCopies * kKeys));
    char value[64];
    for (int copy = 0; copy < kCopies; ++copy)
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "copy" + std::to_string(copy) + "_" + std::to_string(k);
            GetProfileString("Glyphwell", key.c_str(), "", value, sizeof value);
            EXPECT_EQ(std::string(value), "value " + key);
        }
    GetProfileString("Glyphwell", "iconeditor", "", value, sizeof value);
    EXPECT_EQ(std::string(value).substr(0, 10), "editorcopy") << "the last copy's editor, whole";
    EXPECT_GT(reads, 1);
}

// Nine Setups at once, each storing its own editor with its own choice again and again: every
// read finds the editor and the choice of one and the same Setup.
TEST_F(ProfileFaultTest, NineSetupsAtOnceLeaveBothSettingsOfOne) {
    constexpr int kCopies = 9, kWrites = 40;
    Copies copies(kCopies, [](int copy) {
        bool ok = true;
        const std::string editor = "editor_number_" + std::to_string(copy), choice = std::to_string(600 + copy);
        for (int k = 0; k < kWrites; ++k)
            ok = writeSetup(editor.c_str(), choice.c_str()) && ok;
        return ok;
    });
    // Both keys from one read of the file, as the next Edit reads them.
    auto valueIn = [](const std::string& text, const std::string& key) {
        std::size_t at = text.find("\n" + key + "=");
        if (at == std::string::npos)
            return std::string();
        at += key.size() + 2;
        return text.substr(at, text.find('\n', at) - at);
    };
    int reads = 0;
    std::string editor;
    for (bool last = false; !last;) {
        last = copies.ended();
        const std::string text = readBytes(ini());
        ++reads;
        editor = valueIn(text, "iconeditor");
        const std::string choice = valueIn(text, "cmdline");
        if (editor != "sdkpaint.exe") {
            ASSERT_EQ(editor.substr(0, 14), "editor_number_") << "read " << reads << ":\n" << text;
            ASSERT_EQ(choice, std::to_string(600 + std::stoi(editor.substr(14))))
                << "read " << reads << ": " << editor << " with another Setup's choice";
        }
        copies.reap();
    }
    EXPECT_EQ(editor.substr(0, 14), "editor_number_") << "the last read is a Setup's";
    EXPECT_NE(readBytes(ini()).find("\nload=clock.exe\n"), std::string::npos) << "other lines kept";
    EXPECT_GT(reads, 1);
}

} // namespace
