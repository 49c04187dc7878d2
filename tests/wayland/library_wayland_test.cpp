// The real program as a native Wayland client on a headless sway, in an icon library: entered by
// a typed path, its icons shown and copied (wl-paste reads them), and Delete changing nothing.
#include "wayland_browser.h"
#include "xvfb_session.h"

#include "color_table.h"
#include "library_fixtures.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace {

QImage shownPixels(const std::string& group) {
    const FixtureImage& image = sampleImage(GLYPHWELL_SAMPLES, group);
    return shownIcon(indicesOf(image), image.width, image.height, image.bitCount == 1);
}

Bytes readHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LibraryOnWayland : public WaylandTest {
protected:
    void SetUp() override {
        WaylandTest::SetUp();
        if (!desktop)
            return;
        folder = iconFolder(*desktop, {{"a.ico", makeIcon(2, 32, 32, solid(32, 32, 1))}});
        fs::copy_file(fs::path(GLYPHWELL_LIBRARIES) / "icons.icl", fs::path(folder) / "icons.icl");
        desktop->own(folder);
        browser = openBrowserOnFirstFile(*desktop, folder, "Glyphwell - 2 Colors : 32 X 32");
        ASSERT_FALSE(browser.isEmpty()) << "the browser did not show a.ico: " << desktop->windowTitle("glyphwell");
    }

    QPoint at(int unitsX, int unitsY) const { return browser.topLeft() + QPoint(dialogX(unitsX), dialogY(unitsY)); }
    bool shows(const std::string& what) { return desktop->windowTitle("glyphwell") == "Glyphwell - " + what; }
    // The preview's pixels that still differ from `expected` once it had time to show it.
    int previewDiffers(const QImage& expected) { return desktop->comesToShow(at(151, 11), expected); }

    QRect browser;
    std::string folder;
};

TEST_F(LibraryOnWayland, ATypedPathEntersItsIconsShowCopyAndStay) {
    const Bytes library = readHost(folder + "/icons.icl");
    ASSERT_TRUE(desktop->click(at(5, 13) + QPoint(20, 6))); // the mask edit
    desktop->run("wtype -M ctrl a -m ctrl");
    desktop->run("wtype 'icons.icl\\*.ic?'");
    desktop->run("wtype -k Return");
    ASSERT_TRUE(waitUntil([&] { return desktop->click(at(3, 57) + QPoint(20, 8)) && waitUntil([&] { return shows("16 Colors : 32 X 32"); }, 800); }))
        << desktop->windowTitle("glyphwell"); // 200.ICO, the first group
    EXPECT_EQ(previewDiffers(shownPixels("200")), 0);
    desktop->run("wtype -k Down"); // 7.ICO
    ASSERT_TRUE(waitUntil([&] { return shows("2 Colors : 32 X 16"); })) << desktop->windowTitle("glyphwell");
    EXPECT_EQ(previewDiffers(shownPixels("7")), 0);
    desktop->run("wtype -M alt c -m alt"); // Copy
    EXPECT_TRUE(waitUntil([&] {
        std::string bytes = desktop->run("wl-paste --no-newline --type image/png 2>/dev/null");
        return plain(QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size())))) == shownPixels("7");
    })) << "wl-paste reads the icon's pixels";
    desktop->run("wtype -M alt d -m alt"); // Delete: refused
    // Away from the last click on 200.ICO, which a click there could make a double click (Edit).
    ASSERT_TRUE(desktop->click(at(3, 57) + QPoint(40, 8)));
    ASSERT_TRUE(waitUntil([&] { return shows("16 Colors : 32 X 32"); })) << desktop->windowTitle("glyphwell");
    ASSERT_TRUE(waitUntil([&] { return desktop->click(at(3, 57) + QPoint(20, 8 + 13)) && waitUntil([&] { return shows("2 Colors : 32 X 16"); }, 800); }))
        << "7.ICO is still listed";
    EXPECT_EQ(readHost(folder + "/icons.icl"), library);
}

} // namespace
