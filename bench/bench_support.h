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
// column. Colour 15 (white on the display, like the preview's face) is never used.
constexpr int kStripes = 15;
std::vector<std::string> writeStripedIcons(const TempFolder& folder, int count);

// The colour index of column `x` of icon `i` above.
inline int stripeOf(int i, int x) { return (x + i) % kStripes; }

// Starts `program` in `directory` on `display` (through xcb), with `environment` added.
pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
                   const std::string& display, const std::map<std::string, std::string>& environment);
// A figure of its memory in KiB from /proc/PID/status ("VmRSS", "RssAnon"), or -1.
long memoryKiB(pid_t pid, const std::string& field);


// What the benchmarks on the screen run in: a folder of `icons` striped icons, a profile folder of
// their own, and Xvfb with its bare screen painted kBareScreen.
struct ScreenBench {
    TempFolder folder, config;
    XvfbSession server;
    XScreen screen;
    explicit ScreenBench(int icons);
    // Whether it could be had; if not, says that `what` is not measured.
    bool ready(const char* what) const;
    // Starts `program` in the folder with its profile in `config`.
    pid_t start(const std::string& program);
};
