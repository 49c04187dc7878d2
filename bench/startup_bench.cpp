// Start-up on a real X display (Xvfb), every program started the same way on a folder of 10,000
// icons (`PROGRAM FOLDER`) in alternating rounds: from its start to its window mapped with the
// pixels settled, and what it then holds in memory once idle. Beside the browser: the plain Qt
// peer, and feh and nsxiv, which show the folder's first picture and no list of it. Then the
// browser on 100,000 icons, and the command-line options that open no window, beside ImageMagick.
#include "bench_support.h"

#include <QImage>

#include <chrono>
#include <cstdio>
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

Start startOnce(ScreenBench& bench, const Program& program, const std::string& folder) {
    Start result;
    bench.screen.forgetMapped();
    Clock::time_point begin = Clock::now(), settled;
    pid_t pid = bench.start(program, folder);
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

} // namespace

int main() {
    ScreenBench bench(kIcons);
    if (!bench.ready("start-up"))
        return 1;
    const std::vector<Program> programs = {glyphwell(), qtPeer(), feh(), nsxiv()};
    for (const Program& p : programs)
        if (!p.installed()) {
            std::printf("start-up: %s (%s) is not installed, not measured\n", p.name, p.path.c_str());
            return 1;
        }

    std::vector<Figures> figures(programs.size());
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Start s = startOnce(bench, programs[i], bench.folder.host);
            if (s.milliseconds < 0 || s.residentKiB < 0 || s.anonymousKiB < 0) {
                std::printf("start-up: a window did not settle, not measured\n");
                return 1;
            }
            if (round > 0)
                figures[i].add(s);
        }
    std::printf("start to the window mapped and settled, on a folder of %d icons (Xvfb, a shared machine, median of "
                "%d alternating rounds), and memory once idle (/proc/PID/smaps_rollup):\n",
                kIcons, kRounds - 1);
    for (std::size_t i = 0; i < programs.size(); ++i)
        std::printf("  %-10s %6.0f ms   Rss %5.1f MiB   Pss_Anon %5.1f MiB%s\n", programs[i].name, figures[i].time(),
                    figures[i].resident() / 1024, figures[i].anonymous() / 1024,
                    i >= 2 ? "   (its first picture, no list)" : "");
    const Figures &ours = figures[0], &peer = figures[1], &fehs = figures[2], &nsxivs = figures[3];
    reportGoal("start-up, ratio to feh", ours.time() / fehs.time(), Goal::AtMost, 0.9);
    reportGoal("start-up, ratio to the Qt peer", ours.time() / peer.time(), Goal::AtMost, 0.5);
    reportGoal("anonymous memory (Pss_Anon), ratio to nsxiv", ours.anonymous() / nsxivs.anonymous(), Goal::AtMost, 1);
    reportGoal("resident memory (Rss), ratio to the Qt peer", ours.resident() / peer.resident(), Goal::AtMost, 0.8);

    // The browser on ten times the folder, in rounds alternating with the one above.
    TempFolder many;
    writeStripedIcons(many, kManyIcons);
    Figures tenThousand, hundredThousand;
    for (int round = 0; round < kRounds; ++round) {
        Start few = startOnce(bench, programs[0], bench.folder.host);
        Start more = startOnce(bench, programs[0], many.host);
        if (few.milliseconds < 0 || more.milliseconds < 0) {
            std::printf("start-up on %d icons: the window did not settle, not measured\n", kManyIcons);
            return 1;
        }
        if (round > 0) {
            tenThousand.add(few);
            hundredThousand.add(more);
        }
    }
    std::printf("browser: %d icons %.0f ms, %d icons %.0f ms (Rss %.1f MiB, Pss_Anon %.1f MiB)\n", kIcons,
                tenThousand.time(), kManyIcons, hundredThousand.time(), hundredThousand.resident() / 1024,
                hundredThousand.anonymous() / 1024);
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
