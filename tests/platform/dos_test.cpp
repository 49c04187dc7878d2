// The DOS stand-in on a temporary folder tree: drives and their current directories, path
// resolution without regard to case, raw file I/O, the safe replace of OPEN_CREATE, delete, listing.
#include "windows.h"

#include "dos_drives.h"
#include "dos_listing.h"
#include "host_trash.h"

#include "ascii_case.h"

#include "host_file_helpers.h"
#include "private_mounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// "/tmp/x/y" as drive C: sees it.
std::string dosPathOf(const fs::path& host) {
    // Puts C: in front and flips the slashes, which works because drive C: is the host's root
    // directory. The host path must be absolute: a relative one would come out like C:folder.ico,
    // which means a place under C:'s current directory instead of its root.
    std::string path = "C:" + host.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A getcwd() that fails returns null, which must not reach std::string. The text given in its
// place cannot equal a DOS path, so the comparison in the calling test fails and shows it.
std::string dosCwd() {
    char buffer[1024];
    return dos::getcwd(buffer, sizeof buffer) ? buffer : "(failed)";
}

// The whole file through a read-only handle, or "(failed)".
std::string readThroughDos(const std::string& path) {
    int handle = dos::open(path.c_str(), dos::OPEN_READ);
    if (handle < 0)
        return "(failed)";
    std::string bytes;
    char chunk[7]; // small, so that reads continue where the last one stopped
    int got;
    // The loop stops both at the end of the file, where read() gives 0, and on an error, where it
    // gives -1. The check after it tells the two apart, so a read that breaks off halfway is not
    // taken for a short file.
    while ((got = dos::read(handle, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, std::size_t(got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(dos::close(handle), 0);
    return bytes;
}

// Writes through an OPEN_CREATE handle; the close() result, or -2 when the open failed.
int writeThroughDos(const std::string& path, const std::string& bytes) {
    int handle = dos::open(path.c_str(), dos::OPEN_CREATE);
    if (handle < 0)
        return -2;
    // A short write is recorded as a failure but does not return, so the handle is still closed.
    // Callers see close()'s own 0 or -1, while -2 stays apart for a file that never opened.
    EXPECT_EQ(dos::write(handle, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    return dos::close(handle);
}

// Gives each test a fresh tree of its own, with the tree's root as the current directory of C: and
// its ddrive folder as D:. The tests change state of the whole process (the host's working
// directory, the drive table, XDG_CONFIG_HOME), so they cannot run side by side in one process.
class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = fs::current_path();
        // mkdtemp() replaces the six X's in place, so the pattern has to be a writable string, and
        // afterwards it holds the name of the folder that was made.
        std::string pattern = (fs::temp_directory_path() / "dos_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The temporary folder may itself be reached through a symlink. The tests compare root
        // with fs::current_path(), which gives the resolved path, so root has to be resolved as
        // well.
        root = fs::canonical(pattern);
        // Set before the first WriteProfileString(), so that a profile looked up through this
        // variable belongs to the test's tree and goes away with it.
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

        writeBytes(root / "Icons" / "Folder.ICO", "folder");
        writeBytes(root / "Icons" / "Sub" / "deep.ico", "deep");
        fs::create_directories(root / "Icons" / "MiXeD");
        writeBytes(root / "ddrive" / "Art" / "Pic.ico", "picture");
        ASSERT_EQ(WriteProfileString("Drives", "D", (root / "ddrive").c_str()), TRUE);

        // The order matters: loadDosDrives() takes the drive table from the profile and the
        // starting drive and directory from the host's working directory, so both must be in place
        // before the call. A test that changes either one calls it again.
        fs::current_path(root);
        dos::loadDosDrives();
        dosRoot = dosPathOf(root);
    }
    void TearDown() override {
        // Leaves the tree before deleting it. Otherwise the process would stand in a folder that
        // no longer exists, and the next SetUp() could not ask for its current path.
        fs::current_path(saved);
        fs::remove_all(root);
    }

    fs::path saved;
    fs::path root;
    std::string dosRoot; // root as C: sees it
};

// ---- Drives and current directories ----

TEST_F(DosTest, StartsInTheHostsWorkingDirectory) {
    // Drive numbers count from 1 for A:, so C: is 3 and D: is 4.
    EXPECT_EQ(dos::getDrive(), 3);
    EXPECT_EQ(dosCwd(), dosRoot);
    EXPECT_EQ(dos::existingDrives(), (std::vector<char>{'C', 'D'}));

    // Inside D:'s folder, D: is the closer drive and becomes current; E:'s folder is a longer
    // string that starts the same way, but it does not hold the directory.
    fs::create_directories(root / "ddrive" / "Ar");
    ASSERT_EQ(WriteProfileString("Drives", "E", (root / "ddrive" / "Ar").c_str()), TRUE);
    fs::current_path(root / "ddrive" / "Art");
    dos::loadDosDrives();
    EXPECT_EQ(dos::getDrive(), 4);
    EXPECT_EQ(dosCwd(), "D:\\Art");
    ASSERT_EQ(dos::setDrive(3), 0);
    EXPECT_EQ(dosCwd(), "C:\\") << "other drives start at their root";
}

TEST_F(DosTest, DrivesTableSkipsWhatNamesNoFolder) {
    WriteProfileString("Drives", "e", (root / "Icons").c_str()); // lower-case letter counts
    WriteProfileString("Drives", "F", (root / "missing").c_str());
    WriteProfileString("Drives", "G", "relative/folder");
    WriteProfileString("Drives", "HH", (root / "Icons").c_str());
    WriteProfileString("Drives", "C", (root / "Icons").c_str()); // C: stays the host's root
    // Of the five entries just written only the one for e adds a drive. F names a missing folder,
    // G a relative path, HH is not a single letter, and C cannot be moved. D comes from SetUp().
    dos::loadDosDrives();
    EXPECT_EQ(dos::existingDrives(), (std::vector<char>{'C', 'D', 'E'}));
    EXPECT_EQ(dos::hostPathOf("C:\\"), "/");
    EXPECT_EQ(dos::hostPathOf("e:\\sub"), (root / "Icons" / "Sub").string());
}

TEST_F(DosTest, EachDriveKeepsItsOwnDirectory) {
    ASSERT_EQ(dos::setDrive(4), 0);
    EXPECT_EQ(dos::getDrive(), 4);
    EXPECT_EQ(dosCwd(), "D:\\");
    EXPECT_EQ(fs::current_path(), root / "ddrive");
    ASSERT_EQ(dos::chdir("art"), 0);
    EXPECT_EQ(dosCwd(), "D:\\Art");
    EXPECT_EQ(fs::current_path(), root / "ddrive" / "Art") << "the host follows the shown directory";

    ASSERT_EQ(dos::setDrive(3), 0);
    EXPECT_EQ(dosCwd(), dosRoot);
    EXPECT_EQ(fs::current_path(), root);

    // A change on another drive moves neither the current drive nor the host.
    ASSERT_EQ(dos::chdir("D:\\"), 0);
    EXPECT_EQ(dos::getDrive(), 3);
    EXPECT_EQ(fs::current_path(), root);
    // D:ART has no backslash after the colon, so it starts from D:'s own current directory, which
    // the line before set to the root. The change is stored for D: while C: stays current, and it
    // shows once drive 4 is selected.
    ASSERT_EQ(dos::chdir("D:ART"), 0);
    ASSERT_EQ(dos::setDrive(4), 0);
    EXPECT_EQ(dosCwd(), "D:\\Art");

    // Two kinds of refusal: 1 and 26 are the letters A: and Z:, which have no folder here, while
    // 0, 27 and -3 are no letters at all. A refused call has to leave D: current.
    for (int missing : {0, 1, 26, 27, -3}) {
        EXPECT_EQ(dos::setDrive(missing), -1) << missing;
        EXPECT_EQ(dos::getDrive(), 4) << missing;
    }
}

TEST_F(DosTest, ChdirGoesOnlyToExistingDirectories) {
    ASSERT_EQ(dos::chdir("ICONS"), 0);
    const std::string before = dosCwd();
    EXPECT_EQ(before, dosRoot + "\\Icons");
    // A missing name, a file, an unknown drive, an empty path and a file further down. After each
    // refusal both the DOS directory and the host's are checked, since a half-done change would
    // let the two drift apart.
    for (const char* path : {"nowhere", "Folder.ICO", "Q:\\", "", "Sub\\deep.ico"}) {
        EXPECT_EQ(dos::chdir(path), -1) << path;
        EXPECT_EQ(dosCwd(), before) << path;
        EXPECT_EQ(fs::current_path(), root / "Icons") << path;
    }
    ASSERT_EQ(dos::chdir("c:\\"), 0);
    ASSERT_EQ(dos::chdir(".."), 0) << "the root's parent is the root";
    EXPECT_EQ(dosCwd(), "C:\\");
    EXPECT_EQ(fs::current_path(), fs::path("/"));
}

TEST_F(DosTest, GetcwdFormsAndTooSmallBuffer) {
    ASSERT_EQ(dos::chdir((dosRoot + "\\icons\\mixed").c_str()), 0);
    const std::string shown = dosRoot + "\\Icons\\MiXeD"; // names as on disk
    EXPECT_EQ(dosCwd(), shown);

    // Exactly the text and its closing zero. The second buffer is one byte shorter, and its #
    // marks must all survive: a path that does not fit is refused as a whole and not cut off.
    std::vector<char> buffer(shown.size() + 1, '#');
    EXPECT_EQ(dos::getcwd(buffer.data(), int(buffer.size())), buffer.data());
    EXPECT_EQ(std::string(buffer.data()), shown);
    std::vector<char> small(shown.size(), '#');
    EXPECT_EQ(dos::getcwd(small.data(), int(small.size())), nullptr);
    EXPECT_EQ(std::string(small.begin(), small.end()), std::string(shown.size(), '#'));

    ASSERT_EQ(dos::chdir("\\"), 0);
    char root4[4], root3[3] = {'#', '#', '#'};
    EXPECT_EQ(std::string(dos::getcwd(root4, 4)), "C:\\");
    EXPECT_EQ(dos::getcwd(root3, 3), nullptr);
    EXPECT_EQ(std::string(root3, 3), "###");
    EXPECT_EQ(dos::getcwd(nullptr, 100), nullptr);
}

// ---- Path resolution ----

TEST_F(DosTest, PathsResolveWithoutRegardToCase) {
    ASSERT_EQ(dos::chdir("Icons"), 0);
    // Without the drive letter the path starts with a backslash, so it counts from the root of the
    // current drive, here C:.
    const std::string noDrive = dosRoot.substr(2); // "\tmp\dos_test.x"
    const struct {
        std::string path;
        std::string host; // below root; "" when the path names nothing
    } cases[] = {
        {"Folder.ICO", "Icons/Folder.ICO"},
        {"folder.ico", "Icons/Folder.ICO"},
        {"SUB\\DEEP.ICO", "Icons/Sub/deep.ico"},
        {"sub/deep.ico", "Icons/Sub/deep.ico"},
        {".\\sub\\..\\FOLDER.ico", "Icons/Folder.ICO"},
        {"..\\icons\\\\folder.ico", "Icons/Folder.ICO"},
        {dosRoot + "\\ICONS\\folder.ico", "Icons/Folder.ICO"},
        {"c" + dosRoot.substr(1) + "\\icons\\SUB", "Icons/Sub"},
        {noDrive + "\\icons\\folder.ico", "Icons/Folder.ICO"},
        {"C:folder.ico", "Icons/Folder.ICO"},
        {"new.ico", "Icons/new.ico"},
        {"SUB\\New.ICO", "Icons/Sub/New.ICO"},
        {"nothere\\New.ICO", "Icons/nothere/New.ICO"},
        {"D:\\art\\PIC.ICO", "ddrive/Art/Pic.ico"},
        {"d:art\\pic.ico", "ddrive/Art/Pic.ico"},
        {"D:\\..\\..\\Art\\.\\", "ddrive/Art"},
        {"Q:\\anything", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos::hostPathOf(c.path.c_str()), c.host.empty() ? "" : (root / c.host).string())
            << c.path;
    EXPECT_EQ(dos::hostPathOf("C:\\..\\..\\"), "/");
    EXPECT_EQ(readThroughDos("sub\\DEEP.ico"), "deep");
    EXPECT_EQ(readThroughDos("D:\\ART\\pic.ICO"), "picture");
}

TEST_F(DosTest, ExactNameWinsOverOneInOtherCase) {
    writeBytes(root / "a.ico", "lower");
    writeBytes(root / "A.ICO", "upper");
    const struct {
        const char* path;
        const char* contents;
    } cases[] = {
        {"a.ico", "lower"},
        {"A.ICO", "upper"},
        {"A.ico", "upper"}, // no exact name: the first in byte order
    };
    // For A.ico neither file matches exactly. In byte order A.ICO comes before a.ico, because A is
    // 0x41 and a is 0x61, so the upper-case file is read. A fixed order keeps the answer from
    // depending on how the folder happens to return its entries.
    for (const auto& c : cases)
        EXPECT_EQ(readThroughDos(c.path), c.contents) << c.path;
}

TEST_F(DosTest, NameBytesPassUnchanged) {
    // The byte 0xFF never occurs in UTF-8, and the lone 0xE9 used below is not valid there either.
    // A conversion anywhere on the way from the DOS name to the host name would alter or reject
    // them.
    const std::string name = "caf\xC3\xA9 \xFF.ico";
    writeBytes(root / name, "raw");
    EXPECT_EQ(readThroughDos(name), "raw");
    EXPECT_EQ(writeThroughDos("new \xE9.ico", "x"), 0);
    EXPECT_EQ(readBytes(root / "new \xE9.ico"), "x");
}

// ---- Files ----

TEST_F(DosTest, RawBytesRoundTrip) {
    // Holds what a text mode would tamper with: 0x1A, the DOS end-of-file mark, line ends in both
    // orders, and a zero byte. The s suffix gives the string its full eight bytes, where a plain
    // literal would end at the zero.
    const std::string bytes = "\x1A\x0D\x0A\x00\xFF\x0A\x0D\x1A"s;
    int handle = dos::open("raw.ico", dos::OPEN_CREATE);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos::write(handle, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    EXPECT_EQ(dos::seek(handle, 2, dos::SEEK_START), 2);
    char back[16] = {};
    EXPECT_EQ(dos::read(handle, back, sizeof back), int(bytes.size()) - 2) << "reads see what was written";
    EXPECT_EQ(std::string(back, bytes.size() - 2), bytes.substr(2));
    EXPECT_EQ(dos::close(handle), 0);

    EXPECT_EQ(readBytes(root / "raw.ico"), bytes);
    EXPECT_EQ(readThroughDos("RAW.ICO"), bytes);

    handle = dos::open("raw.ico", dos::OPEN_READ);
    ASSERT_GE(handle, 0);
    // Byte 7 is the last of the eight, so a read of four gives one byte and the next gives 0. The
    // end of the file is a short count, not an error.
    EXPECT_EQ(dos::seek(handle, 7, dos::SEEK_START), 7);
    EXPECT_EQ(dos::read(handle, back, 4), 1);
    EXPECT_EQ(back[0], '\x1A');
    EXPECT_EQ(dos::read(handle, back, 4), 0) << "at the end";
    EXPECT_EQ(dos::write(handle, "x", 1), -1) << "a read-only handle";
    EXPECT_EQ(dos::seek(handle, -1, dos::SEEK_START), -1);
    EXPECT_EQ(dos::close(handle), 0);
    EXPECT_EQ(readBytes(root / "raw.ico"), bytes);
}

TEST_F(DosTest, ReadsAnywhereInALargerFileGiveItsBytes) {
    std::string bytes(10000, '\0');
    // i * 7 alone would repeat every 256 bytes, and a read from a place off by a multiple of 256
    // would look right. Adding i / 256 shifts each block by one: byte 0 is 0 and byte 256 is 1.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 256);
    writeBytes(root / "big.bin", bytes);
    int handle = dos::open("big.bin", dos::OPEN_READ);
    ASSERT_GE(handle, 0);
    // The steps mix small reads, large ones and jumps, so data kept from an earlier read must not
    // turn up in the wrong place. They cover 0 to 6, 6 to 22, 4090 to 4102, 4102 to 9102 and 100
    // to 103. The read of 40 at 9990 then gets the last 10 bytes, and the final one gets 0.
    struct Step {
        long seekTo; // -1: read on from where the last read stopped
        unsigned count;
    } steps[] = {{-1, 6}, {-1, 16}, {4090, 12}, {-1, 5000}, {100, 3}, {9990, 40}, {-1, 1}};
    long position = 0;
    for (const Step& step : steps) {
        if (step.seekTo >= 0)
            position = dos::seek(handle, step.seekTo, dos::SEEK_START);
        std::string got(step.count, '?');
        int n = dos::read(handle, got.data(), step.count);
        std::size_t expected = std::min<std::size_t>(step.count, bytes.size() - std::size_t(position));
        ASSERT_EQ(n, int(expected)) << "at " << position;
        EXPECT_EQ(got.substr(0, expected), bytes.substr(std::size_t(position), expected)) << "at " << position;
        position += n;
    }
    EXPECT_EQ(dos::seek(handle, -10, 2), 9990) << "from the end";
    EXPECT_EQ(dos::close(handle), 0);
}

TEST_F(DosTest, UnknownHandlesAndRefusedOpens) {
    int handle = dos::open("Icons\\Folder.ICO", dos::OPEN_READ);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(dos::close(handle), 0);
    char byte;
    // The handle closed just above must be unknown again at once. 0 and 1 are the host's own
    // standard input and output, which must not be reachable as DOS handles.
    for (int unknown : {-1, 0, 1, 4, handle, handle + 1, 999}) {
        EXPECT_EQ(dos::read(unknown, &byte, 1), -1) << unknown;
        EXPECT_EQ(dos::write(unknown, "x", 1), -1) << unknown;
        EXPECT_EQ(dos::seek(unknown, 0, dos::SEEK_START), -1) << unknown;
        EXPECT_EQ(dos::close(unknown), -1) << unknown;
    }
    EXPECT_EQ(dos::open("missing.ico", dos::OPEN_READ), -1);
    EXPECT_EQ(dos::open("Icons", dos::OPEN_READ), -1);
    EXPECT_EQ(dos::open("Icons", dos::OPEN_CREATE), -1);
    EXPECT_EQ(dos::open("Q:\\x.ico", dos::OPEN_CREATE), -1);
    EXPECT_EQ(dos::open("nothere\\x.ico", dos::OPEN_CREATE), -1);
    EXPECT_EQ(dos::open("Icons\\Folder.ICO", 7), -1);
    // None of the refused opens may leave a trace: no temp file, no nothere folder, and no change
    // to the directory that OPEN_CREATE was pointed at.
    EXPECT_EQ(namesIn(root / "Icons"), (std::vector<std::string>{"Folder.ICO", "MiXeD", "Sub"}));
}

TEST_F(DosTest, CreateReplacesOnlyAtCloseAndKeepsTheMode) {
    const fs::path file = root / "Icons" / "Folder.ICO";
    writeBytes(file, std::string(100, 'o'));
    fs::permissions(file, fs::perms(0640));
    int handle = dos::open("icons\\folder.ico", dos::OPEN_CREATE);
    ASSERT_GE(handle, 0);
    // Three bytes replace a hundred. If the new contents were written over the old in place, the
    // check before close() would already see them, and the one after it could find 97 old bytes
    // behind the new ones.
    EXPECT_EQ(dos::write(handle, "new", 3), 3);
    EXPECT_EQ(readBytes(file), std::string(100, 'o')) << "the old file stays until close";
    EXPECT_EQ(dos::close(handle), 0);
    EXPECT_EQ(readBytes(file), "new") << "truncated";
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    EXPECT_EQ(namesIn(root / "Icons"), (std::vector<std::string>{"Folder.ICO", "MiXeD", "Sub"}));

    // A new file has no earlier mode to keep, so it follows the umask: 0666 without the bits of
    // 027 is 0640. The umask belongs to the whole process and is put back before anything else is
    // checked.
    mode_t old = umask(027);
    EXPECT_EQ(writeThroughDos("Icons\\Made.ico", ""), 0);
    umask(old);
    EXPECT_EQ(fs::status(root / "Icons" / "Made.ico").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::file_size(root / "Icons" / "Made.ico"), 0u);
}

TEST_F(DosTest, CreateRefusesAReadOnlyFile) {
    const fs::path file = root / "Icons" / "Folder.ICO";
    // Renaming a new file over an old one needs write permission for the folder alone. The refusal
    // therefore has to come from looking at the file's own mode, and it comes at the open, before
    // anything is written.
    fs::permissions(file, fs::perms(0444));
    EXPECT_EQ(dos::open("Icons\\Folder.ICO", dos::OPEN_CREATE), -1);
    EXPECT_EQ(readBytes(file), "folder");
    EXPECT_EQ(namesIn(root / "Icons"), (std::vector<std::string>{"Folder.ICO", "MiXeD", "Sub"}));
}

TEST_F(DosTest, CreateWritesThroughASymlink) {
    fs::create_symlink("Icons/Sub/deep.ico", root / "link.ico");
    // The replacement has to happen where the link points. A rename over the name link.ico would
    // turn the link into a plain file and leave deep.ico with its old bytes.
    EXPECT_EQ(writeThroughDos("LINK.ICO", "via link"), 0);
    EXPECT_TRUE(fs::is_symlink(root / "link.ico"));
    EXPECT_EQ(readBytes(root / "Icons" / "Sub" / "deep.ico"), "via link");
    EXPECT_EQ(namesIn(root / "Icons" / "Sub"), (std::vector<std::string>{"deep.ico"}));
}

// A file-size limit stands in for a full disk, and the signal that comes with it is left at its
// default. The child reports what write and close returned.
TEST_F(DosTest, FailedWriteLeavesTheOldFile) {
    const fs::path file = root / "Icons" / "Folder.ICO";
    for (rlim_t limit : {rlim_t(0), rlim_t(1024)}) {
        // The limit is set in a child because a lowered hard limit cannot be raised again without
        // privilege, and because the signal for passing it, SIGXFSZ, ends a process by default. An
        // exited child shows that the save coped with that signal.
        ChildOutcome<std::array<int, 2>> outcome = inChild([limit] {
            rlimit fileSize{limit, limit};
            // Neither write() nor close() returns -100, so this value in the result means that the
            // step was not reached.
            std::array<int, 2> results = {-100, -100};
            if (setrlimit(RLIMIT_FSIZE, &fileSize) == 0) {
                int handle = dos::open("Icons\\Folder.ICO", dos::OPEN_CREATE);
                std::string big(4096, 'n');
                results[0] = dos::write(handle, big.data(), unsigned(big.size()));
                results[1] = dos::close(handle);
            }
            return results;
        });
        ASSERT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
        EXPECT_EQ(outcome.result[0], limit == 0 ? -1 : int(limit)) << "write, limit " << limit;
        // With a limit of 1024, 1024 of the 4096 bytes still go through and write() gives a short
        // count. close() must remember this and fail, or a cut-off file would take the old one's
        // place.
        EXPECT_EQ(outcome.result[1], -1) << "close, limit " << limit;
        EXPECT_EQ(readBytes(file), "folder") << limit;
        EXPECT_EQ(namesIn(root / "Icons"), (std::vector<std::string>{"Folder.ICO", "MiXeD", "Sub"}));
    }
}

// In an append-only folder names can be added but none taken away: a rename over the old file is
// refused, and so would be the removal of a temp file made for it.
TEST_F(DosTest, ASaveTheFolderRefusesLeavesNoTempFile) {
    const fs::path folder = root / "Icons";
    const std::vector<std::string> before = namesIn(folder);
    // Asked while the folder is still an ordinary one, so that the append-only attribute cannot
    // sway the answer.
    const bool unnamedFiles = offersUnnamedFiles(folder);
    AppendOnlyFolder appendOnly(folder);
    if (!appendOnly.permitted())
        GTEST_SKIP() << "chattr +a not permitted here";

    // The refusal may come from the open, which gives -2, or from the close, which gives -1.
    // Either will do, as long as the old file and the list of names stay as they were.
    EXPECT_NE(writeThroughDos("Icons\\Folder.ICO", "replacement"), 0);
    EXPECT_EQ(readBytes(folder / "Folder.ICO"), "folder");
    EXPECT_EQ(namesIn(folder), before);

    // A new file only adds a name: linked in when whole where the folder offers unnamed files,
    // refused up front where a temp file could not be taken away again.
    if (unnamedFiles) {
        EXPECT_EQ(writeThroughDos("Icons\\New.ico", "new icon"), 0);
        EXPECT_EQ(readBytes(folder / "New.ico"), "new icon");
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Folder.ICO", "MiXeD", "New.ico", "Sub"}));
    } else {
        EXPECT_NE(writeThroughDos("Icons\\New.ico", "new icon"), 0);
        EXPECT_EQ(namesIn(folder), before);
    }
}

// A save killed after its last write, before close() could put the file in place.
TEST_F(DosTest, ASaveKilledBeforeItsCloseLeavesNoFile) {
    const fs::path folder = root / "Icons";
    if (!offersUnnamedFiles(folder))
        GTEST_SKIP() << "no unnamed files (O_TMPFILE) here: a killed save leaves its temp file";
    for (const char* path : {"Icons\\Folder.ICO", "Icons\\New.ico"}) {
        ChildOutcome<int> outcome = inChild([path] {
            int handle = dos::open(path, dos::OPEN_CREATE);
            std::string bytes(5000, 'k');
            // The child kills itself only after the whole write has succeeded. The SIGKILL checked
            // below therefore also proves that the save got that far; after a failed open or a
            // short write the child would return normally and the check would fail.
            if (handle >= 0 && dos::write(handle, bytes.data(), unsigned(bytes.size())) == int(bytes.size()))
                ::kill(::getpid(), SIGKILL);
            return handle;
        });
        EXPECT_EQ(outcome.signal, SIGKILL) << path << ": the save got as far as its last write";
        EXPECT_EQ(readBytes(folder / "Folder.ICO"), "folder") << path;
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Folder.ICO", "MiXeD", "Sub"})) << path;
    }
}

TEST_F(DosTest, RemoveDeletesOnlyWritableFiles) {
    writeBytes(root / "locked.ico", "locked");
    fs::permissions(root / "locked.ico", fs::perms(0444));
    const struct {
        const char* path;
        int result;
        const char* host; // still there afterwards when the delete was refused
    } cases[] = {
        {"ICONS\\folder.ico", 0, "Icons/Folder.ICO"},
        {"locked.ico", -1, "locked.ico"},
        {"Icons\\Sub", -1, "Icons/Sub"},
        {"missing.ico", -1, nullptr},
        {"Q:\\locked.ico", -1, nullptr},
        {"", -1, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos::remove(c.path), c.result) << c.path;
        if (c.host) {
            // A delete that reports 0 must have removed the file, and one that reports -1 must
            // have left it. Rows without a host name have nothing to look for.
            EXPECT_EQ(fs::exists(root / c.host), c.result != 0) << c.path;
        }
    }
    EXPECT_EQ(readBytes(root / "locked.ico"), "locked");
}

// A trash that keeps what it is given in a folder of the test's, one that refuses it, and a disk
// without one.
std::vector<std::string> trashed;
// Moves the file into a folder named bin beside it, so Icons/Gone.ico becomes Icons/bin/Gone.ico.
// The bin folder has to exist beforehand, or the rename fails and the answer is Refused. The error
// code keeps that failure from being thrown through dos::remove().
host::TrashResult trashIntoBin(const char* hostPath) {
    trashed.push_back(hostPath);
    std::error_code failed;
    fs::rename(hostPath, fs::path(hostPath).parent_path() / "bin" / fs::path(hostPath).filename(), failed);
    return failed ? host::TrashResult::Refused : host::TrashResult::Moved;
}
host::TrashResult refuse(const char* hostPath) {
    trashed.push_back(hostPath);
    return host::TrashResult::Refused;
}
host::TrashResult noTrash(const char* hostPath) {
    trashed.push_back(hostPath);
    return host::TrashResult::NoTrash;
}

TEST_F(DosTest, RemoveGivesTheFileToTheTrashKeepsWhatItRefusesAndDeletesWhereThereIsNone) {
    const struct {
        const char* name;
        host::TrashHandler trash;
        int result;
        bool inBin, stays;
    } cases[] = {
        {"trash takes it", trashIntoBin, 0, true, false},
        {"trash refuses", refuse, -1, false, true},
        {"disk without a trash", noTrash, 0, false, false},
        {"no handler", nullptr, 0, false, false},
    };
    for (const auto& c : cases) {
        // Both files are made anew for each case, since the case before may have deleted, moved or
        // kept them.
        writeBytes(root / "Icons/Gone.ico", "gone");
        writeBytes(root / "locked.ico", "locked");
        fs::permissions(root / "locked.ico", fs::perms(0444));
        fs::create_directories(root / "Icons/bin");
        trashed.clear();
        dos::setTrashHandler(c.trash);
        EXPECT_EQ(dos::remove("icons\\gone.ico"), c.result) << c.name;
        EXPECT_EQ(dos::remove("locked.ico"), -1) << c.name << ": refused before any trash";
        // The handler stays set until it is replaced, so it is taken out before the checks. A
        // delete in a later test would otherwise still go to this one's trash.
        dos::setTrashHandler(nullptr);
        EXPECT_EQ(fs::exists(root / "Icons/Gone.ico"), c.stays) << c.name;
        EXPECT_EQ(fs::exists(root / "Icons/bin/Gone.ico"), c.inBin) << c.name;
        EXPECT_EQ(trashed, c.trash ? std::vector<std::string>{(root / "Icons/Gone.ico").string()}
                                   : std::vector<std::string>{})
            << c.name << ": the trash is handed the host file the name resolves to";
        fs::remove_all(root / "Icons/bin");
        // Makes the file writable again, because the next round's writeBytes() has to open it for
        // writing.
        fs::permissions(root / "locked.ico", fs::perms(0644));
    }
}

// ---- Listing and masks ----

TEST_F(DosTest, ListingShowsWhatADosPathCanName) {
    const fs::path folder = root / "List";
    for (const char* name : {"good.ico", ".hidden", "bad:colon", "bad\\backslash", "star*",
                             "what?", "quote\"", "less<", "more>", "pipe|", "tab\tname", "del\x7f"})
        writeBytes(folder / name, "x");
    writeBytes(folder / "Z\xC3\xA9.ICO", "x");
    fs::create_directories(folder / "Dir");
    fs::create_directories(folder / ".git");
    fs::create_directory_symlink("Dir", folder / "DirLink");
    fs::create_symlink("nothing", folder / "dangling.ico");
    ASSERT_EQ(dos::chdir(dosPathOf(folder).c_str()), 0);

    std::vector<std::string> listed;
    for (const dos::DosDirEntry& entry : dos::listCurrentDirectory())
        listed.push_back(entry.name + (entry.isDirectory ? "/" : ""));
    // Links are followed: DirLink counts as a directory, and dangling.ico drops out because it
    // leads nowhere. Names starting with a dot are left out for files and directories alike, as
    // are names with a control character or one that DOS reserves. The bytes above 127 in a name
    // are no obstacle.
    EXPECT_EQ(listed, (std::vector<std::string>{"Dir/", "DirLink/", "Z\xC3\xA9.ICO", "good.ico"}));
}

// The names of `kinds` a listing of the current directory hands out, sorted.
std::vector<std::string> visited(unsigned kinds) {
    std::vector<std::string> names;
    // Marks directories with a slash and sorts the result, so the tests using this compare what
    // was listed and not the order in which it was handed out.
    dos::visitCurrentDirectory(kinds, [&](std::string_view name, bool isDirectory) {
        names.push_back(std::string(name) + (isDirectory ? "/" : ""));
    });
    std::sort(names.begin(), names.end());
    return names;
}

// A folder that has not changed for seconds may be read once for the lists of one refresh: each
// kind must still come out whole, and any change after a listing must show in the next.
TEST_F(DosTest, ASettledFolderListsBothKindsAndEveryChangeAfterwards) {
    const fs::path folder = root / "Settled";
    writeBytes(folder / "a.ico", "x");
    writeBytes(folder / "b.txt", "x");
    fs::create_directories(folder / "Sub");
    fs::create_symlink("a.ico", folder / "link.ico");
    std::this_thread::sleep_for(std::chrono::milliseconds(4500)); // past any file system's clock step
    fs::current_path(folder);
    ASSERT_EQ(dos::chdir(dosPathOf(folder).c_str()), 0);

    using V = std::vector<std::string>;
    dos::readWorkingDirectoryAhead(); // as at start-up
    EXPECT_EQ(visited(dos::kFiles), (V{"a.ico", "b.txt", "link.ico"}));
    EXPECT_EQ(visited(dos::kDirectories), (V{"Sub/"}));
    EXPECT_EQ(visited(dos::kFiles | dos::kDirectories), (V{"Sub/", "a.ico", "b.txt", "link.ico"}));
    EXPECT_EQ(visited(dos::kDirectories), (V{"Sub/"}));

    dos::readWorkingDirectoryAhead();
    // The new folder appears after the read ahead, whose result may still be held. The listing
    // must notice that the folder has changed and not hand out the earlier result.
    fs::create_directories(folder / "Late");
    EXPECT_EQ(visited(dos::kDirectories), (V{"Late/", "Sub/"})) << "made after the read ahead";
    // The change just made leaves the folder fresh again. Waiting lets it settle, so that the next
    // listing may be kept and the change after it really tests whether a kept one is dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    EXPECT_EQ(visited(dos::kFiles), (V{"a.ico", "b.txt", "link.ico"}));
    fs::create_directories(folder / "New");
    EXPECT_EQ(visited(dos::kDirectories), (V{"Late/", "New/", "Sub/"})) << "made between the two lists of a refresh";
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    EXPECT_EQ(visited(dos::kFiles), (V{"a.ico", "b.txt", "link.ico"}));
    fs::remove(folder / "b.txt");
    EXPECT_EQ(visited(dos::kFiles), (V{"a.ico", "link.ico"}));
    EXPECT_EQ(visited(dos::kFiles), (V{"a.ico", "link.ico"}));
    // The path now names a different folder, while the host's working directory moves along with
    // the renamed one. The listing has to follow the path and must not reuse what it knew of the
    // old folder.
    fs::rename(folder, root / "Gone");
    fs::create_directories(folder);
    writeBytes(folder / "other.ico", "x");
    EXPECT_EQ(visited(dos::kFiles), (V{"other.ico"})) << "another folder in its place";
}

// A folder of 60,000 entries, which ext4 keeps hashed and a listing reads in stretches at once:
// every entry comes out once, with its kind, in the order of a sorted list. On an ext4 of the
// test's own, since the temporary folder is often a tmpfs, which is read whole.
TEST_F(DosTest, ALargeSettledFolderListsEveryEntryOnce) {
    mounts::Ext4Disk disk(128 << 20, 65536);
    if (!disk.refusal().empty())
        GTEST_SKIP() << "no ext4 of its own: " << disk.refusal();
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor, on which a folder is read whole";
    const fs::path folder = fs::path(disk.path()) / "Large";
    fs::create_directories(folder);
    for (int i = 0; i < 60000; ++i) {
        // 7919 shares no factor with 60000, so each number from 0 to 59999 comes up once, in
        // scattered order: i = 1 gives 7919 and i = 8 gives 3352. Creation order therefore says
        // nothing about sorted order, and the largest product, about 475 million, fits an int.
        const std::string name = "icon" + std::to_string(i * 7919 % 60000) + (i % 3 ? ".ico" : ".ICO");
        const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
        if (i % 5000 == 0)
            fs::create_directories(folder / ("Dir" + std::to_string(i)));
    }
    writeBytes(folder / "lib.dll", "not a library"); // looked into, and a file
    writeBytes(folder / ".hidden", "x");
    writeBytes(folder / "bad:colon", "x");
    fs::create_directory_symlink("Dir0", folder / "DirLink");
    fs::create_symlink("nothing", folder / "dangling.ico");
    // What one reader gives, by the same rules, sorted.
    std::vector<std::pair<std::string, bool>> read;
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        // The leading dot rules out the entries for the folder itself and its parent along with
        // .hidden. stat() follows links, so DirLink is taken as a directory and the dangling link
        // is skipped.
        if (name[0] == '.' || name.find(':') != std::string::npos || ::stat((folder / name).c_str(), &st) != 0)
            continue;
        read.emplace_back(name, S_ISDIR(st.st_mode));
    }
    ::closedir(dir);
    // Sorted by the bare names; the slash is added afterwards, since it is no part of a name and
    // could change the order.
    std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return host::lessInListOrder(a.first, b.first); });
    std::vector<std::string> plain;
    for (const auto& [name, isDirectory] : read)
        plain.push_back(name + (isDirectory ? "/" : ""));
    // The 60,000 icons, the 12 folders made at every 5000th step, and then lib.dll and DirLink.
    // The hidden name, the one with a colon and the dangling link are not counted.
    ASSERT_EQ(plain.size(), 60000u + 12 + 2);
    struct stat large {};
    int flags = 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool hashed = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL);
    if (fd >= 0)
        ::close(fd);
    // Checked and not assumed: in a folder without the index flag, or in a smaller one, the test
    // could pass without the reading in stretches ever taking place.
    ASSERT_TRUE(hashed && ::stat(folder.c_str(), &large) == 0 && large.st_size >= 1 << 20)
        << "a hashed folder of over 1 MiB, which is read in stretches";
    // Both times must lie more than four whole seconds back: at second 100 a time of 95 passes and
    // 96 does not. The loop below waits ten seconds at most, and the assertion after it reports a
    // folder that has not settled by then.
    const auto settled = [&] {
        struct stat now {};
        return ::stat(folder.c_str(), &now) == 0 && now.st_mtime + 4 < std::time(nullptr) &&
               now.st_ctime + 4 < std::time(nullptr);
    };
    for (int i = 0; i < 100 && !settled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(settled());
    fs::current_path(folder);
    ASSERT_EQ(dos::chdir(dosPathOf(folder).c_str()), 0);

    dos::readWorkingDirectoryAhead(); // as at start-up: kept for the lists of the refresh
    // Filled in the order of the calls and left unsorted, unlike in visited(), because the order
    // is part of what is tested here.
    std::vector<std::string> listed;
    dos::visitCurrentDirectory(dos::kFiles | dos::kDirectories, [&](std::string_view name, bool isDirectory) {
        listed.push_back(std::string(name) + (isDirectory ? "/" : ""));
    });
    // The first entry that differs, not 60,000 names each.
    const auto [mine, theirs] = std::mismatch(listed.begin(), listed.end(), plain.begin(), plain.end());
    // The two lists are equal only if both iterators reached their ends. One end alone means that
    // the other list goes on, and the message then prints "nothing" for the shorter one.
    EXPECT_TRUE(mine == listed.end() && theirs == plain.end())
        << listed.size() << " entries listed of " << plain.size() << "; at " << (theirs - plain.begin()) << " listed "
        << (mine == listed.end() ? "nothing" : *mine) << " where the folder holds "
        << (theirs == plain.end() ? "nothing" : *theirs);
}

// procfs keeps a folder's times while its entries come and go, as FUSE and network file systems
// may: there every listing reads the folder afresh, however long its times have stood.
TEST_F(DosTest, AFolderWhoseTimesStayWhileItsEntriesChangeIsReadAfreshEveryTime) {
    struct stat st {};
    ASSERT_EQ(::stat("/proc/self/fd", &st), 0);
    const auto settled = [] {
        struct stat now {};
        return ::stat("/proc/self/fd", &now) == 0 && now.st_mtime + 4 < std::time(nullptr);
    };
    for (int i = 0; i < 100 && !settled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(settled()) << "its times were to stand still";
    ASSERT_EQ(dos::chdir("C:\\proc\\self\\fd"), 0);
    // Asks for files only. A descriptor that a listing holds on the folder while reading it would
    // show up here as a link to a directory, so it cannot be mistaken for the file opened below,
    // even if both get the same number.
    const std::vector<std::string> before = visited(dos::kFiles);
    const int opened = ::open((root / "Icons/Folder.ICO").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    // In /proc/self/fd each open descriptor is an entry named by its number, so opening and
    // closing one file adds and removes a known name.
    const std::string entry = std::to_string(opened);
    const std::vector<std::string> whileOpen = visited(dos::kFiles);
    ::close(opened);
    const std::vector<std::string> after = visited(dos::kFiles);
    EXPECT_EQ(std::count(before.begin(), before.end(), entry), 0);
    EXPECT_EQ(std::count(whileOpen.begin(), whileOpen.end(), entry), 1) << "opened after the first listing";
    EXPECT_EQ(std::count(after.begin(), after.end(), entry), 0) << "gone between two listings";
}

TEST_F(DosTest, MasksMatchAsDosWildcards) {
    const struct {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {
        {"a.ico", "*.ic?", true},
        {"B.ICN", "*.ic?", true},
        {"c.ic", "*.ic?", true},  // "?" also stands for no character at the end
        {"d.icon", "*.ic?", false},
        {"noext", "*.ic?", false},
        {"x.tar.ico", "*.ic?", true}, // the extension is what follows the last dot
        {"anything.bmp", "*.*", true},
        {"noext", "*.*", true},
        {"trailing.", "*.*", true},
        {"noext", "*", true},
        {"a.ico", "*", false}, // "*" alone has an empty extension
        {"noext", "*.", true},
        {"a.ico", "*.", false},
        {"ICONS.ICO", "icons.ico", true},
        {"icons.ico", "ICONS.IC", false},
        {"abc.ico", "a*z.ico", true}, // what follows "*" in its part is never reached
        {"xbc.ico", "a*.ico", false},
        {"ab.ico", "a?.ico", true},
        {"a.ico", "a?.ico", true},
        {"abc.ico", "a?.ico", false},
        {"b.ico", "?b.ico", false}, // "?" takes the b, and nothing is left for the mask's b
        {"ab.ico", "??b.ico", false},
        {"a", "?", true},
        {"", "?", true},
        {"ab", "?", false},
        {"folder.ico", "", false},
        {"a.b", "a.*", true},
        {"ab", "a.*", false},
    };
    // Name and extension are matched apart, each against its own part of the mask. For a?.ico the
    // name a fits because the ? may stand for nothing at the end, ab fits exactly, and abc fails
    // because its c is left over. With *.ic? the name noext fails, since its empty extension has
    // nothing to match the i.
    for (const auto& c : cases)
        EXPECT_EQ(dos::matchesDosMask(c.name, c.mask), c.matches)
            << '"' << c.name << "\" against \"" << c.mask << '"';
}

} // namespace
