// Load on the real browser window: a folder of 65,000 icons browsed with the Down key for 10,000
// selections, and a folder of 100,000 plain files listed again and again. Prints the time per
// selection and per listing (median, 99th percentile), the listing beside `ls -1` on the same
// folder, and resident memory and live GDI objects before and after, which stay flat when nothing
// leaks per selection. It informs; it does not fail.
#include "bitmap_buttons.h"
#include "browser_dialog.h"
#include "dos_drives.h"
#include "figures.h"
#include "icon_fixtures.h"
#include "navigation.h"
#include "qt_backend.h"

#include <QApplication>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kIcons = 65000;
constexpr int kSelections = 10000;
constexpr int kPlainFiles = 100000;
constexpr int kListings = 10;
constexpr int kSettlingListings = 3;

using Clock = std::chrono::steady_clock;

struct Spread {
    double median, p99; // microseconds
};

Spread spreadOf(const std::vector<double>& us) { return {medianOf(us), percentileOf(us, 0.99)}; }

double timed(const std::function<void()>& step) {
    Clock::time_point start = Clock::now();
    step();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct Footprint {
    long kib;
    int gdi;
    static Footprint now() { return {residentKiB(), LiveGdiObjects()}; }
};

// Nothing may grow with the number of selections or listings: at most 1 MiB more resident (the
// allocator's own slack), and exactly the live GDI objects of before.
void printFootprint(const char* what, Footprint before, Footprint after) {
    std::printf("  %s: resident %ld KiB before, %ld KiB after (%+ld KiB); live GDI objects %d before, %d after\n",
                what, before.kib, after.kib, after.kib - before.kib, before.gdi, after.gdi);
    reportGoal((std::string("  ") + what + ", resident growth in MiB").c_str(), double(after.kib - before.kib) / 1024,
               Goal::AtMost, 1);
    reportGoal((std::string("  ") + what + ", GDI objects gained").c_str(), after.gdi - before.gdi, Goal::AtMost, 0);
}

std::vector<std::string> makeIcons(const TempFolder& folder) {
    std::vector<std::string> paths;
    std::vector<int> pixels(32 * 32);
    const int colours[] = {16, 8, 2};
    for (int i = 0; i < kIcons; ++i) {
        int c = colours[i % 3];
        for (int p = 0; p < 32 * 32; ++p)
            pixels[std::size_t(p)] = c == 2 ? (p + i) % 2 : c == 8 ? 9 + (p + i) % 7 : (p + i) % 16;
        char name[32];
        std::snprintf(name, sizeof name, "i%05d.ico", i);
        paths.push_back(folder.write(name, makeIcon(c, 32, 32, pixels)));
    }
    return paths;
}

void makePlainFiles(const TempFolder& folder) {
    for (int i = 0; i < kPlainFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.dat", i);
        std::fclose(std::fopen((folder.host + "/" + name).c_str(), "w"));
    }
}

void enter(HWND browser, const std::string& host, const char* mask) {
    fs::current_path(host);
    dos::loadDosDrives();
    std::strcpy(szFileMask, mask);
    std::memset(szListPrefix, 0, sizeof szListPrefix);
    RefreshFileLists(browser);
}

QListView* filesList(HWND browser) { return static_cast<QListView*>(qtwin::widgetOf(GetDlgItem(browser, kFilesListId))); }

// The Down key held on the Files list: each press, from the key to the preview's new pixels.
void browseIcons(HWND browser, const std::vector<std::string>& icons) {
    enter(browser, fs::path(icons.front()).parent_path().string(), "*.ic?");
    QListView* list = filesList(browser);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    QCoreApplication::processEvents();
    Footprint before = Footprint::now();
    std::vector<double> us;
    for (int i = 0; i < kSelections; ++i)
        us.push_back(timed([&] {
            QTest::keyClick(list, Qt::Key_Down);
            QCoreApplication::processEvents();
        }));
    Footprint after = Footprint::now();
    QWidget* window = qtwin::widgetOf(browser);
    bool moved = GetDlgItem(browser, kFilesListId)->selected == kSelections;
    bool shown = window->windowTitle().startsWith("Glyphwell - ");

    // A selection against a peer is browser_bench's and selection_bench's; here the last
    // thousand selections are measured against the first thousand, deep in the same list.
    Spread ours = spreadOf(us);
    std::vector<double> first(us.begin(), us.begin() + 1000), last(us.end() - 1000, us.end());
    std::printf("%d icons, %d selections with the Down key%s:\n", kIcons, kSelections,
                moved && shown ? "" : " (WARNING: the selection did not move or show every icon)");
    std::printf("  per selection: median %.1f us, 99th percentile %.1f us; first 1,000 median %.1f us, last 1,000 %.1f us\n",
                ours.median, ours.p99, medianOf(first), medianOf(last));
    reportGoal("  browsing, last 1,000 selections' median to the first 1,000's", medianOf(last) / medianOf(first),
               Goal::AtMost, 1.2);
    printFootprint("browsing", before, after);
}

// The Files list filled again for a folder of plain files, beside `ls -1` on it.
void listPlainFiles(HWND browser, const TempFolder& folder) {
    enter(browser, folder.host, "*.*");
    // The allocator settles over the first listings (its heap grows to the largest of them and
    // keeps that): growth is measured from there, where a leak of a byte a file still shows.
    for (int i = 0; i < kSettlingListings; ++i) {
        RefreshFileLists(browser);
        QCoreApplication::processEvents();
    }
    Footprint before = Footprint::now();
    std::vector<double> us;
    for (int i = 0; i < kListings; ++i)
        us.push_back(timed([&] {
            RefreshFileLists(browser);
            QCoreApplication::processEvents();
        }));
    Footprint after = Footprint::now();
    int rows = filesList(browser)->model()->rowCount();
    std::string command = "ls -1 '" + folder.host + "' > /dev/null";
    std::vector<double> peer;
    for (int i = 0; i < kListings; ++i)
        peer.push_back(timed([&] { (void)!std::system(command.c_str()); }));
    Spread ours = spreadOf(us), theirs = spreadOf(peer);
    std::printf("%d plain files listed %d times%s:\n", kPlainFiles, kListings,
                rows == kPlainFiles ? "" : " (WARNING: not every file was listed)");
    std::printf("  per listing: median %.1f ms, 99th percentile %.1f ms; ls -1: median %.1f ms\n", ours.median / 1e3,
                ours.p99 / 1e3, theirs.median / 1e3);
    reportGoal("  listing, ratio of medians to ls -1", ours.median / theirs.median, Goal::AtMost, 1.5);
    printFootprint("listing", before, after);
}


} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qtwin::installBackend();
    TempFolder icons, plain, config;
    setenv("XDG_CONFIG_HOME", config.host.c_str(), 1);
    std::vector<std::string> iconPaths = makeIcons(icons);
    makePlainFiles(plain);
    fs::path start = fs::current_path();
    fs::current_path(icons.host);
    dos::loadDosDrives();
    LoadButtonFaces(nullptr);
    QTimer::singleShot(0, [&] {
        HWND browser = GetActiveWindow();
        browseIcons(browser, iconPaths);
        listPlainFiles(browser, plain);
        EndDialog(browser, 0);
    });
    DialogBox(nullptr, "FselInput", nullptr, BLD_VIEWICONSDLGPROC);
    FreeButtonFaces();
    fs::current_path(start);
    return 0;
}
