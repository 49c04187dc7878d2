// The NE and PE readers on the project's libraries: which groups they list, which image each gives
// as a classic icon file, and damaged tables that must be read safely or not at all.
#include "icon_library.h"
#include "library_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace exe;

namespace {

// Reads icon groups from libraries the build made and from NE files put together in memory. A test
// wraps a file's bytes in a MemorySource, lists the groups with readIconGroups, then hands a group
// and a source over the same bytes to vgaIconFile or nearestImageFile. The damage tests overwrite
// one field of a good library, or cut it short, and check what is still listed and read.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<IconGroup> groupsOf(const Bytes& file, bool firstOnly = false) {
    MemorySource source(file);
    return readIconGroups(source, firstOnly);
}

std::vector<std::string> namesOf(const std::vector<IconGroup>& groups) {
    std::vector<std::string> names;
    for (const IconGroup& g : groups)
        names.push_back(g.name);
    return names;
}

// The order is that of sampleLibraryGroups: the position of a name here picks the sample its group
// is compared with, so both must change together.
const std::vector<std::string> kSampleNames = {"HOUSE.ICO", "FLOPPY.ICO", "SMILEY.ICO", "7.ICO",
                                               "DEEP.ICO",  "TRUE.ICO",   "PNG.ICO",    "200.ICO"};

// Every library the build made of the sample groups, NE and PE.
class SampleLibraries : public testing::TestWithParam<std::string> {};

TEST_P(SampleLibraries, EachGroupGivesItsVgaImageOrItsNearestImage) {
    const std::string path = std::string(GLYPHWELL_LIBRARIES) + "/" + GetParam();
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " was not built (no mingw-w64 toolchain)";
    const Bytes file = readFile(path);
    const std::vector<SampleGroup> samples = sampleLibraryGroups(GLYPHWELL_SAMPLES);
    MemorySource source(file);
    std::vector<IconGroup> groups = readIconGroups(source);
    // NE keeps the groups in the order written, PE sorted: named ones first.
    std::vector<std::string> names = namesOf(groups), expected = kSampleNames;
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    // Fatal because of the lookup below: a name not in kSampleNames would give index 8, past the
    // last of them.
    ASSERT_EQ(names, expected);
    EXPECT_EQ(readIconGroups(source, true).size(), 1u);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(groups[i].name);
        const SampleGroup& sample = samples[std::size_t(std::find(kSampleNames.begin(), kSampleNames.end(), groups[i].name) - kSampleNames.begin())];
        ASSERT_EQ(groups[i].images.size(), sample.group.images.size());
        Bytes vga = vgaIconFile(source, groups[i]);
        if (sample.vgaImage < 0) {
            EXPECT_TRUE(vga.empty());
        } else {
            EXPECT_EQ(vga, classicFileOf(sample.group.images[std::size_t(sample.vgaImage)]));
        }
        // The nearest image, whole, as an icon file of one image.
        const FixtureImage& nearest = sample.group.images[std::size_t(sample.nearestImage)];
        Bytes one = nearestImageFile(source, groups[i]);
        // An icon file of one image has a 6-byte header and a 16-byte entry, 22 bytes in all,
        // before the image; bytes 6 and 7 are the entry's width and height. A shorter result must
        // stop here.
        ASSERT_GE(one.size(), 22u);
        EXPECT_EQ(Bytes(one.begin() + 22, one.end()), nearest.bits);
        EXPECT_EQ(one[6], nearest.width);
        EXPECT_EQ(one[7], nearest.height);
    }
}

