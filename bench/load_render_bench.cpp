// Read, check and render a 766-byte 16-colour 32 x 32 icon into a working bitmap, beside the floor
// of any loader of it from the page cache: its file opened, read and closed, and its 4-bit pixels
// and mask turned into 32-bit ones through its colour table. Qt's own ICO reader decoding the
// same file is printed beside them.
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

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

// The floor: one open, read and close, then the pixels looked up, with no check of anything.
void FloorReadAndExpand(benchmark::State& state) {
    Fixture& f = fixture();
    std::uint8_t file[1024];
    std::uint32_t pixels[32 * 32];
    for (auto _ : state) {
        int fd = ::open(f.host.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t size = fd >= 0 ? ::read(fd, file, sizeof file) : -1;
        if (fd >= 0)
            ::close(fd);
        if (size != 766) {
            state.SkipWithError("the icon could not be read");
            break;
        }
        // The image's offset is in its directory entry; past its 40-byte header come 16 colours,
        // 32 rows of 4-bit pixels and 32 rows of the mask, bottom row first.
        const std::uint8_t* image = file + (file[18] | file[19] << 8);
        const std::uint8_t* colours = image + 40;
        const std::uint8_t* xorRows = colours + 16 * 4;
        const std::uint8_t* andRows = xorRows + 32 * 16;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const std::uint8_t* c = colours + 4 * ((xorRows[y * 16 + x / 2] >> (x % 2 ? 0 : 4)) & 15);
                bool clear = andRows[y * 4 + x / 8] & (0x80 >> (x % 8));
                pixels[(31 - y) * 32 + x] = clear ? 0xFFFFFFu : std::uint32_t(c[2] | c[1] << 8 | c[0] << 16);
            }
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FloorReadAndExpand);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Repetitions of the three alternate, so that a change of the machine's load falls on each alike.
    std::vector<char*> arguments(argv, argv + argc);
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleaved);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.seconds["LoadIconFileIntoWorkingBitmap"] * 1e9;
    double floor = reporter.seconds["FloorReadAndExpand"] * 1e9;
    double qt = reporter.seconds["QImageReaderDecodesIco"] * 1e9;
    benchmark::Shutdown();
    if (ours <= 0 || floor <= 0 || qt <= 0)
        return 1;
    std::printf("load+render %.0f ns, the floor (open, read, close, pixels looked up) %.0f ns, QImageReader %.0f ns\n",
                ours, floor, qt);
    reportGoal("load+render, ratio to the floor", ours / floor, Goal::AtMost, 1.2);
    return 0;
}
