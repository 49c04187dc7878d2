// Thumbnails as a file manager asks for them, one process a file: glyphwell-thumbnailer beside
// gdk-pixbuf's own thumbnailer on the same classic icons, and on libraries beside the way a user
// gets a library's icon as a picture (wrestool -x, icotool -x, ImageMagick's convert). In
// alternating rounds, each tool's time a thumbnail; the median ratio of the rounds against its goal.
#include "figures.h"
#include "icon_fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
constexpr int kIconsARound = 300;
constexpr double kIconGoal = 0.5, kLibraryGoal = 0.2;

// `argv` run to its end, its output to /dev/null; whether it exited 0.
bool run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0;
}

using Tool = std::function<bool(const std::string& input, const std::string& output)>;

// Seconds a thumbnail of `tool` over `inputs`; negative when one failed.
double secondsEach(const Tool& tool, const std::vector<std::string>& inputs, const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& input : inputs)
        if (!tool(input, out))
            return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(inputs.size());
}

// The median over alternating rounds of ours / peer's time a thumbnail.
double ratioOf(const char* what, const Tool& ours, const Tool& peer, const std::vector<std::string>& inputs,
               const std::string& out) {
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        const double a = secondsEach(ours, inputs, out), b = secondsEach(peer, inputs, out);
        if (a < 0 || b < 0) {
            std::printf("%s: a tool failed in round %d (ours %s, peer %s)\n", what, round, a < 0 ? "failed" : "ran",
                        b < 0 ? "failed" : "ran");
            return -1;
        }
        std::printf("%s, round %d: %.2f ms against %.2f ms a thumbnail\n", what, round, 1e3 * a, 1e3 * b);
        ratios.push_back(a / b);
    }
    return medianOf(ratios);
}

bool onPath(const char* program) { return fs::exists(program); }

} // namespace

int main() {
    TempFolder icons, work;
    const std::string out = work.host + "/thumbnail.png";
    Tool ours = [](const std::string& in, const std::string& o) { return run({GLYPHWELL_THUMBNAILER, in, o, "128"}); };
    bool allMet = true;

    // Classic icons of the browser's kinds, each different, as a folder of a collection holds them.
    std::vector<std::string> files;
    for (int i = 0; i < kIconsARound; ++i) {
        const int colours = i % 5 == 0 ? 2 : 16;
        std::vector<int> pixels = iconPattern(32, 32, i % 16, 1 + i % 7);
        if (colours == 2)
            for (int& v : pixels)
                v &= 1;
        char name[32];
        std::snprintf(name, sizeof name, "i%05d.ico", i);
        files.push_back(icons.write(name, makeIcon(colours, 32, 32, pixels)));
    }
    if (!onPath("/usr/bin/gdk-pixbuf-thumbnailer")) {
        std::printf("gdk-pixbuf-thumbnailer is not installed (libgdk-pixbuf2.0-bin): the icons' ratio is not measured\n");
        allMet = false;
    } else {
        Tool pixbuf = [](const std::string& in, const std::string& o) {
            return run({"/usr/bin/gdk-pixbuf-thumbnailer", "-s", "128", in, o});
        };
        const double ratio = ratioOf("classic icon", ours, pixbuf, files, out);
        allMet = ratio >= 0 && reportGoal("thumbnail of a classic icon, against gdk-pixbuf-thumbnailer", ratio,
                                          Goal::AtMost, kIconGoal) && allMet;
    }

    // Libraries: the tests' NE and PE ones and Wine's programs and libraries that hold icons.
    std::vector<std::string> libraries;
    for (const char* name : {"icons.icl", "icons32.dll", "icons64.dll"})
        if (fs::exists(std::string(GLYPHWELL_LIBRARIES) + "/" + name))
            libraries.push_back(std::string(GLYPHWELL_LIBRARIES) + "/" + name);
    for (const char* name : {"notepad.exe", "regedit.exe", "winefile.exe", "wordpad.exe", "winecfg.exe", "explorer.exe"}) {
        const std::string path = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/" + std::string(name);
        if (fs::exists(path) && ours(path, out))
            libraries.push_back(path);
    }
    // wrestool writes every icon group; icotool every image of the first; convert scales its first.
    Tool byHand = [&work](const std::string& in, const std::string& o) {
        const std::string groups = work.host + "/groups", images = work.host + "/images";
        fs::remove_all(groups);
        fs::remove_all(images);
        fs::create_directories(groups);
        fs::create_directories(images);
        if (!run({"/usr/bin/wrestool", "-x", "-t", "14", "-o", groups, in}))
            return false;
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(groups))
            found.push_back(e.path().string());
        std::sort(found.begin(), found.end());
        if (found.empty() || !run({"/usr/bin/icotool", "-x", "-o", images, found.front()}))
            return false;
        found.clear();
        for (const auto& e : fs::directory_iterator(images))
            found.push_back(e.path().string());
        std::sort(found.begin(), found.end());
        return !found.empty() && run({"/usr/bin/convert", found.front(), "-scale", "128x128", o});
    };
    if (libraries.empty() || !onPath("/usr/bin/wrestool") || !onPath("/usr/bin/icotool") || !onPath("/usr/bin/convert")) {
        std::printf("no library, or icoutils or ImageMagick missing: the libraries' ratio is not measured\n");
        allMet = false;
    } else {
        std::vector<std::string> inputs;
        while (inputs.size() < 60)
            inputs.insert(inputs.end(), libraries.begin(), libraries.end());
        const double ratio = ratioOf("library", ours, byHand, inputs, out);
        allMet = ratio >= 0 && reportGoal("thumbnail of a library, against wrestool -x + icotool -x + convert", ratio,
                                          Goal::AtMost, kLibraryGoal) && allMet;
    }
    return 0;
}
