// What the benchmarks against the real program share: a folder of icons, programs started on a
// display and ended again, and what they hold.
#pragma once

#include "figures.h"
#include "icon_fixtures.h"
#include "x_screen.h"
#include "xvfb_session.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// `count` 16-colour 32 x 32 icons "i00000.ico"... in `folder`: icon i shows vertical stripes of
// the colours i, i + 1, ... (modulo kStripes), so each differs from the one before it in every
// column. Colour 15 (white on the display, like the preview's face) is never used. Returns once the
// folder has stood unchanged for a few seconds.
constexpr int kStripes = 15;
std::vector<std::string> writeStripedIcons(const TempFolder& folder, int count);

// The colour index of column `x` of icon `i` above.
inline int stripeOf(int i, int x) { return (x + i) % kStripes; }

// Starts `program` in `directory` on `display` (through xcb), with `environment` added; what it
// prints goes to /dev/null when `quiet`.
pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
                   const std::string& display, const std::map<std::string, std::string>& environment,
                   bool quiet = false);
// A figure of its memory in KiB from /proc/PID/smaps_rollup ("Rss", "Pss_Anon"), or -1.
long memoryKiB(pid_t pid, const std::string& field);
// Waits until the process has used no processor time for `quietMilliseconds`; false if it has not
// within `milliseconds`.
bool waitUntilIdle(pid_t pid, int quietMilliseconds, int milliseconds);

// A program measured, as it is started on the benchmark's folder.
struct Program {
    const char* name;
    std::string path;
    std::vector<std::string> arguments; // before the folder, which every one of them is given
    bool installed() const;
};
// Ours, the plain Qt peer, and the lightest picture viewers of Debian, which show the first
// picture of a folder and no list of it.
Program glyphwell();
Program qtPeer();
Program feh();
Program nsxiv();
Program qiv();


// What the benchmarks on the screen run in: a folder of `icons` striped icons, a profile folder of
// their own, and Xvfb with its bare screen painted kBareScreen.
struct ScreenBench {
    TempFolder folder, config;
    XvfbSession server;
    XScreen screen;
    explicit ScreenBench(int icons);
    // Whether it could be had; if not, says that `what` is not measured.
    bool ready(const char* what) const;
    // Starts `program` on `on` (by default the folder; a file, in its folder), with its profile in
    // `config`; on the processors `cores` only (taskset's list, "2,3") when given.
    pid_t start(const Program& program, const std::string& on = {}, const std::string& cores = {});
};
