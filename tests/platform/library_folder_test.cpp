// Icon libraries through the DOS stand-in: listed as folders, entered by a path in any case, their
// groups read as classic icon files, nothing in them changed, and a started program given a copy.
#include "windows.h"

#include "dir_listing.h"
#include "dos_drives.h"
#include "dos_libraries.h"
#include "dos_listing.h"
#include "library_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Drives the DOS file calls, the dialog listing and WinExec over a temporary folder where icon
// libraries lie among ordinary files, and checks that a library behaves as a read-only folder of
// icon files. The fixture copies the libraries in, loads the drives and enters the folder, in that
// order, so each test starts from the same current directory. Results read through DOS are
// compared with the sample images or with the bytes on the host. The current directory, the cache
// variable and the icon rendition belong to the whole process; the directory and the rendition are
// put back after each test.
Bytes readHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole entry through a read-only handle, or nothing when it does not open.
Bytes readThroughDos(const std::string& path) {
    int handle = dos::open(path.c_str(), dos::OPEN_READ);
    if (handle < 0)
        return {};
    Bytes bytes;
    // Smaller than an icon, so the handle has to keep its position: a 32 x 32 icon in 16 colours
    // has 766 bytes and takes eight reads.
    BYTE chunk[100];
    int got;
    // The end (0) and an error (negative) both stop the loop; a failed read shows as missing bytes
    // in the comparison.
    while ((got = dos::read(handle, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    dos::close(handle);
    return bytes;
}

bool waitUntilTrue(const std::function<bool()>& condition, int milliseconds) {
    // Counts the sleeps, not the clock. The condition is tried before the first sleep and once
    // more at the limit, so 5000 ms means up to 101 tries.
    for (int waited = 0; !condition(); waited += 50) {
        if (waited >= milliseconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string dosCwd() {
    char buffer[1024];
    // No DOS path looks like this, so a failed call shows up in the comparison's message.
    return dos::getcwd(buffer, sizeof buffer) ? buffer : "(failed)";
}

std::vector<std::string> listed(unsigned kinds) {
    std::vector<std::string> names;
    dos::visitCurrentDirectory(kinds, [&](std::string_view name, bool) { names.emplace_back(name); });
    // Sorted by byte value, capitals first: Icons32.DLL comes before icons.icl in the expected
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The leading colons are needed: without them the name would find this one-argument function and
// not the fixtures' own.
const FixtureImage& sampleImage(const std::string& group) { return ::sampleImage(GLYPHWELL_SAMPLES, group); }

class LibraryFolder : public testing::Test {
protected:
    TempFolder folder;
    // Initialised from `folder`, so it must stay declared after it.
    fs::path root{folder.host};

    void SetUp() override {
        fs::copy_file(fs::path(GLYPHWELL_LIBRARIES) / "icons.icl", root / "icons.icl");
        // The PE libraries exist only where their toolchain was there to build them; havePe()
        // tells the tests which lists to expect.
        if (fs::exists(fs::path(GLYPHWELL_LIBRARIES) / "icons32.dll")) {
            fs::copy_file(fs::path(GLYPHWELL_LIBRARIES) / "icons32.dll", root / "Icons32.DLL");
            fs::copy_file(fs::path(GLYPHWELL_LIBRARIES) / "plain32.dll", root / "plain.dll");
        }
        // Has a library's extension and the MZ mark but nothing behind them, so it must stay a
        // plain file.
        folder.write("notalibrary.exe", Bytes{'M', 'Z', 0, 0});
        folder.write("house.ico", makeIcon(16, 32, 32, iconPattern(32, 32, 0)));
        fs::create_directory(root / "sub");
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        dos::loadDosDrives();
        ASSERT_EQ(dos::chdir(folder.dos("").c_str()), 0);
        // A rendition left by another test would give bytes for groups that are expected to have
        // none.
        dos::setIconRendition(nullptr);
    }
    void TearDown() override {
        dos::setIconRendition(nullptr);
        // The host's current directory is inside the temporary folder, so it is left before the
        // fixture's members are destroyed.
        ASSERT_EQ(::chdir("/"), 0);
    }
    bool havePe() const { return fs::exists(root / "Icons32.DLL"); }
};

TEST_F(LibraryFolder, ListedAsFoldersAmongTheFoldersOnly) {
    std::vector<std::string> folders = {"icons.icl", "sub"}, files = {"house.ico", "notalibrary.exe"};
    if (havePe()) {
        folders = {"Icons32.DLL", "icons.icl", "sub"};
        files = {"house.ico", "notalibrary.exe", "plain.dll"};
    }
    EXPECT_EQ(listed(dos::kDirectories), folders);
    EXPECT_EQ(listed(dos::kFiles), files);
    // Not sorted, unlike `listed`, so this listing's own order is checked too.
    std::vector<std::string> all;
    for (const dos::DosDirEntry& e : dos::listCurrentDirectory())
        if (e.isDirectory)
            all.push_back(e.name);
    EXPECT_EQ(all, folders);
}

TEST_F(LibraryFolder, EnteredByAPathInAnyCaseAndLeftByItsParent) {
    for (std::string library : {"ICONS.ICL", "icons32.dll"}) {
        SCOPED_TRACE(library);
        if (library == "icons32.dll" && !havePe())
            continue;
        const std::string onDisk = library == "ICONS.ICL" ? "icons.icl" : "Icons32.DLL";
        // The mask edit's way: a path with the mask behind it.
        std::string spec = folder.dos(library) + "\\*.ic?";
        // The listing writes into its buffer, so it gets a changeable copy ending in a zero. It
        // takes the path off and leaves the mask.
        std::vector<char> buffer(spec.begin(), spec.end());
        buffer.push_back(0);
        DirListing files = listDirectoryForDialog(buffer.data(), buffer.size(), 0);
        // The path typed in another case comes back as the name is spelled on disk.
        EXPECT_EQ(files.currentPath, folder.dos(onDisk));
        EXPECT_STREQ(buffer.data(), "*.ic?");
        std::sort(files.entries.begin(), files.entries.end());
        EXPECT_EQ(files.entries, (std::vector<std::string>{"200.ICO", "7.ICO", "DEEP.ICO", "FLOPPY.ICO", "HOUSE.ICO",
                                                            "PNG.ICO", "SMILEY.ICO", "TRUE.ICO"}));
        char all[] = "*.*";
        DirListing folders = listDirectoryForDialog(all, sizeof all, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE);
        EXPECT_EQ(folders.entries.front(), "[..]");
        // Drives look like [-c-], with a dash second. Leaving out those and [..], no folder may
        // remain: a library has no subfolders.
        EXPECT_EQ(std::count_if(folders.entries.begin(), folders.entries.end(),
                                [](const std::string& e) { return e.size() > 2 && e[1] != '-' && e != "[..]"; }),
                  0);
        // Programs started from here run in the library's own folder.
        EXPECT_EQ(fs::current_path(), root);
        ASSERT_EQ(dos::chdir(".."), 0);
        // The folder's DOS path ends in a backslash, which getcwd leaves off, so the last
        // character is cut.
        EXPECT_EQ(dosCwd(), folder.dos("").substr(0, folder.dos("").size() - 1));
    }
    // Neither a program without icons nor an entry inside a library can be entered.
    EXPECT_NE(dos::chdir(folder.dos("notalibrary.exe").c_str()), 0);
    EXPECT_NE(dos::chdir(folder.dos("icons.icl\\HOUSE.ICO").c_str()), 0);
}

TEST_F(LibraryFolder, EntriesReadAsClassicIconFiles) {
    const std::vector<std::string> libraries = havePe() ? std::vector<std::string>{"icons.icl", "Icons32.DLL"}
                                                        : std::vector<std::string>{"icons.icl"};
    EXPECT_EQ(readThroughDos(folder.dos("ICONS.ICL\\House.Ico")), classicFileOf(sampleImage("HOUSE")));
    for (const std::string& library : libraries) {
        SCOPED_TRACE(library);
        for (const char* group : {"HOUSE", "FLOPPY", "SMILEY", "7", "200"})
            EXPECT_EQ(readThroughDos(folder.dos(library + "\\" + group + ".ico")), classicFileOf(sampleImage(group))) << group;
        ASSERT_EQ(dos::chdir(folder.dos(library).c_str()), 0);
        EXPECT_EQ(readThroughDos("house.ICO"), classicFileOf(sampleImage("HOUSE")));
        // Up to the parent and down again: the path has to be resolved from inside the library,
        // which is no folder on the host.
        EXPECT_EQ(readThroughDos("..\\" + library + "\\7.ico"), classicFileOf(sampleImage("7")));
        EXPECT_TRUE(readThroughDos("NOSUCH.ICO").empty());
        EXPECT_TRUE(readThroughDos("DEEP.ICO").empty()); // no VGA image, and nothing to render it
        ASSERT_EQ(dos::chdir(".."), 0);
    }
}

// What the rendition was handed, and what it gave back.
Bytes renditionInput;
// The answer is the same 2-colour icon whatever comes in, so its bytes prove that the rendition
// was used; the input is kept for the test to look at.
std::vector<std::uint8_t> fakeRendition(std::span<const std::uint8_t> iconFile) {
    renditionInput.assign(iconFile.begin(), iconFile.end());
    return makeIcon(2, 32, 32, solid(32, 32, 1));
}

TEST_F(LibraryFolder, GroupsWithoutAVgaImageGoThroughTheRendition) {
    dos::setIconRendition(fakeRendition);
    EXPECT_EQ(readThroughDos(folder.dos("icons.icl\\deep.ico")), makeIcon(2, 32, 32, solid(32, 32, 1)));
    ASSERT_GE(renditionInput.size(), 22u);
    EXPECT_EQ(renditionInput[6], 48); // the group's one image, 48 x 48 in 256 colours
    EXPECT_EQ(renditionInput[7], 48);
    // Emptied so that any later call would leave a trace.
    renditionInput.clear();
    EXPECT_FALSE(readThroughDos(folder.dos("icons.icl\\house.ico")).empty());
    EXPECT_TRUE(renditionInput.empty()); // a VGA image is taken as it is
}

TEST_F(LibraryFolder, NothingInALibraryChanges) {
    const Bytes before = readHost(root / "icons.icl");
    ASSERT_EQ(dos::chdir(folder.dos("icons.icl").c_str()), 0);
    // Tried by a name in the current folder and by a full path, as the two may be resolved
    // differently.
    EXPECT_NE(dos::remove("HOUSE.ICO"), 0);
    EXPECT_NE(dos::remove(folder.dos("icons.icl\\HOUSE.ICO").c_str()), 0);
    // Creating is refused for a name that exists, which would otherwise be emptied, and for a new
    // one.
    EXPECT_EQ(dos::open("HOUSE.ICO", dos::OPEN_CREATE), -1);
    EXPECT_EQ(dos::open("NEW.ICO", dos::OPEN_CREATE), -1);
    EXPECT_EQ(dos::chdir("NEWFOLDER"), -1);
    EXPECT_EQ(readHost(root / "icons.icl"), before);
    EXPECT_EQ(listed(dos::kFiles).size(), 8u);
    ASSERT_EQ(dos::chdir(".."), 0);
    EXPECT_EQ(dos::remove("icons.icl"), -1); // a folder, to the program
    EXPECT_EQ(readHost(root / "icons.icl"), before);
}

TEST_F(LibraryFolder, AStartedProgramGetsACopyOfTheEntry) {
    ASSERT_EQ(dos::chdir(folder.dos("icons.icl").c_str()), 0);
    // cp stands for the editor: what it copies is what it was handed.
    const fs::path out = root / "edited.ico";
    // WinExec reports success by a value above 31. On the host the folder holds house.ico in small
    // letters only, so cp can find HOUSE.ICO only if it is handed the path of a copy.
    ASSERT_GT(WinExec(("cp HOUSE.ICO " + out.string()).c_str(), SW_SHOW), 31);
    // WinExec does not wait for the program, and cp creates its target before filling it, hence
    // the check of the size.
    EXPECT_TRUE(waitUntilTrue([&] { return fs::exists(out) && fs::file_size(out) > 0; }, 5000));
    EXPECT_EQ(readHost(out), classicFileOf(sampleImage("HOUSE")));
    EXPECT_EQ(readHost(root / "cache" / "glyphwell" / "HOUSE.ICO"), classicFileOf(sampleImage("HOUSE")));
}

// Listings of a folder that has not changed for a while take its files as they were found; a
// library put in the place of another file by a rename is seen at once all the same.
TEST_F(LibraryFolder, ASettledFolderIsListedAsItIsAfterAReplace) {
    // Two names with a library's extension, one with icons and one without; the renames below swap
    // their roles.
    fs::copy_file(root / "icons.icl", root / "other.exe");
    fs::copy_file(root / "notalibrary.exe", root / "later.exe");
    auto settled = [&] {
        struct stat st {};
        // Whole seconds, strictly more than four: a folder last changed at 100 counts as settled
        // from 105 on.
        return ::stat(root.c_str(), &st) == 0 && std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) + 4 < std::time(nullptr);
    };
    ASSERT_TRUE(waitUntilTrue(settled, 10000));
    // The second round lists a folder already seen once, and must give the same answer as the
    // first.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(listed(dos::kDirectories), (havePe() ? std::vector<std::string>{"Icons32.DLL", "icons.icl", "other.exe", "sub"}
                                                       : std::vector<std::string>{"icons.icl", "other.exe", "sub"}));
        EXPECT_EQ(listed(dos::kFiles).size(), havePe() ? 4u : 3u);
    }
    // Written under a name that is no candidate and then renamed over the old file, so the listed
    // name stays while the file behind it is another. Nothing waits before the next listing.
    fs::copy_file(root / "icons.icl", root / "new.tmp");
    fs::rename(root / "new.tmp", root / "later.exe");
    fs::copy_file(root / "notalibrary.exe", root / "new.tmp");
    fs::rename(root / "new.tmp", root / "other.exe");
    EXPECT_EQ(listed(dos::kDirectories), (havePe() ? std::vector<std::string>{"Icons32.DLL", "icons.icl", "later.exe", "sub"}
                                                   : std::vector<std::string>{"icons.icl", "later.exe", "sub"}));
}

// Bytes this process has read from files so far (read and pread; folder reads are not counted).
std::size_t bytesRead() {
    // The file holds pairs such as "rchar: 1234". Where it is missing the result is 0, and the
    // check that the first listing read something fails. Reading it adds a little to the count
    // itself, for which the last limit leaves room.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::size_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// Each candidate costs a few KiB of its headers, however large it is, and a listing of files that
// did not change reads none of them again.
TEST_F(LibraryFolder, AListingReadsAFewKiBOfEachCandidateOnce) {
    Bytes library = readHost(fs::path(GLYPHWELL_LIBRARIES) / (havePe() ? "icons64.dll" : "icons.icl"));
    // Zeros behind the library bring it to 1 MiB; its tables stay where they were.
    library.resize(1 << 20, 0);
    // 0x5A is Z, so setting the first byte completes the MZ mark. The header offset at 0x3C is
    // then 0x5A5A5A5A, far past the end, and the file is no library.
    Bytes notOne(1 << 20, 0x5A);
    notOne[0] = 'M';
    for (int i = 0; i < 20; ++i) {
        folder.write("big" + std::to_string(i) + ".dll", library);
        folder.write("junk" + std::to_string(i) + ".exe", notOne);
    }
    const std::size_t before = bytesRead();
    EXPECT_EQ(listed(dos::kDirectories).size(), (havePe() ? 3u : 2u) + 20u);
    const std::size_t first = bytesRead() - before;
    EXPECT_GT(first, 0u);
    // The limit is 720896 bytes, 16 KiB for each candidate on average, where reading the big files
    // whole would take 40 MiB.
    EXPECT_LE(first, 44u * 16 * 1024) << "44 candidates, 40 of them 1 MiB each";
    const std::size_t again = bytesRead();
    // Asks for the files this time, so what the listing of folders learned must serve the other
    // kind as well.
    EXPECT_EQ(listed(dos::kFiles).size(), (havePe() ? 3u : 2u) + 20u);
    EXPECT_LE(bytesRead() - again, 4096u) << "the files were read again";
}

// The index the layout generators gave the group: a number is its id less one; a name ends in its
// index, or in 1000 more where it counts from 1000; a library's one or shared group is the first.
std::size_t layoutIndexOf(const std::string& library, const std::string& group) {
    if (library == "shared.icl" || library == "rcdata.exe")
        return 0;
    const std::string stem = group.substr(0, group.size() - 4);
    const std::size_t digits = stem.find_last_not_of("0123456789") + 1;
    const std::size_t n = std::stoul(stem.substr(digits));
    return digits == 0 ? n - 1 : n >= 1000 ? n - 1000 : n;
}

// Libraries as compilers lay out larger ones: each is a folder of every group wrestool lists, and
// each group reads as the classic icon file of its image.
TEST_F(LibraryFolder, EveryLayoutIsAFolderOfEveryGroupWrestoolLists) {
    if (std::system("command -v wrestool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "icoutils' wrestool is not installed";
    const std::vector<std::string> libraries = makeLayoutLibraries(folder.host);
    for (const std::string& library : libraries) {
        SCOPED_TRACE(library);
        const std::vector<std::string> expected = wrestoolGroups(folder.host + "/" + library);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(dos::chdir(folder.dos("").c_str()), 0);
        std::vector<std::string> folders = listed(dos::kDirectories);
        EXPECT_NE(std::find(folders.begin(), folders.end(), library), folders.end()) << "not a folder";
        ASSERT_EQ(dos::chdir(folder.dos(library).c_str()), 0);
        std::vector<std::string> names = listed(dos::kFiles), sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(names, sorted);
        for (const std::string& group : expected)
            EXPECT_EQ(readThroughDos(group), classicFileOf(layoutImage(layoutIndexOf(library, group)))) << group;
        ASSERT_EQ(dos::chdir(".."), 0);
    }
    EXPECT_EQ(libraries.size(), toolMissingFor("x64.dll").empty() ? 8u : 4u);
}

} // namespace
