// The browser against Qt's own ways and the floor of a listing, in the same run: the next of
// 10,000 icons in the Files list, from the list's notification to its pixels in the preview
// (offscreen: the key's way to the list, the window's repaint and the X server are left out;
// selection_bench times those), beside QImageReader and a label's pixmap; and filling both lists
// for a folder of 100,000 files, beside a plain readdir of it and a sort of the names.
#include "bitmap_buttons.h"
#include "browser_dialog.h"
#include "color_table.h"
#include "dos_drives.h"
#include "figures.h"
#include "icon_fixtures.h"
#include "navigation.h"
#include "qt_backend.h"
#include "ratio_reporter.h"
#include "control_ids.h"

#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QAbstractItemModel>
#include <QListView>
#include <QPixmap>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <dirent.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kIcons = 10000;
constexpr int kListed = 100000;

// Built once in main, since writing this many files is no part of what is timed. Both ways of
// showing an icon read the same files in `icons`.
struct Folders {
    TempFolder icons, many;
    std::vector<std::string> iconPaths;
    Folders() {
        std::vector<int> pixels(32 * 32);
        for (int i = 0; i < kIcons; ++i) {
            // 32 is a multiple of 16, so p % 16 depends on the column alone: vertical stripes,
            // moved by one column from icon to icon. Icons 0 and 16 have the same pixels.
            for (int p = 0; p < 32 * 32; ++p)
                pixels[std::size_t(p)] = (p + i) % 16;
            char name[32];
            std::snprintf(name, sizeof name, "i%05d.ico", i);
            iconPaths.push_back(icons.write(name, makeIcon(16, 32, 32, pixels)));
        }
        for (int i = 0; i < kListed; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%06d.ico", i);
            // Left empty: the lists need only the names.
            FILE* f = std::fopen((many.host + "/" + name).c_str(), "w");
            std::fclose(f);
        }
    }
};

// Points to a local of main, as a benchmark function takes nothing but its State.
Folders* folders;
// Set in main's timer callback before the benchmarks run, and good only until EndDialog.
HWND browser;

// The lists are refreshed last, once the current folder, the mask and the prefix are set. The mask
// takes in the .ico names of both folders. ListsFilledByTheBrowser times all of these steps.
void enter(const std::string& host) {
    fs::current_path(host);
    dos::loadDosDrives();
    std::strcpy(szFileMask, "*.ic?");
    std::memset(szListPrefix, 0, sizeof szListPrefix);
    RefreshFileLists(browser);
}

// Timed from the list's notification: the user's move of the selection is Qt's list at work and
// comes before it, outside the timing.
void NextIconShownByTheBrowser(benchmark::State& state) {
    enter(folders->icons.host);
    HWND filesList = GetDlgItem(browser, kFilesListId);
    QWidget* preview = qtwin::widgetOf(GetDlgItem(browser, kPreviewId));
    int row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Writing the field moves the selection without a notification, so the message below is
        // sent by hand. The modulo starts again at the first row when there are more iterations
        // than icons.
        filesList->selected = row++ % int(filesList->items.size());
        state.ResumeTiming();
        // LoadIconFile, the preview's pixels
        user::sendMessage(browser, WM_COMMAND, kFilesListId, MAKELONG(0, LBN_SELCHANGE));
        // repaint() paints before it returns, where update() would leave the painting to the event
        // loop, outside the timing.
        preview->repaint();
    }
    // Compares the first 14 characters of the title, once, after the last icon.
    if (std::strncmp(qtwin::widgetOf(browser)->windowTitle().toUtf8().constData(), "Glyphwell - 16", 14) != 0)
        state.SkipWithError("the icons were not shown");
}

void NextIconShownByQt(benchmark::State& state) {
    QLabel label;
    label.resize(37, 33);
    label.show();
    std::size_t next = 0;
    for (auto _ : state) {
        // A new reader each time, so opening and decoding the file are timed, as is the pixmap's
        // making.
        QImageReader reader(QString::fromStdString(folders->iconPaths[next++ % folders->iconPaths.size()]));
        label.setPixmap(QPixmap::fromImage(reader.read()));
        label.repaint();
    }
}

void ListsFilledByTheBrowser(benchmark::State& state) {
    for (auto _ : state) {
        enter(folders->many.host);
        benchmark::DoNotOptimize(static_cast<QListView*>(qtwin::widgetOf(GetDlgItem(browser, kFilesListId)))->model()->rowCount());
    }
    // Exactly kListed rows are wanted: a list cut short would look fast.
    if (static_cast<QListView*>(qtwin::widgetOf(GetDlgItem(browser, kFilesListId)))->model()->rowCount() != kListed)
        state.SkipWithError("not every file was listed");
}

// The least a sorted list of a folder costs: its names read and sorted by their bytes.
void ListedByReaddirAndSort(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* folder = ::opendir(folders->many.host.c_str());
        while (dirent* entry = folder ? ::readdir(folder) : nullptr)
            names.emplace_back(entry->d_name);
        if (folder)
            ::closedir(folder);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
        if (names.size() < std::size_t(kListed))
            state.SkipWithError("the folder was not read");
    }
}

BENCHMARK(NextIconShownByTheBrowser);
BENCHMARK(NextIconShownByQt);
BENCHMARK(ListsFilledByTheBrowser)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ListedByReaddirAndSort)->Unit(benchmark::kMillisecond)->Iterations(5);



} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qtwin::installBackend();
    benchmark::Initialize(&argc, argv);
    Folders made;
    folders = &made;
    TempFolder config;
    setenv("XDG_CONFIG_HOME", config.host.c_str(), 1);
    fs::path start = fs::current_path();
    fs::current_path(made.icons.host);
    dos::loadDosDrives();
    LoadButtonFaces(nullptr);

    RatioReporter reporter;
    QTimer::singleShot(0, [&] {
        browser = GetActiveWindow();
        benchmark::RunSpecifiedBenchmarks(&reporter);
        EndDialog(browser, 0);
    });
    DialogBox(nullptr, "FselInput", nullptr, BLD_VIEWICONSDLGPROC);
    FreeButtonFaces();
    fs::current_path(start);

    auto ratio = [&](const char* ours, const char* peer) {
        double a = reporter.seconds[ours], b = reporter.seconds[peer];
        return a > 0 && b > 0 ? a / b : 0.0;
    };
    std::printf("next icon shown, offscreen, from the list's notification (no key handling, no repaint of the window, no "
                "X server): browser %.1f us, QImageReader and QLabel %.1f us\n",
                reporter.seconds["NextIconShownByTheBrowser"] * 1e6, reporter.seconds["NextIconShownByQt"] * 1e6);
    reportGoal("next icon shown, ratio to Qt", ratio("NextIconShownByTheBrowser", "NextIconShownByQt"), Goal::AtMost,
               0.5);
    std::printf("lists of %d files: browser %.0f ms, readdir and sort %.0f ms\n", kListed,
                reporter.seconds["ListsFilledByTheBrowser"] * 1e3, reporter.seconds["ListedByReaddirAndSort"] * 1e3);
    reportGoal("lists filled, ratio to readdir and sort", ratio("ListsFilledByTheBrowser", "ListedByReaddirAndSort"),
               Goal::AtMost, 1.5);
    bool measured = ratio("NextIconShownByTheBrowser", "NextIconShownByQt") > 0 &&
                    ratio("ListsFilledByTheBrowser", "ListedByReaddirAndSort") > 0;
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
