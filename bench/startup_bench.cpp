// Start-up on a real X display (Xvfb), in alternating rounds: from its start to its window mapped
// with the pixels settled, and what it then holds in memory once idle. `glyphwell FILE` on an icon
// of a folder of 10,000 (its folder listed, the icon shown) beside `feh --start-at FILE`, which
// reads the same folder and shows the picture, nsxiv and the plain Qt peer on the folder (its
// first picture; a list); on every processor, then pinned to two and to one (taskset). Then the
// browser, feh and nsxiv on 100,000 icons, and the command-line options that open no window,
// beside ImageMagick.
#include "bench_support.h"

#include <QImage>

#include <chrono>
#include <cstdio>
#include <sched.h>
#include <sys/wait.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kIcons = 10000;
constexpr int kManyIcons = 100000;
constexpr int kRounds = 11; // the first warms the page cache and is not counted
// On the machine where the browser took 97 ms to 10,000 icons, 100,000 should take at most 150.
constexpr double kManyIconsGoal = 1.55;

double millisecondsSince(Clock::time_point begin, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double, std::milli>(end - begin).count();
}

struct Start {
    double milliseconds = -1;
    double residentKiB = -1, anonymousKiB = -1;
};

Start startOnce(ScreenBench& bench, const Program& program, const std::string& on, const std::string& cores = {}) {
    Start result;
    bench.screen.forgetMapped();
    Clock::time_point begin = Clock::now(), settled;
    pid_t pid = bench.start(program, on, cores);
    // feh's window is as large as its first picture, 32 x 32.
    if (!bench.screen.waitForSettledWindow(32, 20000, kBareScreen, settled).id) {
        std::fprintf(stderr, "%s: no window settled\n", program.name);
    } else {
        result.milliseconds = millisecondsSince(begin, settled);
        if (!waitUntilIdle(pid, 100, 5000))
            std::fprintf(stderr, "%s: still busy after its window settled\n", program.name);
        result.residentKiB = double(memoryKiB(pid, "Rss"));
        result.anonymousKiB = double(memoryKiB(pid, "Pss_Anon"));
    }
    endProcess(pid);
    return result;
}

// A program that opens no window, from its start to its end; -1 if it failed.
double runOnce(const std::string& program, const std::vector<std::string>& arguments, const ScreenBench& bench,
               const std::string& directory) {
    Clock::time_point begin = Clock::now();
    pid_t pid = startProgram(program, arguments, directory, bench.server.display(), {}, true);
    int status = -1;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s: failed\n", program.c_str(), arguments.empty() ? "" : arguments[0].c_str());
        return -1;
    }
    return millisecondsSince(begin);
}

struct Figures {
    std::vector<double> milliseconds, residentKiB, anonymousKiB;
    void add(const Start& s) {
        milliseconds.push_back(s.milliseconds);
        residentKiB.push_back(s.residentKiB);
        anonymousKiB.push_back(s.anonymousKiB);
    }
    double time() const { return medianOf(milliseconds); }
    double resident() const { return medianOf(residentKiB); }
    double anonymous() const { return medianOf(anonymousKiB); }
};

// A program as a round starts it, and on what.
struct Started {
    Program program;
    std::string on;
};

// `rounds` of each of `started` in turn, the first not counted, each round beginning with the
// next of them; false (having said so) when a window did not settle.
bool startRounds(ScreenBench& bench, const std::vector<Started>& started, const std::string& cores,
                 std::vector<Figures>& figures) {
    figures.assign(started.size(), {});
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t n = 0; n < started.size(); ++n) {
            std::size_t i = (n + std::size_t(round)) % started.size();
            Start s = startOnce(bench, started[i].program, started[i].on, cores);
            if (s.milliseconds < 0 || s.residentKiB < 0 || s.anonymousKiB < 0) {
                std::printf("start-up: a window did not settle, not measured\n");
                return false;
            }
            if (round > 0)
                figures[i].add(s);
        }
    return true;
}

// The last `count` processors this process may run on, as taskset's list; empty if it has fewer.
std::string lastProcessors(int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < count)
        return {};
    std::string list;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && count > 0; --cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            list = std::to_string(cpu) + (list.empty() ? "" : ",") + list;
            --count;
        }
    return list;
}

} // namespace