INSTANTIATE_TEST_SUITE_P(NeAndPe, SampleLibraries,
                         testing::Values("icons.icl", "icons.exe", "icons32.dll", "icons64.dll"),
                         [](const testing::TestParamInfo<std::string>& param) {
                             // gtest takes only letters, digits and underscores in a test's name:
                             // icons.icl becomes icons_icl.
                             std::string name = param.param;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

TEST(IconLibrary, OtherFilesHaveNoGroups) {
    for (const char* name : {"plain32.dll", "plain64.dll"}) {
        const std::string path = std::string(GLYPHWELL_LIBRARIES) + "/" + name;
        if (std::filesystem::exists(path)) {
            EXPECT_TRUE(groupsOf(readFile(path), true).empty()) << name;
        }
    }
    Bytes icon = makeIcon(16, 32, 32, iconPattern(32, 32, 0));
    EXPECT_TRUE(groupsOf(icon).empty());
    // Just a DOS header: the dword at 0x3C is zero, so it leads back to offset 0, where MZ stands
    // and no NE or PE signature.
    Bytes mzOnly(0x40, 0);
    mzOnly[0] = 'M';
    mzOnly[1] = 'Z';
    EXPECT_TRUE(groupsOf(mzOnly).empty());
    EXPECT_TRUE(groupsOf(makeNeLibrary({})).empty());
}

TEST(IconLibrary, LibraryNamesAreTheSixExtensionsInAnyCase) {
    for (const char* name : {"a.exe", "MORICONS.DLL", "x.Icl", "desk.cpl", "s.SCR", "v.drv"})
        EXPECT_TRUE(hasLibraryExtension(name)) << name;
    // Something must stand before the dot, only the last extension counts, and it must match
    // whole: a.dl and a.dlls both fail.
    for (const char* name : {"exe", ".exe", "a.ico", "a.exe.bak", "a.dl", "a.dlls", "aexe"})
        EXPECT_FALSE(hasLibraryExtension(name)) << name;
}

FixtureImage vgaImage(int pattern = 3) { return imageOfIcon(makeIcon(16, 32, 32, iconPattern(32, 32, pattern))); }

TEST(IconLibrary, NeAlignmentShiftsFrom0To31) {
    for (unsigned shift : {0u, 1u, 4u, 9u, 15u}) {
        Bytes file = makeNeLibrary({{"A", 0, {vgaImage()}}}, shift);
        MemorySource source(file);
        std::vector<IconGroup> groups = readIconGroups(source);
        ASSERT_EQ(groups.size(), 1u) << shift;
        EXPECT_EQ(vgaIconFile(source, groups[0]), classicFileOf(vgaImage())) << shift;
    }
    // Shifted by 31 every resource lies far past the end: listed from its table, read as nothing.
    Bytes file = makeNeLibrary({{"A", 0, {vgaImage()}}}, 4);
    // The table's first word is the shift, and offsets count in units of 1 << shift bytes. At 31 a
    // unit is 2 GiB, so even offset 1 is past the end.
    putWord(file, kNeResourceTableAt, 31);
    MemorySource source(file);
    std::vector<IconGroup> groups = readIconGroups(source);
    EXPECT_TRUE(groups.empty());
    putWord(file, kNeResourceTableAt, 32);
    EXPECT_TRUE(groupsOf(file, true).empty());
}

// A library of two groups with one image each: RT_ICON's entries at +2, its two entries at +10,
// RT_GROUP_ICON at +34, its entries at +42, the end at +66, the names at +68.
struct Damage {
    const char* what;
    std::size_t at; // in the file
    int bytes;      // 1, 2 or 4
    std::uint32_t value;
    std::vector<std::string> listed;
};

TEST(IconLibrary, DamagedNeTablesAreReadSafely) {
    constexpr std::size_t T = kNeResourceTableAt;
    // Entries are 12 bytes, so the second icon's is at +22 and the second group's at +54, its name
    // word at +60. That word is an offset from the table to a length byte and the text: 68 gives
    // the second group the first one's name, hence A~2. An offset of 0 reads the table as a name:
    // length 4 from the shift, then bytes 00 03 80 02, where control bytes show as underscores.
    const std::vector<Damage> cases = {
        {"icon offset past the end", T + 10, 2, 0xFFFF, {"B.ICO"}},
        {"group offset past the end", T + 42, 2, 0xFFFF, {"B.ICO"}},
        {"huge icon count", T + 4, 2, 0xFFFF, {}},
        {"huge group count", T + 38, 2, 0xFFFF, {"A.ICO", "B.ICO"}},
        {"name pointing at the table itself", T + 48, 2, 0, {"__\u20AC_.ICO", "B.ICO"}}, // 0x80, Windows-1252's euro
        {"name pointing past the end", T + 48, 2, 0x7FFF, {"B.ICO"}},
        {"no end of the types", T + 66, 2, 0x8003, {"A.ICO", "B.ICO"}},
        {"both groups named alike", T + 60, 2, 68, {"A.ICO", "A~2.ICO"}},
        {"both icons at one offset (overlapping)", T + 22, 2, 0, {"A.ICO", "B.ICO"}},
        {"resource table offset past the end", kNeHeaderAt + 0x24, 2, 0xFFF0, {}},
        {"header offset past the end", 0x3C, 4, 0x7FFFFFF0, {}},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Bytes file = makeNeLibrary({{"A", 0, {vgaImage(3)}}, {"B", 0, {vgaImage(4)}}}, 4); // two images, two groups
        std::size_t at = d.at;
        if (d.bytes == 2)
            putWord(file, at, WORD(d.value));
        else if (d.bytes == 4)
            putDword(file, at, d.value);
        std::vector<IconGroup> groups = groupsOf(file);
        EXPECT_EQ(namesOf(groups), d.listed);
        MemorySource source(file);
        for (const IconGroup& g : groups) {
            Bytes vga = vgaIconFile(source, g);
            EXPECT_TRUE(vga.empty() || vga == classicFileOf(vgaImage(3)) || vga == classicFileOf(vgaImage(4))) << g.name;
        }
    }
}

TEST(IconLibrary, EveryTruncationOfALibraryIsReadSafely) {
    for (const char* name : {"icons.icl", "icons32.dll", "icons64.dll"}) {
        Bytes whole = readFile(std::string(GLYPHWELL_LIBRARIES) + "/" + name);
        // The step grows with the size: 1 below 64 bytes, 2 at 64, 17 at 1024. The front is cut at
        // each byte, the rest at wider gaps.
        for (std::size_t size = 0; size < whole.size(); size += 1 + size / 64) {
            Bytes part(whole.begin(), whole.begin() + long(size));
            MemorySource source(part);
            for (const IconGroup& g : readIconGroups(source)) {
                Bytes vga = vgaIconFile(source, g), one = nearestImageFile(source, g);
                // An image that is given has at least its 22 bytes of header and entry and a
                // 40-byte bitmap header.
                EXPECT_TRUE(vga.empty() || vga.size() >= 22 + 40) << name << " at " << size;
            }
        }
    }
}

// The PE library small64.dll (ARROW, then 2), damaged where its resource directory lies.
class DamagedPe : public testing::Test {
protected:
    void SetUp() override {
        file = readFile(std::string(GLYPHWELL_LIBRARIES) + "/small64.dll");
        if (file.empty())
            GTEST_SKIP() << "small64.dll was not built (no mingw-w64 toolchain)";
        // The dword at 0x3C is the PE signature's offset. Signature and file header take 24 bytes,
        // then comes the optional header, whose size is the word at +20, then the section headers
        // of 40 bytes each. The dword at +20 of a section header is where its data starts in the
        // file.
        const std::size_t pe = dword(0x3C), sections = pe + 24 + word(pe + 20);
        for (std::size_t i = 0; i < word(pe + 6); ++i)
            if (std::string(reinterpret_cast<const char*>(&file[sections + 40 * i]), 5) == ".rsrc")
                root = dword(sections + 40 * i + 20);
        ASSERT_NE(root, 0u);
        ASSERT_EQ(namesOf(groupsOf(file)), (std::vector<std::string>{"ARROW.ICO", "2.ICO"}));
    }
    // Little-endian. at() throws on an offset past the end, which fails the test instead of
    // reading beyond the bytes.
    WORD word(std::size_t at) const { return WORD(file.at(at) | file.at(at + 1) << 8); }
    DWORD dword(std::size_t at) const { return DWORD(word(at)) | DWORD(word(at + 2)) << 16; }
    // The subdirectory the `index`-th entry of the directory at `dir` leads to.
    std::size_t below(std::size_t dir, std::size_t index) const { return root + (dword(dir + 16 + 8 * index + 4) & 0x7FFFFFFF); }

    Bytes file;
    std::size_t root = 0;
};

TEST_F(DamagedPe, IsReadSafelyOrNotAtAll) {
    const std::size_t groupType = root + 16 + 8; // RT_ICON first, then RT_GROUP_ICON
    // Named entries come before numbered ones, so entry 0 among the groups is ARROW, and this is
    // the directory of its languages.
    const std::size_t arrowLanguages = below(below(root, 1), 0);
    struct PeDamage {
        const char* what;
        std::size_t at;
        DWORD value;
        std::vector<std::string> listed;
    };
    // A directory has a 16-byte header, then 8-byte entries whose dword at +4 leads on, its high
    // bit marking a subdirectory. Values are dwords and may cover two words: 0xFFFF0000 at root +
    // 12 means 0 named and 65535 numbered entries, and 0xFFFF8664 keeps the machine type while
    // setting the section count.
    const std::vector<PeDamage> cases = {
        {"the groups' directory is the root again (a cycle)", groupType + 4, 0x80000000u, {}},
        {"a group's language leads to a fourth level", arrowLanguages + 16 + 4, 0x80000000u | DWORD(arrowLanguages - root), {"2.ICO"}},
        {"a directory of 65535 entries", root + 12, 0xFFFF0000u, {}},
        {"a group's data past every section", root + (dword(arrowLanguages + 16 + 4)), 0xFFFFFFF0u, {"2.ICO"}},
        {"its name's length past the end", root + (dword(below(root, 1) + 16) & 0x7FFFFFFF), 0xFFFF, {"2.ICO"}},
        {"65535 sections", dword(0x3C) + 4, 0xFFFF8664u, {}},
    };
    for (const PeDamage& d : cases) {
        SCOPED_TRACE(d.what);
        Bytes damaged = file;
        putDword(damaged, d.at, d.value);
        std::vector<IconGroup> groups = groupsOf(damaged);
        EXPECT_EQ(namesOf(groups), d.listed);
        MemorySource source(damaged);
        // The damage is in one place, so a group still listed must still give its image.
        for (const IconGroup& g : groups)
            EXPECT_FALSE(vgaIconFile(source, g).empty()) << g.name;
    }
}

} // namespace

namespace {

// Names as a user sees them: Windows-1252 in UTF-8, none longer than a file system holds, each unique.
TEST(IconLibrary, NeNamesShowAsUtf8CutToAFileNameAndUnique) {
    // 255 is the most a name's length byte can hold. The two names differ only in the last
    // character, which the cut removes.
    const std::string longName(255, 'L'), longOther = std::string(254, 'L') + "X";
    Bytes file = makeNeLibrary({{"\xC9T\xC9", 0, {vgaImage(1)}}, {longName, 0, {vgaImage(2)}}, {longOther, 0, {vgaImage(3)}},
                                {"\xC9t\xC9", 0, {vgaImage(4)}}});
    const std::vector<std::string> names = namesOf(groupsOf(file));
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "\u00C9T\u00C9.ICO");
    // 251 and 4 for .ICO make 255 bytes; the second name gives up two more for its ~2, 249 + 2 +
    // 4.
    EXPECT_EQ(names[1], std::string(251, 'L') + ".ICO");
    EXPECT_EQ(names[2], std::string(249, 'L') + "~2.ICO");
    EXPECT_EQ(names[3], "\u00C9t\u00C9~2.ICO") << "a path names it without regard to case";
}

} // namespace
