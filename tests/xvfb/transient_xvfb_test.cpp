// Every window the program opens over another names it as its owner (WM_TRANSIENT_FOR), so that a
// window manager keeps it over its owner and places it there: the dialogs of the system menu,
// Save Icon As, and message boxes over the browser and over Save Icon As. (The capture's window is
// no window manager's: it bypasses it.)
#include "xvfb_session.h"

#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

class TransientOnX : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available({"xdotool", "import", "openbox", "xprop", "xwininfo"}))
            GTEST_SKIP() << "Xvfb, xdotool, xprop, xwininfo or openbox is missing";
        ASSERT_TRUE(x.running());
        ASSERT_TRUE(x.startWindowManager("openbox")) << "openbox did not take the screen";
        folder.write("text.ico", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'c', 'o', 'n'});
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
        ASSERT_TRUE(waitUntil([&] { return x.focusWindow() == browser.window; })) << "the browser has no focus";
        // Where the window manager put its client area (xdotool counts the frame's title in).
        std::string info = x.run("xwininfo -id " + std::to_string(browser.window));
        std::size_t left = info.find("Absolute upper-left X:"), top = info.find("Absolute upper-left Y:");
        ASSERT_TRUE(left != std::string::npos && top != std::string::npos) << info;
        browser.left = std::atoi(info.c_str() + left + 22);
        browser.top = std::atoi(info.c_str() + top + 22);
    }
    // The window that `window` names as its owner; 0 for none.
    unsigned long owner(unsigned long window) {
        std::string said = x.run("xprop -id " + std::to_string(window) + " WM_TRANSIENT_FOR");
        std::size_t at = said.find("# ");
        return at == std::string::npos ? 0 : std::strtoul(said.c_str() + at + 2, nullptr, 16);
    }
    // Opens the system menu's entry with the mnemonic `letter`.
    void fromSystemMenu(const char* letter) {
        x.run("xdotool key shift+F10");
        ASSERT_TRUE(waitUntil([&] { return x.keyboardGrabbed(); })) << "no system menu";
        x.run(std::string("xdotool key ") + letter);
    }

    TempFolder folder, config;
    XvfbSession x;
    OpenedProgram browser;
};

TEST_F(TransientOnX, EveryWindowOverAnotherNamesItsOwner) {
    const struct {
        const char* name;
        std::function<void()> open;
        const char* window; // its name, a pattern
        const char* close;  // the keys that close it
    } cases[] = {
        {"About", [&] { fromSystemMenu("a"); }, "^About Glyphwell\\.\\.\\.$", "Escape"},
        {"Setup", [&] { fromSystemMenu("s"); }, "^Install Icon Editor\\.\\.\\.$", "Escape"},
        {"a message box", [&] { x.clickAt(browser, 3, 57, 20, 8); }, "^Glyphwell$", "Return"},
        {"Save Icon As", [&] { x.run("xdotool key alt+s"); }, "^Save Icon As\\.\\.\\.$", "Escape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        unsigned long window = x.waitForWindow(c.window, 10000, browser.window);
        ASSERT_NE(window, 0u) << "it did not open";
        EXPECT_EQ(owner(window), browser.window);
        x.run(std::string("xdotool key ") + c.close);
        ASSERT_TRUE(waitUntil([&] { return x.waitForWindow(c.window, 1, browser.window) == 0; })) << "it stays";
        ASSERT_TRUE(waitUntil([&] { return x.focusWindow() == browser.window; })) << "the browser has no focus";
    }
    // A message box over Save Icon As is Save Icon As's: its name emptied, Save.
    x.run("xdotool key alt+s");
    unsigned long save = x.waitForWindow("^Save Icon As\\.\\.\\.$");
    ASSERT_NE(save, 0u);
    ASSERT_TRUE(waitUntil([&] { return x.focusWindow() == save; })) << "Save Icon As has no focus";
    x.run("xdotool key BackSpace Return");
    unsigned long box = x.waitForWindow("^Error$"); // "No Filename Specified."
    ASSERT_NE(box, 0u) << "no message box";
    EXPECT_EQ(owner(box), save);
    x.run("xdotool key Return");
}

} // namespace
