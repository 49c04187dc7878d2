// The real program built with LeakSanitizer, on a real X display: opened, browsed, copied,
// pasted, a screen area captured, and ended with Exit. Every leak LeakSanitizer reports at exit
// is read here: one that our code allocated, or that Qt allocated for a call of ours other than
// entering its event loop, fails the test; what Qt and the libraries under it keep by their own
// design (allocated with no frame of ours, or from inside the event loop itself) is counted.
#include "xvfb_session.h"

#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Leak {
    std::string report;              // LeakSanitizer's lines for it
    std::vector<std::string> frames; // "#0 ..." lines, allocation first
};

std::vector<Leak> leaksIn(const std::string& reports) {
    std::vector<Leak> leaks;
    std::istringstream in(reports);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("leak of ") != std::string::npos && line.find("allocated from:") != std::string::npos)
            leaks.push_back({line + "\n", {}});
        else if (!leaks.empty() && std::regex_search(line, std::regex(R"(^\s+#\d+ )"))) {
            leaks.back().report += line + "\n";
            leaks.back().frames.push_back(line);
        }
    }
    return leaks;
}

// A frame of the program's own code: in its binary or its sources.
bool ours(const std::string& frame) {
    return frame.find(GLYPHWELL_PROGRAM) != std::string::npos || frame.find(GLYPHWELL_SOURCE_DIR "/") != std::string::npos;
}

bool allocator(const std::string& frame) {
    return std::regex_search(frame, std::regex(R"( in (malloc|calloc|realloc|operator new|strdup|strndup|posix_memalign|aligned_alloc))"));
}

// What only starts or runs Qt: the application and its event loops.
bool eventLoopEntry(const std::string& frame) {
    return std::regex_search(frame, std::regex(R"( in Q\w*(Application|EventLoop|Dialog)::(exec|processEvents|Q\w*Application)\b)"));
}

// Ours when the innermost frame of ours called the allocator itself, or called Qt for anything
// but running it; Qt's own when no frame is ours or ours only entered its event loop.
bool leakOfOurs(const Leak& leak) {
    for (std::size_t i = 0; i < leak.frames.size(); ++i) {
        // The first frame is the sanitizer's malloc or new, linked into the program: not ours.
        if (i == 0 || allocator(leak.frames[i]) || !ours(leak.frames[i]))
            continue;
        const std::string* called = i > 0 ? &leak.frames[i - 1] : nullptr;
        return called == nullptr || allocator(*called) || !eventLoopEntry(*called);
    }
    return false;
}

