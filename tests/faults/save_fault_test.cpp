// A save under the faults of a real disk: killed at every step of its writing, a disk that fills
// at every byte, a full tmpfs, a read-only mount and an append-only folder, and a save through
// another user's link in a shared sticky folder. The target always
// holds the complete old file or the complete new one, a failure says so, and nothing else is
// left in the folder.
#include "core_fixture.h"
#include "fault_rig.h"
#include "host_file_helpers.h"

#include "icon_writer.h"

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using faults::KillOutcome;

const Bytes kOldFile(766, 0x3C); // what the target held before: no icon the writer would make

class SaveFaultTest : public CoreTest {
protected:
    Bytes newFile; // what a complete save writes

    void SetUp() override {
        CoreTest::SetUp();
        recording::log().activeWindow = dialog;
        std::vector<int> pixels(32 * 32);
        for (int i = 0; i < 32 * 32; ++i)
            pixels[std::size_t(i)] = i % 16;
        ASSERT_EQ(load("in.ico", makeIcon(16, 32, 32, pixels)), 1);
        ASSERT_EQ(saveTo(folder.host, "reference.ico"), 1);
        newFile = folder.read("reference.ico");
        ASSERT_EQ(newFile.size(), 766u);
        fs::remove(folder.host + "/reference.ico");
        recording::log().messageBoxes.clear();
    }

    short saveTo(const std::string& hostFolder, const std::string& name) {
        return SaveIconFile(dialog, dosPathOf(hostFolder + "/" + name).c_str(), iconWorkspace.iconEntry);
    }
    static Bytes contentsOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void put(const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                      std::streamsize(bytes.size()));
    }
    // A save in a child whose file size limit is `limit` bytes: 1 when it reported the failure
    // with the save's message and returned 0, 2 when it saved, 0 for anything else.
    int saveUnderLimit(const std::string& hostFolder, const std::string& name, rlim_t limit) {
        ChildOutcome<int> outcome = inChild([&] {
            rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
            recording::log().messageBoxes.clear();
            short saved = saveTo(hostFolder, name);
            const auto& boxes = recording::log().messageBoxes;
            if (saved)
                return boxes.empty() ? 2 : 0;
            return boxes.size() == 1 && boxes[0].text == "Error Opening Saving File." ? 1 : 0;
        });
        return outcome.exited ? outcome.result : -outcome.signal;
    }
    // A save that must fail: reported, the old file as it was, nothing left beside it.
    void expectRefused(const std::string& hostFolder, const std::string& what) {
        std::vector<std::string> namesBefore = namesIn(hostFolder);
        recording::log().messageBoxes.clear();
        EXPECT_EQ(saveTo(hostFolder, "keep.ico"), 0) << what;
        ASSERT_EQ(recording::log().messageBoxes.size(), 1u) << what;
        EXPECT_EQ(recording::log().messageBoxes[0].text, "Error Opening Saving File.") << what;
        EXPECT_EQ(contentsOf(hostFolder + "/keep.ico"), kOldFile) << what;
        EXPECT_EQ(namesIn(hostFolder), namesBefore) << what << ": nothing left behind";
    }
};

TEST_F(SaveFaultTest, KilledAtAnyStepTheTargetIsTheWholeOldOrTheWholeNewFile) {
    const std::string target = folder.host + "/keep.ico";
    const bool unnamed = offersUnnamedFiles(folder.host);
    int killed = 0, keptOld = 0, gotNew = 0, leftOne = 0;
    for (int stop = 1; stop < 1000; ++stop) {
        put(target, kOldFile);
        KillOutcome outcome = faults::killAtStop([&] { saveTo(folder.host, "keep.ico"); }, stop);
        if (outcome == KillOutcome::Refused)
            GTEST_SKIP() << "this machine does not let a test trace its child (ptrace)";
        Bytes now = contentsOf(target);
        SCOPED_TRACE("killed at stop " + std::to_string(stop));
        ASSERT_TRUE(now == kOldFile || now == newFile) << "a torn file of " << now.size() << " bytes";
        keptOld += now == kOldFile;
        gotNew += now == newFile;
        // A kill leaves at most the save's one temp file, and only in the moment between its
        // taking a name and its rename over the target (there is no rename of an unnamed file);
        // where the folder offers no unnamed files, from its creation on.
        std::vector<std::string> left = faults::takeLeftovers(folder.host, "keep.ico");
        ASSERT_LE(left.size(), 1u);
        leftOne += left.size();
        ASSERT_EQ(namesIn(folder.host), (std::vector<std::string>{"in.ico", "keep.ico"}));
        if (outcome == KillOutcome::Finished)
            break;
        ++killed;
    }
    RecordProperty("kills", killed);
    RecordProperty("kills_leaving_a_temp_file", leftOne);
    EXPECT_GE(killed, 10) << "the kills landed at many points of the save";
    if (unnamed) {
        EXPECT_LE(leftOne, 6) << "of " << killed << " kills, only those between the link and the rename leave a file";
    }
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(gotNew, 0);
    EXPECT_EQ(contentsOf(target), newFile) << "the save that ran to its end wrote the new file";
}

TEST_F(SaveFaultTest, ADiskThatFillsAtAnyByteKeepsTheOldFileAndSaysSo) {
    const std::string target = folder.host + "/keep.ico";
    for (rlim_t limit = 0; limit < newFile.size(); ++limit) {
        put(target, kOldFile);
        SCOPED_TRACE("full after " + std::to_string(limit) + " bytes");
        ASSERT_EQ(saveUnderLimit(folder.host, "keep.ico", limit), 1);
        ASSERT_EQ(contentsOf(target), kOldFile);
        ASSERT_EQ(namesIn(folder.host), (std::vector<std::string>{"in.ico", "keep.ico"}));
    }
    // A new name under the same limits leaves no file at all.
    for (rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(125), rlim_t(126), rlim_t(765)}) {
        ASSERT_EQ(saveUnderLimit(folder.host, "new.ico", limit), 1) << limit;
        ASSERT_FALSE(fs::exists(folder.host + "/new.ico")) << limit;
    }
    EXPECT_EQ(saveUnderLimit(folder.host, "keep.ico", newFile.size()), 2) << "room for exactly the file";
    EXPECT_EQ(contentsOf(target), newFile);
}

