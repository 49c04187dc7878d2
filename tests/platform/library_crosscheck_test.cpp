// The library reader beside icoutils' wrestool: each group's VGA image as the reader gives it and
// as wrestool extracts it from the same library, both decoded by Qt's ICO reader, are the same
// pixels and mask.
#include "icon_library.h"
#include "library_fixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Takes one library per test and walks the groups the reader lists. A group with a VGA image is
// extracted a second time by running wrestool through the shell into a temporary folder, and
// imagesOf decodes both files for the comparison. Groups without such an image are passed over, so
// a count of those compared is kept to the end.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every image of an .ico file's bytes, as ARGB.
std::vector<QImage> imagesOf(const Bytes& ico) {
    QByteArray data(reinterpret_cast<const char*>(ico.data()), qsizetype(ico.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The buffer has no file name to tell the format by, so it is named.
    QImageReader reader(&buffer, "ico");
    std::vector<QImage> images;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        // In ARGB the icon's mask becomes alpha, so one comparison of two images covers both
        // colours and mask.
        images.push_back(reader.read().convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

class WrestoolCrossCheck : public testing::TestWithParam<std::string> {};

TEST_P(WrestoolCrossCheck, EachGroupsVgaImageIsTheImageWrestoolExtracts) {
    if (std::system("command -v wrestool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "icoutils' wrestool is not installed";
    const std::string library = GetParam(), path = std::string(GLYPHWELL_LIBRARIES) + "/" + library;
    if (!fs::exists(path)) {
        // A library may be absent only when a tool to build it is missing; an empty answer means
        // the build should have made it, and fails.
        const std::string missing = toolMissingFor(library);
        ASSERT_FALSE(missing.empty()) << path << " was not built, with the tools that make it installed";
        GTEST_SKIP() << library << ": " << missing;
    }
    TempFolder out;
    int compared = 0;
    const Bytes file = readFile(path);
    exe::MemorySource source(file);
    for (const exe::IconGroup& group : exe::readIconGroups(source)) {
        SCOPED_TRACE(group.name);
        Bytes ours = exe::vgaIconFile(source, group);
        if (ours.empty())
            continue; // no 16- or 2-colour image of the VGA sizes
        // wrestool knows the resource without the four characters of .ICO: HOUSE.ICO is asked for
        // as HOUSE. Type 14 below is RT_GROUP_ICON.
        const std::string name = group.name.substr(0, group.name.size() - 4), extracted = out.host + "/" + name + ".ico";
        const std::string command = "wrestool -x -t 14 -n '" + name + "' -o '" + extracted + "' '" + path + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<QImage> mine = imagesOf(ours), theirs = imagesOf(out.read(name + ".ico"));
        ASSERT_EQ(mine.size(), 1u);
        ASSERT_FALSE(mine[0].isNull());
        EXPECT_EQ(mine[0].width(), 32);
        EXPECT_TRUE(mine[0].height() == 32 || mine[0].height() == 16);
        // wrestool writes the group with all its images, the reader just one, so one match is
        // enough.
        EXPECT_TRUE(std::any_of(theirs.begin(), theirs.end(), [&](const QImage& i) { return i == mine[0]; }))
            << "none of wrestool's " << theirs.size() << " images is the reader's " << mine[0].width() << " x "
            << mine[0].height();
        ++compared;
    }
    // Without this a reader that lists no groups would pass, since the loop would compare nothing.
    EXPECT_GE(compared, 5);
}

INSTANTIATE_TEST_SUITE_P(NeAndPe, WrestoolCrossCheck,
                         testing::Values("icons.icl", "icons.exe", "icons32.dll", "icons64.dll"),
                         [](const testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
