// Dialogs over the browser (About, Setup, Save Icon As), as a native Wayland client on a headless
// sway, name the browser as their parent (xdg_toplevel.set_parent), so that a compositor keeps
// them over it and places them there: the program's own protocol traffic (WAYLAND_DEBUG) says
// what it asked for.
#include "wayland_browser.h"
#include "xvfb_session.h"

#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

// What the client's requests say of each toplevel, by its object: its last title and its parent.
struct Toplevels {
    std::map<std::string, std::string> title, parent;
};

Toplevels readToplevels(const std::string& log) {
    Toplevels t;
    std::istringstream lines(log);
    const std::regex titled(R"re(-> (xdg_toplevel@\d+)\.set_title\("(.*)"\))re"),
        parented(R"re(-> (xdg_toplevel@\d+)\.set_parent\((xdg_toplevel@\d+|nil)\))re"),
        made(R"re(-> xdg_surface@\d+\.get_toplevel\(new id (xdg_toplevel@\d+)\))re");
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, made)) { // an id used again is a new toplevel
            t.title.erase(m[1]);
            t.parent.erase(m[1]);
        } else if (std::regex_search(line, m, titled))
            t.title[m[1]] = m[2];
        else if (std::regex_search(line, m, parented))
            t.parent[m[1]] = m[2];
    }
    return t;
}

// The popups the client made so far.
std::size_t popups(const std::string& log) {
    std::size_t count = 0;
    for (std::size_t at = log.find(".get_popup("); at != std::string::npos; at = log.find(".get_popup(", at + 1))
        ++count;
    return count;
}

class TransientOnWayland : public WaylandTest {
protected:
    std::string protocol() const {
        std::ifstream in(log);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string log;
};

TEST_F(TransientOnWayland, DialogsNameTheBrowserAsTheirParent) {
    if (IsSkipped())
        return;
    const std::string folder = iconFolder(*desktop, {{"shown.ico", makeIcon(16, 32, 32, iconPattern())}});
    log = desktop->scratch() + "/protocol.log";
    QRect browser = openBrowserOnFirstFile(*desktop, folder, "Glyphwell - 16 Colors : 32 X 32", nullptr,
                                           {{"WAYLAND_DEBUG", "client"}}, log);
    ASSERT_FALSE(browser.isEmpty()) << "the browser did not show shown.ico";
    const struct {
        const char* name;
        bool fromMenu;   // the system menu's entry, else the browser's key
        const char* key; // its mnemonic
        const char* title;
    } cases[] = {{"About", true, "a", "About Glyphwell..."},
                 {"Setup", true, "s", "Install Icon Editor..."},
                 {"Save Icon As", false, "alt+s", "Save Icon As..."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fromMenu) {
            const std::size_t menus = popups(protocol());
            ASSERT_TRUE(desktop->keys("shift+F10"));
            ASSERT_TRUE(waitUntil([&] { return popups(protocol()) > menus; })) << "no system menu";
        }
        ASSERT_TRUE(desktop->keys(c.key));
        Toplevels t;
        auto named = [&](const std::string& title) {
            for (const auto& [id, shown] : t.title)
                if (shown == title)
                    return id;
            return std::string();
        };
        ASSERT_TRUE(waitUntil([&] {
            t = readToplevels(protocol());
            return !named(c.title).empty();
        }))
            << "no toplevel titled " << c.title;
        EXPECT_EQ(t.parent[named(c.title)], named("Glyphwell - 16 Colors : 32 X 32"));
        // Escape is the dialog's once it has the keyboard: sent before, it is lost with nothing to close.
        ASSERT_TRUE(waitUntil([&] { return desktop->focused("glyphwell", c.title); })) << "the dialog has no keyboard";
        ASSERT_TRUE(desktop->keys("Escape"));
        ASSERT_TRUE(waitUntil([&] { return desktop->windowRect("glyphwell", c.title).isEmpty(); }));
    }
}

} // namespace
