// On a real X display (Xvfb): from a Down key in the list of 10,000 icons to the next icon's
// pixels on the screen, over 1,000 selections, beside a plain Qt window whose QLabel shows the
// selected icon through QImageReader, and feh's Right key to its next picture, in the same run.
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <set>

namespace {

constexpr int kIcons = 10000;
constexpr int kSelections = 1000;
constexpr std::uint32_t kDown = 0xFF54, kRight = 0xFF53; // keysyms

struct IconOnScreen {
    int left = -1, top = -1;
    std::uint32_t columns[kStripes]{}; // the colours of the first columns as first seen
};

// The 32 x 32 icon on the screen: every column one colour, the colours repeating after 15 columns,
// and enough of them that no plain part of a window looks like it.
IconOnScreen findIcon(const std::vector<std::uint32_t>& pixels, const MappedWindow& w) {
    auto at = [&](int x, int y) { return pixels[std::size_t(y) * std::size_t(w.width) + std::size_t(x)]; };
    for (int top = 0; top + 32 <= w.height; ++top)
        for (int left = 0; left + 32 <= w.width; ++left) {
            bool stripes = true;
            std::set<std::uint32_t> colours;
            for (int x = 0; x < 32 && stripes; ++x) {
                stripes = at(left + x, top) == at(left + x % kStripes, top);
                for (int y = 1; y < 32 && stripes; ++y)
                    stripes = at(left + x, top + y) == at(left + x, top);
                colours.insert(at(left + x, top));
            }
            if (stripes && colours.size() >= 6) {
                IconOnScreen icon{left + w.left, top + w.top, {}};
                for (int x = 0; x < kStripes; ++x)
                    icon.columns[x] = at(left + x, top);
                return icon;
            }
        }
    return {};
}

// Whether the icon `step` selections after the first shows, every one of its pixels.
bool shows(XScreen& screen, const IconOnScreen& icon, int step) {
    std::vector<std::uint32_t> pixels = screen.pixels(icon.left, icon.top, 32, 32);
    if (pixels.size() != 32 * 32)
        return false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (pixels[std::size_t(y * 32 + x)] != icon.columns[stripeOf(step, x)])
                return false;
    return true;
}

struct Selections {
    std::vector<double> milliseconds;
    bool complete = false;
};

// Starts the program, clicks the first entry of its list at `firstEntry` (from the window's
// corner; none for a viewer, which shows the first picture and takes keys under the pointer),
// then presses `next` and waits for the next icon, again and again.
Selections select(ScreenBench& bench, const Program& program, std::uint32_t next, int firstEntryX = -1,
                  int firstEntryY = -1) {
    Selections result;
    XScreen& screen = bench.screen;
    screen.forgetMapped();
    pid_t pid = bench.start(program);
    std::chrono::steady_clock::time_point settled;
    MappedWindow w = screen.waitForSettledWindow(32, 20000, kBareScreen, settled);
    IconOnScreen icon;
    if (w.id) {
        if (firstEntryX < 0)
            screen.pointTo(w.left + w.width / 2, w.top + w.height / 2);
        else
            screen.click(w.left + firstEntryX, w.top + firstEntryY);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (icon.left < 0 && std::chrono::steady_clock::now() < end)
            icon = findIcon(screen.pixels(w.left, w.top, w.width, w.height), w);
    }
    for (int step = 1; icon.left >= 0 && step <= kSelections; ++step) {
        auto begin = std::chrono::steady_clock::now();
        screen.key(next);
        while (!shows(screen, icon, step))
            if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(5)) {
                std::fprintf(stderr, "%s: icon %d did not show\n", program.name, step);
                endProcess(pid);
                return result;
            }
        result.milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    result.complete = icon.left >= 0;
    endProcess(pid);
    return result;
}

} // namespace

int main() {
    ScreenBench bench(kIcons);
    if (!bench.ready("selection on the screen"))
        return 1;
    // feh goes through the folder in the order it finds it unless told to sort it as the lists do.
    Program viewer = feh();
    viewer.arguments = {"--sort", "filename"};
    if (!viewer.installed()) {
        std::printf("selection on the screen: feh is not installed, not measured\n");
        return 1;
    }
    // The browser's Files list starts 100 pixels down its window; the peer's list fills its left.
    Selections ours = select(bench, glyphwell(), kDown, 25, 100);
    Selections peer = select(bench, qtPeer(), kDown, 20, 8);
    Selections fehs = select(bench, viewer, kRight);
    if (!ours.complete || !peer.complete || !fehs.complete) {
        std::printf("selection on the screen: an icon did not show, not measured\n");
        return 1;
    }
    auto print = [](const char* what, const Selections& s) {
        std::printf("  %-30s median %6.2f ms, 99th percentile %6.2f ms\n", what, medianOf(s.milliseconds),
                    percentileOf(s.milliseconds, 0.99));
    };
    std::printf("the key to the next icon on the screen (Xvfb, a shared machine, %d selections):\n", kSelections);
    print("browser, Down", ours);
    print("QImageReader and QLabel, Down", peer);
    print("feh, Right", fehs);
    for (auto [name, other] : {std::pair{"feh", &fehs}, std::pair{"the Qt peer", &peer}}) {
        std::string median = std::string("next icon, median, ratio to ") + name;
        std::string tail = std::string("next icon, 99th percentile, ratio to ") + name;
        reportGoal(median.c_str(), medianOf(ours.milliseconds) / medianOf(other->milliseconds), Goal::AtMost, 0.5);
        reportGoal(tail.c_str(), percentileOf(ours.milliseconds, 0.99) / percentileOf(other->milliseconds, 0.99),
                   Goal::AtMost, 0.5);
    }
    return 0;
}
