// The browser's system menu from the keyboard, as a native Wayland client on a headless sway: the
// menu a right click on the background opens comes at the client area's corner from each key,
// with the focus in the mask edit as the browser starts, and its entries take their mnemonics.
#include "wayland_browser.h"
#include "xvfb_session.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct Keys {
    const char* name;
    const char* combination; // for the session's keyboard
};

void PrintTo(const Keys& k, std::ostream* out) { *out << k.name; }

const QPoint kAside(8, 8); // a point of the screen that no window covers

// The smallest rectangle that holds every pixel in which `a` and `b` differ.
QRect changedArea(const QImage& a, const QImage& b) {
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

class SystemMenuOnWayland : public testing::TestWithParam<Keys> {
protected:
    void SetUp() override {
        startDesktop(desktop);
        if (!desktop)
            return;
        const std::string folder = desktop->scratch() + "/icons";
        fs::create_directories(folder);
        desktop->own(folder);
        desktop->start(desktop->runnable(GLYPHWELL_PROGRAM), {}, folder, {{"QT_QPA_PLATFORM", "wayland"}});
        ASSERT_TRUE(waitUntil([&] { return desktop->focused("glyphwell"); })) << "the browser has no keyboard";
        browser = desktop->windowRect("glyphwell");
        // The compositor draws the pointer into the screen: it waits outside the browser.
        ASSERT_TRUE(desktop->pointerTo(kAside));
        // The browser painted and still: two screenshots alike, the background white.
        ASSERT_TRUE(waitUntil([&] {
            QImage first = desktop->screenshot();
            return !first.isNull() && first.pixel(background()) == qRgb(0xFF, 0xFF, 0xFF) &&
                   steady(before = desktop->screenshot()) == steady(first);
        }));
    }

    QPoint background() const { return browser.topLeft() + QPoint(dialogX(190), dialogY(48)); }
    // The screen with the mask edit blanked, whose caret blinks.
    QImage steady(QImage shot) const {
        QPainter(&shot).fillRect(QRect(browser.topLeft() + QPoint(dialogX(5), dialogY(13)), QSize(dialogX(81), dialogY(12))),
                                 Qt::black);
        return shot;
    }
    // The screen once it has changed from `before` and stays so: what changed, empty if nothing did.
    QRect shownMenu(QImage& shot) {
        QImage previous, now;
        waitUntil([&] {
            shot = desktop->screenshot();
            now = steady(shot);
            bool still = now == previous && now != steady(before);
            previous = now;
            return still;
        });
        return changedArea(steady(before), now);
    }
    bool showsNoMenu() { return steady(desktop->screenshot()) == steady(before); }

    std::unique_ptr<WaylandSession> desktop;
    QRect browser;
    QImage before;
};

TEST_P(SystemMenuOnWayland, KeysOpenTheMenuThatARightClickOpens) {
    // The menu that a right click opens comes where the pointer is.
    ASSERT_TRUE(desktop->click(background(), true));
    ASSERT_TRUE(desktop->pointerTo(kAside));
    QImage shot;
    const QRect clicked = shownMenu(shot);
    ASSERT_FALSE(clicked.isEmpty()) << "a right click on the background opened no menu";
    EXPECT_EQ(clicked.topLeft(), background());
    const QImage menu = shot.copy(clicked);
    ASSERT_TRUE(desktop->keys("Escape"));
    ASSERT_TRUE(waitUntil([&] { return showsNoMenu(); })) << "Escape leaves the menu open";

    ASSERT_TRUE(desktop->keys(GetParam().combination));
    const QRect opened = shownMenu(shot);
    ASSERT_FALSE(opened.isEmpty()) << GetParam().name << " opened no menu";
    EXPECT_EQ(opened.topLeft(), browser.topLeft()) << "the menu is not at the client area's corner";
    EXPECT_EQ(differingPixels(shot.copy(opened), menu), 0) << "not the system menu's entries";
    ASSERT_TRUE(desktop->keys("a")); // About...
    EXPECT_TRUE(waitUntil([&] { return !desktop->windowRect("glyphwell", "About Glyphwell...").isEmpty(); }))
        << "the menu's About entry did not take its mnemonic";
}

class SystemMenuAgain : public SystemMenuOnWayland {};

// A right click soon after the one that opened About (Qt takes the pair for a double click)
// opens the menu again.
TEST_F(SystemMenuAgain, ARightClickSoonAfterAboutClosesOpensTheMenu) {
    ASSERT_TRUE(desktop->click(background(), true));
    ASSERT_TRUE(desktop->pointerTo(kAside));
    QImage shot;
    const QRect clicked = shownMenu(shot);
    ASSERT_FALSE(clicked.isEmpty()) << "a right click on the background opened no menu";
    const QImage menu = shot.copy(clicked);
    ASSERT_TRUE(desktop->keys("a"));
    ASSERT_TRUE(waitUntil([&] { return !desktop->windowRect("glyphwell", "About Glyphwell...").isEmpty(); }));
    ASSERT_TRUE(desktop->keys("Return"));
    ASSERT_TRUE(waitUntil([&] { return desktop->windowRect("glyphwell", "About Glyphwell...").isEmpty(); }));
    ASSERT_TRUE(desktop->click(background(), true));
    ASSERT_TRUE(desktop->pointerTo(kAside));
    const QRect again = shownMenu(shot);
    ASSERT_FALSE(again.isEmpty()) << "the right click after About opened no menu";
    EXPECT_EQ(differingPixels(shot.copy(again), menu), 0) << "not the system menu's entries";
}

INSTANTIATE_TEST_SUITE_P(Keys, SystemMenuOnWayland,
                         testing::Values(Keys{"ShiftF10", "shift+F10"}, Keys{"MenuKey", "Menu"},
                                         Keys{"AltSpace", "alt+space"}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