TEST_F(SaveFaultTest, AFullTmpfsKeepsTheOldFileAndSaysSo) {
    faults::SmallTmpfs disk(64 * 1024);
    if (!disk.refusal().empty())
        GTEST_SKIP() << disk.refusal();
    put(disk.path() + "/keep.ico", kOldFile);
    ASSERT_TRUE(disk.fill());
    expectRefused(disk.path(), "full tmpfs");
    disk.unfill();
    EXPECT_EQ(saveTo(disk.path(), "keep.ico"), 1) << "with room again the save goes through";
    EXPECT_EQ(contentsOf(disk.path() + "/keep.ico"), newFile);
}

TEST_F(SaveFaultTest, AReadOnlyMountRefusesTheSave) {
    TempFolder source;
    put(source.host + "/keep.ico", kOldFile);
    faults::ReadOnlyView view(source.host);
    if (!view.refusal().empty())
        GTEST_SKIP() << view.refusal();
    expectRefused(view.path(), "read-only mount");
    recording::log().messageBoxes.clear();
    EXPECT_EQ(saveTo(view.path(), "new.ico"), 0);
    EXPECT_EQ(recording::log().messageBoxes.size(), 1u);
    EXPECT_EQ(namesIn(source.host), (std::vector<std::string>{"keep.ico"}));
}

TEST_F(SaveFaultTest, AnAppendOnlyFolderRefusesTheReplacement) {
    TempFolder place;
    put(place.host + "/keep.ico", kOldFile);
    AppendOnlyFolder pinned(place.host);
    if (!pinned.permitted())
        GTEST_SKIP() << "chattr +a is not allowed here (needs root and a file system that has it)";
    expectRefused(place.host, "append-only folder");
}

// A user other than root for the cases that need two: nobody's uid, which every Debian has; the
// test needs no more of it than the number.
constexpr uid_t kOtherUser = 65534;

// A save of "evil.ico", a link to a file elsewhere, in a folder of the given owner and mode, by
// root or by the other user: followed only where the kernel would follow it, as
// fs.protected_symlinks says, whatever this machine's sysctl is set to.
TEST_F(SaveFaultTest, ALinkInASharedStickyFolderIsFollowedOnlyWhereTheKernelWould) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to own files as two users";
    struct Case {
        const char* what;
        uid_t saver, folderOwner, linkOwner;
        mode_t folderMode;
        bool followed;
    };
    const Case cases[] = {
        {"root, another user's link, root's sticky folder", 0, 0, kOtherUser, 01777, false},
        {"root, its own link, root's sticky folder", 0, 0, 0, 01777, true},
        {"root, the folder owner's link, another user's sticky folder", 0, kOtherUser, kOtherUser, 01777, true},
        {"root, another user's link, a folder that is not sticky", 0, 0, kOtherUser, 0777, true},
        {"root, another user's link, a sticky folder only its owner writes", 0, 0, kOtherUser, 01755, true},
        {"the other user, root's link, the user's own sticky folder", kOtherUser, kOtherUser, 0, 01777, false},
        {"the other user, the folder owner's link, root's sticky folder", kOtherUser, 0, 0, 01777, true},
    };
    // Under /tmp, which the other user may pass through, as it may not through a TMPDIR of mode 700.
    TempFolder base(kShortTempRoot);
    ASSERT_EQ(::chmod(base.host.c_str(), 0755), 0); // the other user passes through
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder place(base.host);
        ASSERT_EQ(::chmod(place.host.c_str(), 0755), 0);
        const std::string shared = place.host + "/shared", elsewhere = place.host + "/elsewhere";
        fs::create_directory(shared);
        fs::create_directory(elsewhere);
        ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
        const std::string target = elsewhere + "/passwd-copy";
        put(target, kOldFile);
        ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
        fs::create_symlink("../elsewhere/passwd-copy", shared + "/evil.ico");
        ASSERT_EQ(::lchown((shared + "/evil.ico").c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);

        ChildOutcome<int> outcome = inChild([&] {
            if (c.saver != 0 && (::setresgid(c.saver, c.saver, c.saver) != 0 || ::setresuid(c.saver, c.saver, c.saver) != 0))
                return -1;
            recording::log().messageBoxes.clear();
            short saved = saveTo(shared, "evil.ico");
            const auto& boxes = recording::log().messageBoxes;
            if (saved)
                return boxes.empty() ? 2 : 0;
            return boxes.size() == 1 && boxes[0].text == "Error Opening Saving File." ? 1 : 0;
        });
        ASSERT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
        ASSERT_NE(outcome.result, -1) << "could not become the other user";
        EXPECT_EQ(outcome.result, c.followed ? 2 : 1) << "2: saved, 1: refused as a file that cannot be opened";
        EXPECT_EQ(contentsOf(target), c.followed ? newFile : kOldFile);
        EXPECT_TRUE(fs::is_symlink(shared + "/evil.ico")) << "the link itself is never replaced";
        EXPECT_EQ(namesIn(shared), (std::vector<std::string>{"evil.ico"}));
        EXPECT_EQ(namesIn(elsewhere), (std::vector<std::string>{"passwd-copy"}));
    }
}

} // namespace
