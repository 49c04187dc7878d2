// Start-up on a real X display (Xvfb): from starting the program in a folder of 10,000 icons to
// its window on the screen with the folder listed, and what it then holds in memory, beside a
// plain Qt window with a sorted QListWidget of the same names and a QLabel, in the same run.
#include "bench_support.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kIcons = 10000;
constexpr int kRounds = 21;

struct Start {
    double milliseconds = 0;
    long residentKiB = -1, anonymousKiB = -1;
};

Start startOnce(ScreenBench& bench, const std::string& program) {
    Start result;
    bench.screen.forgetMapped();
    auto begin = std::chrono::steady_clock::now();
    pid_t pid = bench.start(program);
    if (!bench.screen.waitForPaintedWindow(100, 20000, kBareScreen).id) {
        std::fprintf(stderr, "%s: no window painted\n", program.c_str());
    } else {
        result.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        // What it holds once it has settled with its window up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        result.residentKiB = memoryKiB(pid, "VmRSS");
        result.anonymousKiB = memoryKiB(pid, "RssAnon");
    }
    endProcess(pid);
    return result;
}

} // namespace

int main() {
    ScreenBench bench(kIcons);
    if (!bench.ready("start-up"))
        return 1;
    std::vector<double> ourTimes, peerTimes, ourMemory, peerMemory, ourOwn, peerOwn;
    for (int round = 0; round < kRounds; ++round) {
        // The first round of each warms the page cache and is not counted.
        Start ours = startOnce(bench, GLYPHWELL_PROGRAM);
        Start peer = startOnce(bench, QT_PEER_PROGRAM);
        if (ours.residentKiB < 0 || peer.residentKiB < 0) {
            std::printf("start-up: a window did not show, not measured\n");
            return 1;
        }
        if (round == 0)
            continue;
        ourTimes.push_back(ours.milliseconds);
        peerTimes.push_back(peer.milliseconds);
        ourMemory.push_back(double(ours.residentKiB));
        peerMemory.push_back(double(peer.residentKiB));
        ourOwn.push_back(double(ours.anonymousKiB));
        peerOwn.push_back(double(peer.anonymousKiB));
    }
    double t = medianOf(ourTimes), pt = medianOf(peerTimes), m = medianOf(ourMemory), pm = medianOf(peerMemory);
    std::printf("start-up to a listed window of %d icons (Xvfb, median of %d): browser %.0f ms, Qt peer %.0f ms\n",
                kIcons, kRounds - 1, t, pt);
    reportGoal("start-up, ratio to the Qt peer", t / pt, Goal::AtMost, 0.5);
    std::printf("resident memory, same: browser %.1f MiB, Qt peer %.1f MiB\n", m / 1024, pm / 1024);
    reportGoal("resident memory, ratio to the Qt peer", m / pm, Goal::AtMost, 0.8);
    // The libraries' pages both share weigh the same in each; what each process allocated itself:
    double o = medianOf(ourOwn), po = medianOf(peerOwn);
    std::printf("of which anonymous (heap, stacks, pixels): browser %.1f MiB, Qt peer %.1f MiB: ratio %.2f\n",
                o / 1024, po / 1024, o / po);
    return 0;
}
