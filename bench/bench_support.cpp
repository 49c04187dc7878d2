// The benchmarks' folders and programs.
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> writeStripedIcons(const TempFolder& folder, int count) {
    std::vector<std::string> paths;
    std::vector<int> pixels(32 * 32);
    for (int i = 0; i < count; ++i) {
        // p % 32 is the column, so every row of an icon is alike; icon 14 has colour 14 in column
        // 0 and (1 + 14) % 15 = 0 in column 1.
        for (int p = 0; p < 32 * 32; ++p)
            pixels[std::size_t(p)] = stripeOf(i, p % 32);
        char name[32];
        std::snprintf(name, sizeof name, "i%05d.ico", i);
        paths.push_back(folder.write(name, makeIcon(16, 32, 32, pixels)));
    }
    // Settled as a folder a user opens is: the program reads one that changed in the last
    // seconds afresh for every list, as it may be changing still.
    const auto settled = [&] {
        struct stat st {};
        const std::time_t now = std::time(nullptr);
        // Whole seconds, compared strictly: a folder last changed at 100 is settled from 105 on.
        return ::stat(folder.host.c_str(), &st) == 0 && st.st_mtime + 4 < now && st.st_ctime + 4 < now;
    };
    // At most 100 naps of 100 ms, some ten seconds; after that the paths are returned even if the
    // folder is not settled.
    for (int i = 0; i < 100 && !settled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return paths;
}

// Returns at once with the child's process id, or -1 if it could not be started; waiting for the
// child is left to the caller. The program's path is used as given, with no search of PATH.
pid_t startProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
                   const std::string& display, const std::map<std::string, std::string>& environment,
                   bool quiet) {
    std::map<std::string, std::string> values = environment;
    // Set after the copy, so these two win over the same names in the caller's environment.
    values["DISPLAY"] = display;
    values["QT_QPA_PLATFORM"] = "xcb";
    std::vector<std::string> settings;
    for (char** e = environ; *e; ++e) {
        std::string setting = *e;
        // An inherited setting whose name is in values is dropped, so that the child does not get
        // two of one name: "DISPLAY=:0" gives way to the display asked for.
        if (!values.count(setting.substr(0, setting.find('='))))
            settings.push_back(setting);
    }
    for (const auto& [key, value] : values)
        settings.push_back(key + "=" + value);
    std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken only now that settings is complete: a later push_back could move the
    // strings and leave them dangling.
    for (std::string& s : settings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // The program starts in the folder it lists.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of folder happens in the child; this process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

long memoryKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // The colon makes the match exact: "Pss" does not take the line of "Pss_Anon".
    std::string line, key = field + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

namespace {

// Its user and system time so far, in clock ticks; -1 once it is gone.
long processorTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t field = text.rfind(')'); // the name may hold spaces; fields 14 and 15 follow it
    if (field == std::string::npos)
        return -1;
    // Past the bracket and the blank after it, the text begins at field 3.
    std::istringstream rest(text.substr(field + 2));
    std::string skip;
    // Skips fields 3 to 13, eleven words, so that the next two read are 14 and 15.
    for (int i = 3; i < 14; ++i)
        rest >> skip;
    long user = 0, system = 0;
    rest >> user >> system;
    return user + system;
}

} // namespace

// Compares the ticks at both ends of each nap: 40, 47, 47 is idle after the second. A process that
// goes away reads -1, which ends the loop with false. The deadline is looked at only between naps,
// so the wait can overrun it by one nap.
bool waitUntilIdle(pid_t pid, int quietMilliseconds, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    long ticks = processorTicks(pid);
    while (ticks >= 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(quietMilliseconds));
        long now = processorTicks(pid);
        if (now == ticks)
            return true;
        ticks = now;
    }
    return false;
}

bool Program::installed() const { return ::access(path.c_str(), X_OK) == 0; }
Program glyphwell() { return {"Glyphwell", GLYPHWELL_PROGRAM, {}}; }
Program qtPeer() { return {"Qt peer", QT_PEER_PROGRAM, {}}; }
Program feh() { return {"feh", "/usr/bin/feh", {}}; }
Program nsxiv() { return {"nsxiv", "/usr/bin/nsxiv", {}}; }
Program qiv() { return {"qiv", "/usr/bin/qiv", {}}; }

// screen is made from server's display, so server must stay declared before it. Without a display
// no icons are written, and ready() tells the caller.
ScreenBench::ScreenBench(int icons) : screen(server.display()) {
    if (!server.running() || !screen.connected())
        return;
    writeStripedIcons(folder, icons);
    screen.fillRoot(kBareScreen);
}

bool ScreenBench::ready(const char* what) const {
    bool up = server.running() && screen.connected();
    if (!up)
        std::printf("%s: no Xvfb to run on, not measured\n", what);
    return up;
}

pid_t ScreenBench::start(const Program& program, const std::string& on, const std::string& cores) {
    const std::string& named = on.empty() ? folder.host : on;
    struct stat st {};
    std::string where = named;
    // A file is opened from the folder that holds it: "/tmp/a/i00003.ico" starts the program in
    // "/tmp/a".
    if (::stat(named.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        where = named.substr(0, named.rfind('/'));
    std::vector<std::string> arguments;
    // taskset replaces itself with the program, so the process id returned is still that of the
    // program measured.
    if (!cores.empty())
        arguments = {"-c", cores, program.path};
    arguments.insert(arguments.end(), program.arguments.begin(), program.arguments.end());
    arguments.push_back(named);
    return startProgram(cores.empty() ? program.path : "/usr/bin/taskset", arguments, where, server.display(),
                        {{"XDG_CONFIG_HOME", config.host}, {"XDG_CACHE_HOME", config.host}});
}
