// Listing a folder of 2,000 PE libraries, 200 of which hold icons and so are folders, against
// listing a folder of 2,000 plain files of the same sizes: a refresh of the browser's lists (its
// folders, then its files) through the DOS layer, repeated, just written and once settled (as a
// folder browsed most often is). Prints the medians and the ratios; the goal, on the settled
// folders, is at most 2.
#include "dir_listing.h"
#include "dos_drives.h"
#include "figures.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr int kLibraries = 200;
constexpr int kRefreshes = 41;

// One refresh as the browser makes it: the Drives/Dir's list, then the Files list. The entries
// each found, so that the work cannot be skipped.
std::size_t refresh(const std::string& dosFolder) {
    std::string spec = dosFolder + "\\*.*";
    std::vector<char> buffer(spec.begin(), spec.end());
    buffer.resize(buffer.size() + 1, 0);
    std::size_t found = listDirectoryForDialog(buffer.data(), buffer.size(), DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE).entries.size();
    std::strcpy(buffer.data(), "*.*");
    return found + listDirectoryForDialog(buffer.data(), buffer.size(), 0).entries.size();
}

std::string dosPathOf(const fs::path& host) {
    std::string path = "C:" + host.string();
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: library_listing_bench LIBRARIES\n");
        return 2;
    }
    const fs::path libraries = argv[1];
    const fs::path root = fs::temp_directory_path() / ("glyphwell-library-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "libraries");
    fs::create_directories(root / "plain");
    const auto iconsSize = fs::file_size(libraries / "icons64.dll"), plainSize = fs::file_size(libraries / "plain64.dll");
    for (int i = 0; i < kFiles; ++i) {
        const bool icons = i % (kFiles / kLibraries) == 0;
        char name[32];
        std::snprintf(name, sizeof name, "lib%04d.dll", i);
        fs::copy_file(libraries / (icons ? "icons64.dll" : "plain64.dll"), root / "libraries" / name);
        std::snprintf(name, sizeof name, "file%04d.dat", i);
        std::FILE* f = std::fopen((root / "plain" / name).c_str(), "wb");
        if (f)
            std::fclose(f);
        fs::resize_file(root / "plain" / name, icons ? iconsSize : plainSize);
    }
    dos::loadDosDrives();
    const std::string withLibraries = dosPathOf(root / "libraries"), plain = dosPathOf(root / "plain");
    std::size_t seen = refresh(withLibraries) + refresh(plain); // both read once before timing
    // The medians of refreshes of each folder, taken in turns.
    auto measure = [&](double& library, double& peer) {
        std::vector<double> libraryUs, plainUs;
        for (int i = 0; i < kRefreshes; ++i)
            for (auto [folder, times] : {std::pair{&withLibraries, &libraryUs}, std::pair{&plain, &plainUs}}) {
                auto start = std::chrono::steady_clock::now();
                seen += refresh(*folder);
                times->push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
        library = medianOf(libraryUs);
        peer = medianOf(plainUs);
    };
    double freshLibrary, freshPeer, library, peer;
    measure(freshLibrary, freshPeer);
    // A folder browsed is most often one that has not changed for a while, as the listing sees it.
    auto settled = [](const fs::path& folder) {
        struct stat st {};
        return ::stat(folder.c_str(), &st) == 0 && std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) + 4 < std::time(nullptr);
    };
    while (!settled(root / "libraries") || !settled(root / "plain"))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    measure(library, peer);
    fs::remove_all(root);
    std::printf("just written: refresh of %d libraries (%d with icons) %.0f us, of %d plain files %.0f us median: %.2f\n",
                kFiles, kLibraries, freshLibrary, kFiles, freshPeer, freshLibrary / freshPeer);
    std::printf("settled: refresh of %d libraries (%d with icons) %.0f us, of %d plain files %.0f us median "
                "(%zu entries seen in all)\n", kFiles, kLibraries, library, kFiles, peer, seen);
    reportGoal("library listing / plain listing", library / peer, Goal::AtMost, 2);
    return 0;
}
