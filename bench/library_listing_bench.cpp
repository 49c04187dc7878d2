// Listing a folder of 2,000 PE libraries, some of which hold icons and so are folders, against a
// folder of 2,000 plain files of the same sizes, as a user opening the folder has it: each sample
// is a process of its own (this program run again) that makes one refresh of the browser's lists
// (its folders, then its files) through the DOS layer, timed inside it. The libraries are Wine's
// and NSIS's where those are installed, the rest the ones the tests build. The goal, on the
// settled folders with the page cache warm, is a ratio of medians of at most 2. Also printed, as
// information: the whole processes, refreshes repeated in one process (which its own cache of
// what the files were then answers), and with --cold-cache (as root) a few samples taken after
// emptying the page cache.
#include "dir_listing.h"
#include "dos_drives.h"
#include "figures.h"
#include "icon_library.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr int kWithIcons = 10;   // one in this many of the tests' libraries
constexpr int kRefreshes = 41;
constexpr int kSamples = 31;     // processes of each folder
constexpr int kColdSamples = 3;  // emptying the page cache slows every other process of the machine

using Clock = std::chrono::steady_clock;
double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One refresh as the browser makes it: the Drives/Dir's list, then the Files list. What it
// listed: the folders (libraries with icons among them), and in all, so that no work is skipped.
struct Listed {
    std::size_t folders = 0, entries = 0;
};
Listed refresh(const std::string& dosFolder) {
    std::string pattern = dosFolder + "\\*.*";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.resize(buffer.size() + 1, 0);
    const std::vector<std::string> folders =
        listDirectoryForDialog(buffer.data(), buffer.size(), DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE).entries;
    std::strcpy(buffer.data(), "*.*");
    Listed listed;
    listed.folders = std::size_t(std::count_if(folders.begin(), folders.end(), [](const std::string& e) {
        return e != "[..]" && e.compare(0, 2, "[-") != 0;
    }));
    listed.entries = folders.size() + listDirectoryForDialog(buffer.data(), buffer.size(), 0).entries.size();
    return listed;
}

std::string dosPathOf(const fs::path& host) {
    std::string path = "C:" + host.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A sample: this program run again with "--refresh FOLDER", which prints the microseconds of its
// one refresh and what it listed; `wholeUs` is from its start to its end.
constexpr const char* kRefreshArgument = "--refresh";
struct Sample {
    double refreshUs = 0, wholeUs = 0;
    Listed listed;
};

int runRefresh(const char* dosFolder) {
    dos::loadDosDrives();
    const auto start = Clock::now();
    const Listed listed = refresh(dosFolder);
    const double us = microsecondsSince(start);
    std::printf("%.1f %zu %zu\n", us, listed.folders, listed.entries);
    return 0;
}

bool sample(const std::string& dosFolder, Sample& s) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string self = "/proc/self/exe";
    std::vector<char*> argv{self.data(), const_cast<char*>(kRefreshArgument), const_cast<char*>(dosFolder.c_str()), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    const bool started = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char chunk[256];
    while (started) {
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(chunk, std::size_t(got));
    }
    ::close(out[0]);
    int status = 0;
    if (!started || ::waitpid(pid, &status, 0) != pid)
        return false;
    s.wholeUs = microsecondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(text.c_str(), "%lf %zu %zu", &s.refreshUs, &s.listed.folders, &s.listed.entries) == 3;
}

// Empties the page cache (and the kernel's caches of names and inodes) once what is written is on
// disk; only root may.
bool dropCaches(const fs::path& on) {
    const int fd = ::open(on.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::syncfs(fd);
    ::close(fd);
    std::ofstream drop("/proc/sys/vm/drop_caches");
    return bool(drop << "3" << std::endl);
}

// The medians of samples of both folders, taken in turns, the first of each pair changing.
struct Medians {
    double library = 0, plain = 0, libraryWhole = 0, plainWhole = 0;
    Listed listed; // of the libraries
};
bool sampled(const std::string& libraries, const std::string& plain, int samples, const fs::path* emptyingOn,
             Medians& m) {
    std::vector<double> libraryUs, plainUs, libraryWhole, plainWhole;
    for (int i = 0; i < samples; ++i)
        for (int turn = 0; turn < 2; ++turn) {
            const bool ofLibraries = (turn == 0) == (i % 2 == 0);
            Sample s;
            if ((emptyingOn && !dropCaches(*emptyingOn)) || !sample(ofLibraries ? libraries : plain, s))
                return false;
            (ofLibraries ? libraryUs : plainUs).push_back(s.refreshUs);
            (ofLibraries ? libraryWhole : plainWhole).push_back(s.wholeUs);
            if (ofLibraries)
                m.listed = s.listed;
        }
    m.library = medianOf(libraryUs);
    m.plain = medianOf(plainUs);
    m.libraryWhole = medianOf(libraryWhole);
    m.plainWhole = medianOf(plainWhole);
    return true;
}

// The PE files of the machine with a library's name, or none where the packages are not installed:
// Wine's DLLs and programs, NSIS's installer stubs (named as programs) and plug-ins. Each with the
// name it gets, its source's folder before its own so that none repeats.
struct RealLibrary {
    fs::path file;
    std::string name;
};
std::vector<RealLibrary> realLibraries() {
    std::vector<RealLibrary> found;
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/x86_64-linux-gnu/wine/i386-windows",
                               "/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/share/nsis/Stubs",
                               "/usr/share/nsis/Plugins/amd64-unicode", "/usr/share/nsis/Plugins/x86-ansi",
                               "/usr/share/nsis/Plugins/x86-unicode"}) {
        std::error_code ec;
        std::vector<RealLibrary> here;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
            std::string name = entry.path().filename().string();
            if (name.find('.') == std::string::npos)
                name += ".exe";
            char magic[2] = {};
            if (!entry.is_regular_file(ec) || !exe::hasLibraryExtension(name) ||
                !std::ifstream(entry.path(), std::ios::binary).read(magic, 2) || std::memcmp(magic, "MZ", 2) != 0)
                continue;
            here.push_back({entry.path(), fs::path(folder).filename().string() + "-" + name});
        }
        std::sort(here.begin(), here.end(), [](const RealLibrary& a, const RealLibrary& b) { return a.name < b.name; });
        found.insert(found.end(), here.begin(), here.end());
    }
    return found;
}

