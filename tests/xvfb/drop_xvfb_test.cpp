// Files and folders dropped on the real program's window by another program's drag (XDND on Xvfb,
// the pointer moved by xdotool): a file shows as a click on it shows it, a folder is listed.
#include "xvfb_session.h"

#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class DropOnX : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available())
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
        ASSERT_TRUE(x.running());
        started.write("a.ico", makeIcon(16, 32, 32, std::vector<int>(32 * 32, 4)));
        fs::create_directory(elsewhere.host + "/deeper");
        elsewhere.write("m.icn", makeIcon(2, 32, 16, std::vector<int>(32 * 16, 1)));
        elsewhere.write("pointer.cur", makeIcon(8, 32, 32, std::vector<int>(32 * 32, 2)));
        elsewhere.write("deeper/only.ico", makeIcon(8, 32, 32, std::vector<int>(32 * 32, 3)));
        browser = x.openGlyphwell(started.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
    }
    // Drags `path` from a source window at the screen's top onto the browser's preview frame.
    void drop(const std::string& path) {
        // A source of its own for each drop, beside the last ones, which the session ends with the rest.
        const int fromX = 40 + 100 * drops++;
        x.start(DRAG_SOURCE, {std::to_string(fromX - 40), "0", path}, started.host);
        ASSERT_TRUE(waitUntil([&] {
            std::string ids = x.run("xdotool search --onlyvisible --name '^glyphwell-drag-source$' 2>/dev/null");
            return int(std::count(ids.begin(), ids.end(), '\n')) == drops;
        })) << "no drag source";
        const int toX = browser.left + dialogX(180), toY = browser.top + dialogY(40);
        x.run("xdotool mousemove " + std::to_string(fromX) + " 40 mousedown 1");
        for (int step = 1; step <= 10; ++step)
            x.run("xdotool mousemove " + std::to_string(fromX + (toX - fromX) * step / 10) + " " +
                  std::to_string(40 + (toY - 40) * step / 10) + " sleep 0.05");
        // The target's answer to the last position comes before the button is let go.
        x.run("xdotool sleep 0.3 mouseup 1");
        // The source stays: the target reads the files' names from it after the drop.
    }
    std::string caption() { return x.windowName(browser.window); }

    XvfbSession x;
    TempFolder started, elsewhere, config;
    OpenedProgram browser;
    int drops = 0;
};

TEST_F(DropOnX, AFileOrAFolderDroppedOpensAsTheCommandLineDoes) {
    const struct {
        const char* name;
        std::string path;
        const char* caption;
    } cases[] = {
        {"an icon of another folder", elsewhere.host + "/m.icn", "Glyphwell - 2 Colors : 32 X 16"},
        {"a cursor the mask leaves out", elsewhere.host + "/pointer.cur", "Glyphwell - 8 Colors : 32 X 32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drop(c.path);
        EXPECT_TRUE(waitUntil([&] { return caption() == c.caption; }, 5000)) << caption();
    }
    // A folder is listed: its one file is then the Files list's first entry.
    drop(elsewhere.host + "/deeper");
    EXPECT_TRUE(waitUntil([&] {
        x.clickAt(browser, 3, 57, 20, 8);
        return caption() == "Glyphwell - 8 Colors : 32 X 32";
    }, 5000)) << caption();
}

} // namespace
