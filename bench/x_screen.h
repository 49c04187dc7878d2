// The benchmarks' own client of a real X display: what is on the screen, the windows the programs
// under test map, and keys and clicks sent as the user's (XTEST), without a tool started per poll.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct xcb_connection_t;

constexpr std::uint32_t kBareScreen = 0x13572B; // a colour that neither program under test paints

struct MappedWindow {
    std::uint32_t id = 0;
    int left = 0, top = 0, width = 0, height = 0; // on the screen
};

class XScreen {
public:
    explicit XScreen(const std::string& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool connected() const { return connection != nullptr; }

    // Paints the bare screen in `rgb`, so a window that has not painted yet shows it.
    void fillRoot(std::uint32_t rgb);
    // Forgets the windows mapped so far; the next waitForWindow sees only later ones.
    void forgetMapped();
    // The next top-level window at least `minimum` pixels wide and high to be mapped; id 0 if none
    // is within `milliseconds`.
    MappedWindow waitForWindow(int minimum, int milliseconds);

    // The next such window once its pixels have settled: none of `bareScreen` shows through it and
    // they stay the same for `settleMilliseconds`. `settledAt` is when they last changed; id 0 if
    // not within `milliseconds`. The same for every program, whatever it draws.
    MappedWindow waitForSettledWindow(int minimum, int milliseconds, std::uint32_t bareScreen,
                                      std::chrono::steady_clock::time_point& settledAt, int settleMilliseconds = 300);

    // The screen's pixels as 0x00RRGGBB, row after row.
    std::vector<std::uint32_t> pixels(int left, int top, int width, int height);

    void key(std::uint32_t keysym); // pressed and released
    void pointTo(int x, int y);     // the pointer, which X's default focus follows
    void click(int x, int y);       // the left button, at a point of the screen
    void sync();                    // until the server has done everything asked of it

private:
    bool geometryOf(MappedWindow& w);
    std::uint8_t keycodeOf(std::uint32_t keysym);
    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;
    std::vector<std::uint32_t> mapped; // seen, not yet handed out
    std::map<std::uint32_t, std::uint8_t> keycodes;
};