bool settled(const fs::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) + 4 < std::time(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kRefreshArgument) == 0)
        return runRefresh(argv[2]);
    const bool cold = argc == 3 && std::strcmp(argv[2], "--cold-cache") == 0;
    if (argc != 2 && !cold) {
        std::fprintf(stderr, "usage: library_listing_bench LIBRARIES [--cold-cache]\n");
        return 2;
    }
    const fs::path libraries = argv[1];
    const fs::path root = fs::temp_directory_path() / ("glyphwell-library-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "libraries");
    fs::create_directories(root / "plain");
    // The machine's libraries take up to half of the folder, linked where they are (copied where
    // they cannot be); the tests' own fill the rest.
    std::vector<RealLibrary> real = realLibraries();
    real.resize(std::min<std::size_t>(real.size(), kFiles / 2));
    for (int i = 0; i < kFiles; ++i) {
        const bool isReal = std::size_t(i) < real.size();
        const fs::path from = isReal ? real[i].file : libraries / (i % kWithIcons == 0 ? "icons64.dll" : "plain64.dll");
        char name[32];
        std::snprintf(name, sizeof name, "lib%04d.dll", i);
        const fs::path to = root / "libraries" / (isReal ? real[i].name : name);
        std::error_code ec;
        if (!isReal || (fs::create_hard_link(from, to, ec), ec))
            fs::copy_file(from, to);
        std::snprintf(name, sizeof name, "file%04d.dat", i);
        std::FILE* f = std::fopen((root / "plain" / name).c_str(), "wb");
        if (f)
            std::fclose(f);
        fs::resize_file(root / "plain" / name, fs::file_size(from));
    }
    dos::loadDosDrives();
    const std::string withLibraries = dosPathOf(root / "libraries"), plain = dosPathOf(root / "plain");
    std::size_t seen = refresh(withLibraries).entries + refresh(plain).entries; // both read once before timing
    // Refreshes repeated in this process, the medians of each folder's, taken in turns.
    auto repeated = [&](double& library, double& peer) {
        std::vector<double> libraryUs, plainUs;
        for (int i = 0; i < kRefreshes; ++i)
            for (auto [folder, times] : {std::pair{&withLibraries, &libraryUs}, std::pair{&plain, &plainUs}}) {
                const auto start = Clock::now();
                seen += refresh(*folder).entries;
                times->push_back(microsecondsSince(start));
            }
        library = medianOf(libraryUs);
        peer = medianOf(plainUs);
    };
    double freshLibrary, freshPeer, library, peer;
    repeated(freshLibrary, freshPeer);
    // A folder browsed is most often one that has not changed for a while, as the listing sees it.
    while (!settled(root / "libraries") || !settled(root / "plain"))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    repeated(library, peer);
    // The first look of a process of its own; the page cache holds the folders, as it does one
    // listed before (each was just listed, and is listed once more by a process not counted).
    Medians first, coldFirst;
    Sample unused;
    const bool measured = sample(withLibraries, unused) && sample(plain, unused) &&
                          sampled(withLibraries, plain, kSamples, nullptr, first);
    const bool coldMeasured = cold && measured && sampled(withLibraries, plain, kColdSamples, &root, coldFirst);
    fs::remove_all(root);
    if (!measured) {
        std::fprintf(stderr, "library_listing_bench: a refresh in a process of its own failed\n");
        return 1;
    }
    std::printf("folder of %d libraries (%zu of them Wine's or NSIS's, the rest the tests'), %zu with icons, "
                "beside %d plain files of the same sizes; page cache warm (the folders listed before)\n",
                kFiles, real.size(), first.listed.folders, kFiles);
    std::printf("first refresh in a process of its own, timed inside: libraries %.0f us, plain files %.0f us "
                "(medians of %d each)\n", first.library, first.plain, kSamples);
    std::printf("  information: the whole process, start to end: libraries %.0f us, plain files %.0f us: %.2f\n",
                first.libraryWhole, first.plainWhole, first.libraryWhole / first.plainWhole);
    std::printf("  information: refreshes repeated in one process, medians of %d each (%zu entries seen in all): "
                "just written %.0f us against %.0f us: %.2f; settled %.0f us against %.0f us: %.2f\n",
                kRefreshes, seen, freshLibrary, freshPeer, freshLibrary / freshPeer, library, peer, library / peer);
    if (coldMeasured)
        std::printf("  information: first refresh after emptying the page cache, medians of %d each: libraries %.0f us, "
                    "plain files %.0f us: %.2f\n", kColdSamples, coldFirst.library, coldFirst.plain,
                    coldFirst.library / coldFirst.plain);
    else if (cold)
        std::printf("  information: the page cache could not be emptied (only root may)\n");
    reportGoal("first library listing of a process / plain listing", first.library / first.plain, Goal::AtMost, 2);
    return 0;
}
