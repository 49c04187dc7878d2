// Files that change under the lists: an entry the list showed is removed, or replaced by a FIFO,
// a folder, a dangling link or a link loop before it is opened. The loader says it could not open
// it and keeps the icon shown, the listing of such a folder shows only what can be opened, and
// neither hangs nor leaves a descriptor open.
#include "core_fixture.h"
#include "dos_drives.h"
#include "dos_listing.h"
#include "fault_rig.h"
#include "host_file_helpers.h"

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

struct Change {
    const char* what;
    std::function<void(const std::string& path)> make; // turns the file at `path` into something else
    bool listed;                                         // still in the list, as a folder
};

const Change kChanges[] = {
    {"removed", [](const std::string& p) { fs::remove(p); }, false},
    {"replaced by a FIFO", [](const std::string& p) { fs::remove(p); ::mkfifo(p.c_str(), 0600); }, false},
    {"replaced by a folder", [](const std::string& p) { fs::remove(p); fs::create_directory(p); }, true},
    {"replaced by a dangling link", [](const std::string& p) { fs::remove(p); fs::create_symlink("gone.ico", p); }, false},
    {"replaced by a link loop", [](const std::string& p) { fs::remove(p); fs::create_symlink(fs::path(p).filename(), p); }, false},
};

class ListFaultTest : public CoreTest {
protected:
    fs::path saved = fs::current_path();
    void TearDown() override {
        fs::current_path(saved);
        CoreTest::TearDown();
    }
};

TEST_F(ListFaultTest, AnEntryChangedBeforeItIsOpenedIsReportedAndChangesNothing) {
    ASSERT_EQ(load("shown.ico", makeIcon(16, 32, 32, solid(32, 32, 9))), 1);
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        folder.write("entry.ico", makeIcon(2, 32, 32, solid(32, 32, 1)));
        c.make(folder.host + "/entry.ico");
        recording::log().messageBoxes.clear();
        int descriptors = faults::openDescriptors();
        int live = LiveGdiObjects();
        EXPECT_EQ(loadPath(folder.dos("entry.ico")), 0);
        ASSERT_EQ(recording::log().messageBoxes.size(), 1u);
        EXPECT_EQ(recording::log().messageBoxes[0].text, "Couldn't Open Icon");
        EXPECT_EQ(dialog->text, "Glyphwell - 16 Colors : 32 X 32") << "the shown icon stays";
        EXPECT_EQ(faults::openDescriptors(), descriptors) << "no descriptor left open";
        EXPECT_EQ(LiveGdiObjects(), live);
        fs::remove_all(folder.host + "/entry.ico");
    }
}

TEST_F(ListFaultTest, AFolderOfChangedEntriesListsWhatCanBeOpened) {
    TempFolder place;
    fs::current_path(place.host);
    dos::loadDosDrives();
    for (const Change& c : kChanges) {
        std::string name = std::string("x ") + c.what + ".ico";
        place.write(name, makeIcon(2, 32, 32, solid(32, 32, 1)));
        c.make(place.host + "/" + name);
    }
    place.write("plain.ico", makeIcon(2, 32, 32, solid(32, 32, 1)));
    int descriptors = faults::openDescriptors();
    std::vector<dos::DosDirEntry> entries = dos::listCurrentDirectory();
    EXPECT_EQ(faults::openDescriptors(), descriptors);
    std::vector<std::string> shown;
    for (const auto& e : entries)
        shown.push_back(e.name + (e.isDirectory ? "/" : ""));
    std::vector<std::string> expected = {"plain.ico"};
    for (const Change& c : kChanges)
        if (c.listed)
            expected.push_back(std::string("x ") + c.what + ".ico/");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

} // namespace
