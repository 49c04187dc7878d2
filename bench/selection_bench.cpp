// On a real X display (Xvfb): from a key to the next icon's pixels on the screen, every one of its
// 32 x 32 pixels matched at 1:1, in a folder of 10,000 icons. The browser's Down key in its Files
// list beside a plain Qt window whose QLabel shows the selected icon through QImageReader, and the
// next picture of nsxiv, qiv and feh, in rounds that alternate the programs. Each round presses
// from idle (a pause before each press, as single presses and the first of an auto-repeat reach a
// program) and then back to back (each press as soon as the icon before it shows).
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIcons = 10000;
constexpr int kRounds = 11;  // the first warms the page cache and the server, and is not counted
constexpr int kPresses = 60; // each way, in each round
constexpr auto kIdle = std::chrono::milliseconds(50);
constexpr std::uint32_t kDown = 0xFF54, kSpace = 0x0020; // keysyms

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

// A program as it is driven: the key to its next icon, and where its list's first entry is
// clicked (from the window's corner; none for a viewer, which shows the first picture and takes
// keys under the pointer).
struct Driven {
    Program program;
    std::uint32_t next;
    int firstEntryX = -1, firstEntryY = -1;
};

struct Timings {
    std::vector<double> idle, backToBack; // milliseconds
};

double millisecondsSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// One round of a program: started, its first icon found, then kPresses from idle and kPresses
// back to back, added to `into`; false when an icon did not show.
bool pressRound(ScreenBench& bench, const Driven& driven, Timings& into) {
    XScreen& screen = bench.screen;
    screen.forgetMapped();
    pid_t pid = bench.start(driven.program);
    Clock::time_point settled;
    MappedWindow w = screen.waitForSettledWindow(32, 20000, kBareScreen, settled);
    IconOnScreen icon;
    if (w.id) {
        if (driven.firstEntryX < 0)
            screen.pointTo(w.left + w.width / 2, w.top + w.height / 2);
        else
            screen.click(w.left + driven.firstEntryX, w.top + driven.firstEntryY);
        auto end = Clock::now() + std::chrono::seconds(10);
        while (icon.left < 0 && Clock::now() < end)
            icon = findIcon(screen.pixels(w.left, w.top, w.width, w.height), w);
    }
    if (icon.left < 0) {
        std::fprintf(stderr, "%s: its first icon did not show\n", driven.program.name);
        endProcess(pid);
        return false;
    }
    // The clicked entry's own repaint and whatever the start left to do are over before the first press.
    waitUntilIdle(pid, 50, 2000);
    for (int step = 1; step <= 2 * kPresses; ++step) {
        const bool fromIdle = step <= kPresses;
        if (fromIdle)
            std::this_thread::sleep_for(kIdle);
        Clock::time_point begin = Clock::now();
        screen.key(driven.next);
        while (!shows(screen, icon, step))
            if (Clock::now() - begin > std::chrono::seconds(5)) {
                std::fprintf(stderr, "%s: icon %d did not show\n", driven.program.name, step);
                endProcess(pid);
                return false;
            }
        (fromIdle ? into.idle : into.backToBack).push_back(millisecondsSince(begin));
    }
    endProcess(pid);
    return true;
}

} // namespace

int main() {
    ScreenBench bench(kIcons);
    if (!bench.ready("selection on the screen"))
        return 1;
    // The viewers each at their plainest: feh goes through the folder in the order it finds it
    // unless told to sort it as the lists do; nsxiv without its status bar, which it redraws with
    // every picture.
    Program fehSorted = feh(), nsxivBare = nsxiv();
    fehSorted.arguments = {"--sort", "filename"};
    nsxivBare.arguments = {"-b"};
    // The browser's Files list starts 100 pixels down its window; the peer's list fills its left.
    const std::vector<Driven> programs = {
        {glyphwell(), kDown, 25, 100}, {qtPeer(), kDown, 20, 8}, {nsxivBare, kSpace}, {qiv(), kSpace}, {fehSorted, kSpace}};
    for (const Driven& d : programs)
        if (!d.program.installed()) {
            std::printf("selection on the screen: %s (%s) is not installed, not measured\n", d.program.name,
                        d.program.path.c_str());
            return 1;
        }

    std::vector<Timings> timings(programs.size());
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t n = 0; n < programs.size(); ++n) {
            // Each round starts with the next program, so that none is always first after another.
            std::size_t i = (n + std::size_t(round)) % programs.size();
            Timings kept;
            if (!pressRound(bench, programs[i], round > 0 ? timings[i] : kept)) {
                std::printf("selection on the screen: an icon did not show, not measured\n");
                return 1;
            }
        }

    std::printf("a key to the next icon on the screen (Xvfb, a shared machine, %d presses each way in %d alternating "
                "rounds; from idle: %d ms before each press):\n",
                kPresses * (kRounds - 1), kRounds - 1, int(kIdle.count()));
    std::printf("  %-32s %22s   %22s\n", "", "from idle", "back to back");
    std::printf("  %-32s %10s %11s   %10s %11s\n", "", "median", "99th", "median", "99th");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Timings& t = timings[i];
        std::string what = std::string(programs[i].program.name) + (programs[i].next == kDown ? ", Down" : ", Space");
        std::printf("  %-32s %7.2f ms %8.2f ms   %7.2f ms %8.2f ms\n", what.c_str(), medianOf(t.idle),
                    percentileOf(t.idle, 0.99), medianOf(t.backToBack), percentileOf(t.backToBack, 0.99));
    }
    // The fastest viewer is the one of the least median, each way; its 99th percentile is the tail's goal.
    const Timings& ours = timings[0];
    for (auto [way, of] : {std::pair{"from idle", &Timings::idle}, std::pair{"back to back", &Timings::backToBack}}) {
        std::size_t fastest = 2;
        for (std::size_t i = 3; i < programs.size(); ++i)
            if (medianOf(timings[i].*of) < medianOf(timings[fastest].*of))
                fastest = i;
        const std::vector<double>& theirs = timings[fastest].*of;
        const std::string name = programs[fastest].program.name;
        reportGoal(("next icon " + std::string(way) + ", median, ratio to the fastest viewer (" + name + ")").c_str(),
                   medianOf(ours.*of) / medianOf(theirs), Goal::AtMost, 0.8);
        reportGoal(("next icon " + std::string(way) + ", 99th percentile, ratio to " + name + "'s").c_str(),
                   percentileOf(ours.*of, 0.99) / percentileOf(theirs, 0.99), Goal::AtMost, 1);
        const std::vector<double>& peer = timings[1].*of;
        reportGoal(("next icon " + std::string(way) + ", median, ratio to the Qt peer").c_str(),
                   medianOf(ours.*of) / medianOf(peer), Goal::AtMost, 0.5);
    }
    return 0;
}
