// The desktop and the browser, as the Wayland tests start them.
#include "wayland_browser.h"

#include "color_table.h"
#include "icon_fixtures.h"
#include "xvfb_session.h"

#include <filesystem>

void startDesktop(std::unique_ptr<WaylandSession>& desktop, int width, int height, int scale, int outputs) {
    desktop.reset();
    const std::string missing = WaylandSession::missingTools();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    auto started = std::make_unique<WaylandSession>(width, height, scale, outputs);
    // Every tool is there: a desktop that does not start is a fault of the machine or of the set-up.
    if (!started->failure().empty())
        FAIL() << "the headless Wayland desktop did not start: " << started->failure();
    desktop = std::move(started);
}

std::string iconFolder(WaylandSession& desktop, const std::map<std::string, std::vector<std::uint8_t>>& files) {
    const std::string folder = desktop.scratch() + "/icons";
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files)
        writeFile(folder + "/" + name, bytes);
    desktop.own(folder);
    return folder;
}

QRect openBrowserOnFirstFile(WaylandSession& desktop, const std::string& folder, const std::string& caption,
                             pid_t* program, const std::map<std::string, std::string>& environment,
                             const std::string& errorsTo) {
    std::map<std::string, std::string> all = environment;
    all["QT_QPA_PLATFORM"] = "wayland";
    const std::string runnable = desktop.runnable(GLYPHWELL_PROGRAM);
    pid_t started = errorsTo.empty()
                        ? desktop.start(runnable, {}, folder, all)
                        : desktop.start("/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", runnable, errorsTo}, folder, all);
    if (program)
        *program = started;
    // Found by its app id: a native Wayland client whose desktop entry is glyphwell's.
    QRect browser;
    if (!waitUntil([&] { return !(browser = desktop.windowRect("glyphwell")).isEmpty(); }))
        return {};
    // Clicked until it shows, as the compositor may still be placing the window; each click waits
    // longer than a double click lasts, since a double click would start the editor.
    auto shown = [&] { return desktop.windowTitle("glyphwell") == caption; };
    if (!waitUntil([&] {
            browser = desktop.windowRect("glyphwell");
            return desktop.click(browser.topLeft() + QPoint(dialogX(3) + 20, dialogY(57) + 8)) && waitUntil(shown, 800);
        }))
        return {};
    return browser;
}

void WaylandTest::SetUp() {
    startDesktop(desktop);
    if (desktop)
        FillColorTable();
}
