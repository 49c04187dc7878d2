// The beep of a native Wayland client on a headless sway, which has no bell of its own: the sound
// theme's bell through libcanberra (a stand-in of the test's, which logs the call), and where no
// sound comes (the real libcanberra without a sound device, or a play that fails) a flash of the
// browser, seen on the screen; silent, or a flash, where the desktop's bell settings say so. The
// beep is a Delete that cannot delete: the folder is read-only.
#include "wayland_browser.h"
#include "xvfb_session.h"

#include "color_table.h"
#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class BellOnWayland : public WaylandTest {
protected:
    void SetUp() override {
        WaylandTest::SetUp();
        if (!desktop)
            return;
        folder = iconFolder(*desktop, {{"shown.ico", makeIcon(16, 32, 32, iconPattern())}});
        // The stand-in where only the program looks for it.
        fakeLibrary = desktop->scratch() + "/fake-canberra";
        fs::create_directories(fakeLibrary);
        fs::copy_file(FAKE_CANBERRA, fakeLibrary + "/libcanberra.so.0");
        desktop->own(fakeLibrary);
    }

    // A screenshot in which the browser's white background shows black, within 1 s of a beep.
    bool flashSeen(const QRect& browser) {
        const QPoint background = browser.topLeft() + QPoint(dialogX(190), dialogY(48));
        return waitUntil([&] {
            QImage shot = desktop->screenshot();
            return !shot.isNull() && shot.pixel(background) == qRgb(0, 0, 0);
        }, 1000);
    }
    std::string log() {
        std::ifstream in(desktop->scratch() + "/bell.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string folder, fakeLibrary;
};

TEST_F(BellOnWayland, TheBellRingsThroughLibcanberraOrTheBrowserFlashes) {
    const std::string bellLog = desktop->scratch() + "/bell.log";
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        bool logged, flashes;
        const char* settings = ""; // the desktop's, as Settings sets them, read through the portal
    } cases[] = {
        {"the sound theme's bell plays", {{"LD_LIBRARY_PATH", fakeLibrary}, {"GLYPHWELL_BELL_LOG", bellLog}}, true, false},
        {"the play fails", {{"LD_LIBRARY_PATH", fakeLibrary}, {"GLYPHWELL_BELL_LOG", bellLog}, {"GLYPHWELL_BELL_ANSWER", "-1"}},
         true, true},
        // ALSA (libcanberra's one driver in Debian) without a configuration has no device, even where
        // its default leads to a sound server.
        {"libcanberra itself, no sound device", {{"ALSA_CONFIG_PATH", "/dev/null"}}, false, true},
        {"the system bell off", {{"LD_LIBRARY_PATH", fakeLibrary}, {"GLYPHWELL_BELL_LOG", bellLog}}, false, false,
         "gsettings set org.gnome.desktop.wm.preferences audible-bell false"},
        {"event sounds off, the visual bell on", {{"LD_LIBRARY_PATH", fakeLibrary}, {"GLYPHWELL_BELL_LOG", bellLog}},
         false, true,
         "gsettings set org.gnome.desktop.sound event-sounds false && "
         "gsettings set org.gnome.desktop.wm.preferences visual-bell true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bellLog);
        int settingsSet = -1;
        desktop->run(std::string("gsettings reset-recursively org.gnome.desktop.wm.preferences && "
                                 "gsettings reset-recursively org.gnome.desktop.sound") +
                         (*c.settings ? std::string(" && ") + c.settings : std::string()),
                     &settingsSet);
        ASSERT_EQ(settingsSet, 0) << "gsettings (libglib2.0-bin, dconf) could not set the desktop's settings";
        ::chmod(folder.c_str(), 0755);
        pid_t program = -1;
        QRect browser = openBrowserOnFirstFile(*desktop, folder, "Glyphwell - 16 Colors : 32 X 32", &program, c.environment);
        ASSERT_FALSE(browser.isEmpty()) << "the browser did not show shown.ico";
        ASSERT_TRUE(desktop->pointerTo(QPoint(4, 4))); // the pointer, which sway draws, off the browser
        ::chmod(folder.c_str(), 0555);
        // A flash lasts a moment, which a screenshot on a busy machine may miss: a few beeps.
        bool flashed = false;
        std::string calls;
        for (int beeps = 1; beeps <= (c.flashes ? 5 : 2) && !flashed; ++beeps) {
            ASSERT_TRUE(desktop->keys("alt+d")); // Delete
            calls += "bell-window-system\n";
            if (c.logged) {
                EXPECT_TRUE(waitUntil([&] { return log() == calls; })) << log();
            }
            flashed = c.flashes && flashSeen(browser);
        }
        EXPECT_EQ(flashed, c.flashes);
        if (!c.logged && c.environment.count("GLYPHWELL_BELL_LOG")) {
            EXPECT_EQ(log(), "") << "no sound where the desktop's settings say none";
        }
        EXPECT_TRUE(fs::exists(folder + "/shown.ico"));
        endProcess(program);
        ASSERT_TRUE(waitUntil([&] { return desktop->windowRect("glyphwell").isEmpty(); }));
    }
    ::chmod(folder.c_str(), 0755);
}

} // namespace