int main() {
    ScreenBench bench(kIcons);
    if (!bench.ready("start-up"))
        return 1;
    Program fehAt = feh();
    fehAt.arguments = {"--start-at"};
    for (const Program& p : {glyphwell(), qtPeer(), feh(), nsxiv()})
        if (!p.installed()) {
            std::printf("start-up: %s (%s) is not installed, not measured\n", p.name, p.path.c_str());
            return 1;
        }
    // An icon in the middle of the folder: the browser scrolls its list to it.
    const std::string file = bench.folder.host + "/i05000.ico";
    const std::vector<Started> onFile = {{glyphwell(), file}, {fehAt, file}, {nsxiv(), {}}, {qtPeer(), {}}};
    const char* const shows[] = {"FILE: its folder listed, FILE shown", "--start-at FILE: its folder, FILE shown",
                                 "FOLDER: its first picture", "FOLDER: a list, no picture"};

    struct Pinned {
        const char* what;
        std::string cores;
        double goal; // of the ratio to feh
    };
    const std::vector<Pinned> pinnings = {
        {"every processor", "", 0.9}, {"two processors", lastProcessors(2), 0.9}, {"one processor", lastProcessors(1), 1.0}};
    for (const Pinned& pinned : pinnings) {
        if (&pinned != &pinnings.front() && pinned.cores.empty()) {
            std::printf("start-up on %s: this process may not run on so many, not measured\n", pinned.what);
            continue;
        }
        std::vector<Figures> figures;
        if (!startRounds(bench, onFile, pinned.cores, figures))
            return 1;
        std::printf("start to the window mapped and settled, %s%s%s, a folder of %d icons (Xvfb, a shared machine, "
                    "median of %d alternating rounds), and memory once idle (/proc/PID/smaps_rollup):\n",
                    pinned.what, pinned.cores.empty() ? "" : ": ", pinned.cores.c_str(), kIcons, kRounds - 1);
        for (std::size_t i = 0; i < onFile.size(); ++i)
            std::printf("  %-10s %6.1f ms   Rss %5.1f MiB   Pss_Anon %5.2f MiB   (%s)\n", onFile[i].program.name,
                        figures[i].time(), figures[i].resident() / 1024, figures[i].anonymous() / 1024, shows[i]);
        const Figures &ours = figures[0], &fehs = figures[1], &nsxivs = figures[2], &peer = figures[3];
        reportGoal(("start-up on " + std::string(pinned.what) + ", ratio to feh").c_str(), ours.time() / fehs.time(),
                   Goal::AtMost, pinned.goal);
        if (!pinned.cores.empty())
            continue;
        reportGoal("start-up, ratio to the Qt peer", ours.time() / peer.time(), Goal::AtMost, 0.5);
        reportGoal("anonymous memory (Pss_Anon), ratio to nsxiv", ours.anonymous() / nsxivs.anonymous(), Goal::AtMost, 1);
        reportGoal("resident memory (Rss), ratio to the Qt peer", ours.resident() / peer.resident(), Goal::AtMost, 0.8);
    }

    // Ten times the folder: the browser beside feh and nsxiv on it, and beside itself on the one above.
    TempFolder many;
    writeStripedIcons(many, kManyIcons);
    std::vector<Figures> figures;
    if (!startRounds(bench, {{glyphwell(), {}}, {glyphwell(), many.host}, {feh(), many.host}, {nsxiv(), many.host}}, {},
                     figures))
        return 1;
    const Figures &tenThousand = figures[0], &hundredThousand = figures[1];
    std::printf("on a folder of %d icons (median of %d alternating rounds): browser %.0f ms (Rss %.1f MiB, Pss_Anon "
                "%.1f MiB), feh %.0f ms, nsxiv %.0f ms; the browser on %d icons %.0f ms\n",
                kManyIcons, kRounds - 1, hundredThousand.time(), hundredThousand.resident() / 1024,
                hundredThousand.anonymous() / 1024, figures[2].time(), figures[3].time(), kIcons, tenThousand.time());
    reportGoal("start-up on 100,000 icons, ratio to feh", hundredThousand.time() / figures[2].time(), Goal::AtMost, 0.5);
    reportGoal("start-up on 100,000 icons, ratio to nsxiv", hundredThousand.time() / figures[3].time(), Goal::AtMost,
               0.5);
    reportGoal("start-up on 100,000 icons, ratio to 10,000", hundredThousand.time() / tenThousand.time(),
               Goal::AtMost, kManyIconsGoal);

    // Options that open no window: to their end, beside ImageMagick's `convert in.png out.ico`.
    QImage picture(48, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            picture.setPixel(x, y, qRgb(x * 5, y * 5, x * y & 0xFF));
    picture.save(QString::fromStdString(bench.config.host + "/in.png"), "PNG");
    const std::string magick = "/usr/bin/convert";
    std::vector<double> help, version, convert, magicks;
    for (int round = 0; round < kRounds; ++round) {
        double h = runOnce(GLYPHWELL_PROGRAM, {"--help"}, bench, bench.config.host);
        double v = runOnce(GLYPHWELL_PROGRAM, {"--version"}, bench, bench.config.host);
        double c = runOnce(GLYPHWELL_PROGRAM, {"--convert", "in.png", "-o", "ours.ico"}, bench, bench.config.host);
        double m = runOnce(magick, {"in.png", "theirs.ico"}, bench, bench.config.host);
        if (h < 0 || v < 0 || c < 0 || m < 0) {
            std::printf("options without a window: one failed, not measured\n");
            return 1;
        }
        if (round > 0) {
            help.push_back(h);
            version.push_back(v);
            convert.push_back(c);
            magicks.push_back(m);
        }
    }
    std::printf("to the end (median of %d alternating rounds): --help %.1f ms, --version %.1f ms, --convert of one "
                "48 x 48 PNG %.1f ms; ImageMagick's convert in.png out.ico %.1f ms\n",
                kRounds - 1, medianOf(help), medianOf(version), medianOf(convert), medianOf(magicks));
    reportGoal("--convert of one picture, ratio to ImageMagick's convert", medianOf(convert) / medianOf(magicks),
               Goal::AtMost, 1);
    return 0;
}
