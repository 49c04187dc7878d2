// The real program built with LeakSanitizer, on a real X display: opened, browsed, copied,
// pasted, a screen area captured, and ended with Exit. What it leaks of its own is reported
// at its exit; Qt's, fontconfig's and the X libraries' own are suppressed (lsan.supp).
#include "xvfb_session.h"

#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

TEST(LeakOnX, OpeningBrowsingCopyingPastingAndCapturingLeakNothing) {
#ifndef GLYPHWELL_LEAK_CHECK
    GTEST_SKIP() << "the program is built without LeakSanitizer (the test command runs this in its clang build)";
#else
    if (!XvfbSession::available({"xdotool"}))
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    TempFolder folder, config, logs;
    for (int i = 0; i < 3; ++i)
        folder.write("icon" + std::to_string(i) + ".ico", makeIcon(16, 32, 32, std::vector<int>(32 * 32, 3 + i)));
    // The program inherits these; each report goes to a file of its own process.
    setenv("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0", 1);
    setenv("LSAN_OPTIONS", ("suppressions=" GLYPHWELL_LSAN_SUPPRESSIONS ":print_suppressions=0:log_path=" + logs.host + "/lsan").c_str(), 1);
    XvfbSession x;
    ASSERT_TRUE(x.running());
    OpenedProgram browser = x.openGlyphwell(folder.host, config.host);
    unsetenv("LSAN_OPTIONS");
    unsetenv("ASAN_OPTIONS");
    ASSERT_NE(browser.window, 0u) << "the browser did not open";
    auto at = [&](int unitsX, int unitsY) {
        return std::to_string(browser.left + dialogX(unitsX)) + " " + std::to_string(browser.top + dialogY(unitsY));
    };
    auto title = [&] { return x.windowName(browser.window); };

    x.run("xdotool mousemove " + at(15, 60) + " click 1"); // the first entry of the Files list
    ASSERT_TRUE(waitUntil([&] { return title() == "Glyphwell - 16 Colors : 32 X 32"; }));
    x.run("xdotool key Down key Down");
    x.run("xdotool mousemove " + at(140, 85) + " click 1"); // Copy
    x.run("xdotool mousemove " + at(182, 85) + " click 1"); // Paste
    x.run("xdotool mousemove " + at(140, 104) + " click 1"); // Cut
    ASSERT_NE(x.waitForWindow("^Screen capture$"), 0u);
    x.run("xdotool mousemove 100 100 mousedown 1 mousemove 140 130 mousemove 160 150 mouseup 1");
    ASSERT_TRUE(waitUntil([&] { return x.waitForWindow("^Screen capture$", 100) == 0; }));
    x.run("xdotool mousemove " + at(161, 123) + " click 1"); // Exit
    ASSERT_TRUE(waitUntil([&] { return !x.alive(browser.pid); }, 30000)) << "the program did not end";

    std::string reports;
    for (const fs::directory_entry& e : fs::directory_iterator(logs.host)) {
        std::ifstream in(e.path());
        reports += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(reports.find("ERROR: LeakSanitizer"), std::string::npos) << reports;
    EXPECT_EQ(reports.find("ERROR: AddressSanitizer"), std::string::npos) << reports;
#endif
}

} // namespace