// Runs the sanitizer build of the program through a session of browsing, Copy, Paste and Cut,
// with `environment` added, and returns LeakSanitizer's and AddressSanitizer's reports.
std::string reportsOfASession(const std::map<std::string, std::string>& environment) {
    TempFolder folder, config, logs;
    for (int i = 0; i < 3; ++i)
        folder.write("icon" + std::to_string(i) + ".ico", makeIcon(16, 32, 32, std::vector<int>(32 * 32, 3 + i)));
    std::map<std::string, std::string> all = environment;
    all["ASAN_OPTIONS"] = "detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0";
#ifdef GLYPHWELL_SYMBOLIZER
    all["ASAN_SYMBOLIZER_PATH"] = GLYPHWELL_SYMBOLIZER;
#endif
    // Each process's report goes to a file of its own; whole stacks (Qt has no frame pointers),
    // deep enough to see past Qt's event dispatch.
    all["LSAN_OPTIONS"] = "fast_unwind_on_malloc=0:malloc_context_size=60:log_path=" + logs.host + "/lsan";
    XvfbSession x;
    EXPECT_TRUE(x.running());
    OpenedProgram browser = x.openGlyphwell(folder.host, config.host, all);
    EXPECT_NE(browser.window, 0u) << "the browser did not open";
    if (browser.window == 0)
        return "";
    auto at = [&](int unitsX, int unitsY) {
        return std::to_string(browser.left + dialogX(unitsX)) + " " + std::to_string(browser.top + dialogY(unitsY));
    };
    auto title = [&] { return x.windowName(browser.window); };

    x.run("xdotool mousemove " + at(15, 60) + " click 1"); // the first entry of the Files list
    EXPECT_TRUE(waitUntil([&] { return title() == "Glyphwell - 16 Colors : 32 X 32"; }));
    x.run("xdotool key Down key Down");
    x.run("xdotool mousemove " + at(140, 85) + " click 1"); // Copy
    x.run("xdotool mousemove " + at(182, 85) + " click 1"); // Paste
    x.run("xdotool mousemove " + at(140, 104) + " click 1"); // Cut
    EXPECT_NE(x.waitForWindow("^Screen capture$"), 0u);
    x.run("xdotool mousemove 100 100 mousedown 1 mousemove 140 130 mousemove 160 150 mouseup 1");
    EXPECT_TRUE(waitUntil([&] { return x.waitForWindow("^Screen capture$", 100) == 0; }));
    x.run("xdotool mousemove " + at(161, 123) + " click 1"); // Exit
    EXPECT_TRUE(waitUntil([&] { return !x.alive(browser.pid); }, 30000)) << "the program did not end";

    std::string reports;
    for (const fs::directory_entry& e : fs::directory_iterator(logs.host)) {
        std::ifstream in(e.path());
        reports += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return reports;
}

std::string leaksOfOursIn(const std::string& reports, int& ofQt) {
    std::string found;
    ofQt = 0;
    for (const Leak& leak : leaksIn(reports)) {
        if (leakOfOurs(leak))
            found += leak.report;
        else
            ++ofQt;
    }
    return found;
}

// Which reports count as ours, on stacks shaped as LeakSanitizer prints them.
TEST(LeakReports, OursAreWhatOurCodeAllocatedOrAskedQtForOutsideItsEventLoop) {
    const std::string program = GLYPHWELL_PROGRAM, source = GLYPHWELL_SOURCE_DIR;
    const std::string malloc_ = "    #0 0x1 in malloc (" + program + "+0x10)";
    const std::string qt = "    #1 0x2 in QFontEngine::glyphCache() (/lib/x86_64-linux-gnu/libQt6Gui.so.6+0x20)";
    const std::string fc = "    #1 0x2 in FcPatternCreate (/lib/x86_64-linux-gnu/libfontconfig.so.1+0x30)";
    const std::string handler = "    #2 0x3 in CopyIconToClipboard() " + source + "/exchange/clipboard_exchange.cpp:9:5";
    const std::string exec = "    #2 0x3 in QDialog::exec() (/lib/x86_64-linux-gnu/libQt6Widgets.so.6+0x40)";
    const std::string dialogBox = "    #3 0x4 in DialogBox() " + source + "/platform/qt/qt_dialogs.cpp:7:3";
    const std::string newHere = "    #1 0x2 in operator new(unsigned long) (" + program + "+0x11)";
    const struct {
        const char* what;
        std::vector<std::string> frames;
        bool ours;
    } cases[] = {
        {"Qt's alone", {malloc_, qt}, false},
        {"libdbus's, in Qt's thread, unnamed", {"    #0 0x1  (" + program + "+0xd2b46)", "    #1 0x2  (/lib/libdbus-1.so.3+0x34a64)"}, false},
        {"fontconfig's, under Qt's event loop entered by ours", {malloc_, fc, exec, dialogBox}, false},
        {"allocated by our handler", {malloc_, newHere, handler, exec, dialogBox}, true},
        {"Qt's, for a call of our handler", {malloc_, qt, handler, exec, dialogBox}, true},
    };
    for (const auto& c : cases) {
        std::string report = "Direct leak of 8 byte(s) in 1 object(s) allocated from:\n";
        for (const std::string& f : c.frames)
            report += f + "\n";
        int ofQt = 0;
        EXPECT_EQ(leaksOfOursIn(report, ofQt).empty(), !c.ours) << c.what;
        EXPECT_EQ(ofQt, c.ours ? 0 : 1) << c.what;
    }
}

class LeakOnX : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef GLYPHWELL_LEAK_CHECK
        GTEST_SKIP() << "the program is built without LeakSanitizer (the test command runs this in its clang build)";
#endif
        if (!XvfbSession::available({"xdotool"}))
            GTEST_SKIP() << "Xvfb or xdotool is missing";
    }
};

TEST_F(LeakOnX, OpeningBrowsingCopyingPastingAndCapturingLeakNothing) {
    std::string reports = reportsOfASession({});
    int ofQt = 0;
    EXPECT_EQ(leaksOfOursIn(reports, ofQt), "");
    EXPECT_EQ(reports.find("ERROR: AddressSanitizer"), std::string::npos) << reports;
    std::cout << ofQt << " leaks of Qt's and its libraries' own, allocated with no call of ours\n";
}

// The check's own proof: the sanitizer build's Copy leaks 40 blocks of 4 KiB when asked to, inside
// Qt's event dispatch, where a suppression of Qt's libraries would have hidden them.
TEST_F(LeakOnX, ALeakInTheCopyHandlerIsFound) {
    int ofQt = 0;
    std::string found = leaksOfOursIn(reportsOfASession({{"GLYPHWELL_LEAK_PROBE", "1"}}), ofQt);
    EXPECT_NE(found.find("Direct leak of"), std::string::npos) << found;
    EXPECT_NE(found.find("CopyIconToClipboard"), std::string::npos) << found;
}

} // namespace
