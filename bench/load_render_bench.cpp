// Read, check and render a 766-byte 16-colour 32 x 32 icon into a working bitmap, beside Qt's
// own ICO reader decoding the same file from the page cache.
#include "figures.h"
#include "color_table.h"
#include "icon_fixtures.h"
#include "icon_loader.h"
#include "icon_workspace.h"
#include "ratio_reporter.h"
#include "recording_windows.h"
#include "control_ids.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

// Built once and shared by both benchmarks, so each reads the same file. The colour table is
// filled before any icon is loaded.
struct Fixture {
    TempFolder folder;
    std::string host, dos;
    HWND dialog = recording::makeDialog(300, 200, {kPreviewId});
    Fixture() {
        FillColorTable();
        std::vector<int> pixels(32 * 32);
        // Stepping by 7 runs through all 16 colours in every 16 pixels, and i / 32 shifts each row
        // by one: pixel 0 gets colour 0, pixel 32 gets (224 + 1) % 16 = 1.
        for (int i = 0; i < 32 * 32; ++i)
            pixels[i] = (i * 7 + i / 32) % 16;
        host = folder.write("bench.ico", makeIcon(16, 32, 32, pixels));
        dos = folder.dos("bench.ico");
    }
};

// Each benchmark calls this before its loop, which keeps the set-up out of the timing.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void LoadIconFileIntoWorkingBitmap(benchmark::State& state) {
    Fixture& f = fixture();
    HWND preview = GetDlgItem(f.dialog, kPreviewId);
    for (auto _ : state) {
        HDC dc = GetDC(preview);
        benchmark::DoNotOptimize(LoadIconFile(f.dialog, dc, f.dos.c_str()));
        ReleaseDC(preview, dc);
        // Emptied on every pass, or the recorded calls would pile up with the iteration count.
        recording::log().calls.clear();
    }
}
BENCHMARK(LoadIconFileIntoWorkingBitmap);

void QImageReaderDecodesIco(benchmark::State& state) {
    Fixture& f = fixture();
    QString path = QString::fromStdString(f.host);
    for (auto _ : state) {
        // A new reader each time, so every iteration opens and decodes the file again.
        QImageReader reader(path, "ico");
        QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("Qt could not read the icon");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(QImageReaderDecodesIco);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys must match the benchmark functions' names. One that did not run, as under a filter,
    // reads as 0 and ends in exit code 1 below.
    double ours = reporter.seconds["LoadIconFileIntoWorkingBitmap"] * 1e9;
    double qt = reporter.seconds["QImageReaderDecodesIco"] * 1e9;
    benchmark::Shutdown();
    if (ours <= 0 || qt <= 0)
        return 1;
    std::printf("load+render %.0f ns, QImageReader %.0f ns\n", ours, qt);
    // Peer over ours, so higher is better: 5000 ns against 1000 ns gives 5.00, just met. A missed
    // goal is printed but leaves the exit code 0.
    reportGoal("load+render, times as fast as QImageReader", qt / ours, Goal::AtLeast, 5);
    return 0;
}
