// The desktop trash that Delete writes, read back by Debian's trash-cli (trash-list, trash-restore)
// as a user's file manager would: exact names back, unique names, refusals that keep the file.
#include "host_trash.h"

#include "host_file_helpers.h"
#include "private_mounts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Moves files made in a temporary folder to the trash with host::moveToDesktopTrash, then looks at
// both halves of the result: the bytes under files and the .trashinfo under info. The fixture
// points XDG_DATA_HOME at a folder of its own before each test, and both the code under test and
// the trash-cli commands find the trash through it. TearDown puts the variable and the current
// folder back.
constexpr const char* kUriPathBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%";

// mkdtemp writes the made name over the X's in place, so the path must be a writable string; a
// failure gives an empty one, which SetUp checks.
std::string madeFolder(const fs::path& under, const char* pattern) {
    std::string path = (under / pattern).string();
    return ::mkdtemp(path.data()) ? path : "";
}

// The output of `command` run by the shell, with the data home of the test's.
std::string run(const std::string& command) {
    std::string out;
    // The exit status is dropped and a shell that does not start gives no output: callers judge by
    // the text or by the files.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            out.append(chunk, got);
        ::pclose(pipe);
    }
    return out;
}

// A Path value decoded as file managers decode it: %XX is the byte XX.
std::string decoded(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A % with fewer than two characters behind it is kept as it is. For %41 the byte is A,
        // and the index moves past all three characters.
        if (value[i] == '%' && i + 2 < value.size()) {
            out += char(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::string pathLineOf(const std::string& info) {
    // The value starts 6 characters after the newline found. In "[Trash Info]\nPath=/a\n" that
    // newline is at 12, the value at 18 and the next newline at 20, which leaves 20 - 12 - 6 = 2
    // characters.
    std::size_t at = info.find("\nPath=");
    return at == std::string::npos ? "" : info.substr(at + 6, info.find('\n', at + 6) - at - 6);
}

class TrashTest : public testing::Test {
protected:
    // Members are initialised in the order declared, and the paths below are built from this one,
    // so it must stay first.
    fs::path base = madeFolder(fs::temp_directory_path(), "glyphwell-trash-XXXXXX");
    fs::path folder = base / "icons";
    fs::path data = base / "data";
    fs::path trash = data / "Trash";
    fs::path saved = fs::current_path();
    std::string savedDataHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";

    void SetUp() override {
        ASSERT_FALSE(base.empty());
        fs::create_directories(folder);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        fs::current_path(folder); // where Qt's trash once fell back to
    }
    void TearDown() override {
        // Leave the folder before it is removed, so the process does not stay in one that is gone.
        fs::current_path(saved);
        if (savedDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        std::error_code ignored;
        // A folder left without write permission could not be emptied, so the owner's rights are
        // given back before the removal.
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(base, ignored))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(base, ignored);
    }
    std::string inFolder(const std::string& command) const {
        // trash-restore offers what was deleted from the current folder, hence the cd. With a pipe
        // in the command the assignment reaches only the first program; the others inherit the
        // value SetUp set.
        return run("cd '" + folder.string() + "' && XDG_DATA_HOME='" + data.string() + "' " + command + " 2>&1");
    }
};

TEST_F(TrashTest, TrashCliListsAndRestoresTheExactName) {
    // Names that go wrong when escaping is missed: 100%41.ico written as it stands would decode to
    // 100A.ico, so its % must become %25.
    const char* names[] = {"100%41.ico", "my house.ico", "plain.ico", "it's [1] #2.ico", "Zé.ico"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        writeBytes(folder / name, std::string("bytes of ") + name);
        ASSERT_EQ(host::moveToDesktopTrash((folder / name).c_str()), host::TrashResult::Moved);
        EXPECT_FALSE(fs::exists(folder / name));
        EXPECT_EQ(readBytes(trash / "files" / name), std::string("bytes of ") + name);
        std::string info = readBytes(trash / "info" / (std::string(name) + ".trashinfo"));
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
        EXPECT_EQ(decoded(pathLineOf(info)), (folder / name).string()) << info;
        // Whatever is not a letter, a digit, one of -._~ or a slash must have been written as %XX.
        EXPECT_EQ(pathLineOf(info).find_first_not_of(kUriPathBytes), std::string::npos) << "escaped: " << info;

        EXPECT_NE(inFolder("trash-list").find((folder / name).string()), std::string::npos) << inFolder("trash-list");
        // 0 picks the first entry offered. It is the only one, as each name is restored before the
        // next is deleted.
        inFolder("echo 0 | trash-restore");
        EXPECT_EQ(readBytes(folder / name), std::string("bytes of ") + name) << "given back under its own name";
        EXPECT_FALSE(fs::exists(trash / "info" / (std::string(name) + ".trashinfo")));
    }
}

// Debian 12's trash-cli reads Path as UTF-8 and cannot give back other bytes (its own trash-put
// fails on them): the name is checked as file managers decode it.
TEST_F(TrashTest, ANameThatIsNotUtf8IsEscapedByteForByte) {
    const std::string name = "latin\xE9 caf\xE9.ico";
    writeBytes(folder / name, "latin");
    ASSERT_EQ(host::moveToDesktopTrash((folder / name).c_str()), host::TrashResult::Moved);
    std::string info = readBytes(trash / "info" / (name + ".trashinfo"));
    // Each byte E9 becomes %E9 and the space %20. The folder's part goes through trashInfoPath, as
    // the temporary path may need escaping too.
    EXPECT_EQ(pathLineOf(info), host::trashInfoPath(folder.string()) + "/latin%E9%20caf%E9.ico") << info;
    EXPECT_EQ(decoded(pathLineOf(info)), (folder / name).string());
    EXPECT_EQ(readBytes(trash / "files" / name), "latin");
}

TEST_F(TrashTest, TheSameNameTwiceGetsANameOfItsOwnInBothFolders) {
    writeBytes(folder / "a.ico", "first");
    ASSERT_EQ(host::moveToDesktopTrash((folder / "a.ico").c_str()), host::TrashResult::Moved);
    writeBytes(folder / "a.ico", "second");
    writeBytes(trash / "info" / "a.2.ico.trashinfo", "[Trash Info]\n"); // a stale info takes .2
    // a.2.ico is still free under files but taken under info, so a name counts as free only when
    // both folders lack it, which gives a.3.ico.
    ASSERT_EQ(host::moveToDesktopTrash((folder / "a.ico").c_str()), host::TrashResult::Moved);
    EXPECT_EQ(namesIn(trash / "files"), (std::vector<std::string>{"a.3.ico", "a.ico"}));
    EXPECT_EQ(readBytes(trash / "files" / "a.3.ico"), "second");
    EXPECT_EQ(decoded(pathLineOf(readBytes(trash / "info" / "a.3.ico.trashinfo"))), (folder / "a.ico").string());
    fs::remove(trash / "info" / "a.2.ico.trashinfo");
    // The space before and the newline after make this match a whole path at the end of a line,
    // not part of a longer one.
    std::string listed = inFolder("trash-list"), line = " " + (folder / "a.ico").string() + "\n";
    std::size_t count = 0;
    for (std::size_t at = listed.find(line); at != std::string::npos; at = listed.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << listed;
}

TEST_F(TrashTest, AMissingDataHomeIsMadeForTheUserAlone) {
    // Both paths are set again, because trash was worked out from the old data; neither new nor
    // share exists yet.
    data = base / "new" / "share";
    trash = data / "Trash";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    writeBytes(folder / "a.ico", "a");
    ASSERT_EQ(host::moveToDesktopTrash((folder / "a.ico").c_str()), host::TrashResult::Moved);
    EXPECT_EQ(readBytes(trash / "files/a.ico"), "a");
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A folder that refuses new names even to root: immutable where allowed, else read-only.
bool refuseNewNames(const fs::path& path) {
    fs::permissions(path, fs::perms(0555));
    // Permission bits stop an ordinary user, but root writes all the same and needs the immutable
    // flag.
    if (::geteuid() != 0)
        return true;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    // The flags read above are written back with one bit added, so the folder's others stay. A
    // file system without such flags ends in false.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}
void acceptNewNames(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        ::close(fd);
    // Comes after the flag is cleared, because the mode of an immutable folder cannot be changed.
    fs::permissions(path, fs::perms(0700));
}

TEST_F(TrashTest, ATrashThatRefusesTheFileKeepsItAndLeavesNothingBehind) {
    const struct {
        const char* name;
        // Puts the obstacle in place; false when this user or file system does not allow it, and
        // the case is then left out.
        std::function<bool()> spoil;
    } cases[] = {
        {"Trash is a file", [&] { writeBytes(trash, "x"); return true; }},
        {"files is a file", [&] { writeBytes(trash / "files", "x"); return true; }},
        {"info is a file", [&] { writeBytes(trash / "info", "x"); return true; }},
        {"files refuses new names", [&] {
             fs::create_directories(trash / "files");
             fs::create_directories(trash / "info");
             return refuseNewNames(trash / "files");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        fs::create_directories(data);
        if (!c.spoil()) {
            acceptNewNames(trash / "files");
            GTEST_LOG_(INFO) << c.name << ": skipped, this user may not make a folder immutable";
            continue;
        }
        writeBytes(folder / "a.ico", "kept");
        EXPECT_EQ(host::moveToDesktopTrash((folder / "a.ico").c_str()), host::TrashResult::Refused);
        EXPECT_EQ(readBytes(folder / "a.ico"), "kept");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"a.ico"}) << "nothing made in the folder shown";
        if (fs::is_directory(trash / "info")) {
            EXPECT_TRUE(fs::is_empty(trash / "info")) << "no info without its file";
        }
        // Must happen before the next case: remove_all(data) cannot delete an immutable folder or
        // empty a read-only one, and neither could TearDown.
        if (fs::is_directory(trash / "files"))
            acceptNewNames(trash / "files");
    }
}

// A file on another mount goes to that mount's $topdir/.Trash-$uid, its Path relative to the top:
// a tmpfs of the test's own, whose top is known (/dev/shm, say, is none in a chroot with /dev
// bound) and whose trash goes with it.
TEST_F(TrashTest, AFileOnAnotherMountGoesToThatMountsOwnTrash) {
    mounts::SmallTmpfs disk(1 << 20);
    if (!disk.refusal().empty())
        GTEST_SKIP() << "no mount of its own: " << disk.refusal();
    const fs::path top = disk.path(), there = top / "icons";
    const fs::path own = top / (".Trash-" + std::to_string(::getuid()));
    writeBytes(there / "far.ico", "far");
    EXPECT_EQ(host::moveToDesktopTrash((there / "far.ico").c_str()), host::TrashResult::Moved);
    EXPECT_EQ(readBytes(own / "files/far.ico"), "far");
    std::string info = readBytes(own / "info/far.ico.trashinfo");
    // Relative to the mount's top, unlike the absolute Path in the home trash; trash-list below
    // joins it to the top again and shows the full path.
    EXPECT_EQ(pathLineOf(info), "icons/far.ico") << info;
    EXPECT_FALSE(fs::exists(trash)) << "not the home trash";
    std::string listed = run("XDG_DATA_HOME='" + data.string() + "' trash-list 2>&1");
    EXPECT_NE(listed.find((there / "far.ico").string()), std::string::npos) << listed;
}

} // namespace
