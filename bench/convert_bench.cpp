// 10,000 small PNGs to classic icons: glyphwell --convert against ImageMagick's usual recipe
// (convert IN -resize 32x32! -dither None -remap PALETTE.png OUT.ico), in one ImageMagick process,
// in the same run. Then the converter again with fsync made a no-op, for this benchmark only, to
// tell what the atomic save's durability costs.
#include "color_table.h"
#include "convert_command.h"
#include "figures.h"

#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool relaxedDurability = false;

} // namespace

// Every fsync of this process and its workers comes here: the save's own, when not relaxed.
extern "C" int fsync(int fd) {
    return relaxedDurability ? 0 : int(::syscall(SYS_fsync, fd));
}

namespace {

constexpr int kPictures = 10000;

double secondsOf(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double runOurs(const fs::path& work, const std::vector<std::string>& inputs, const char* outDir) {
    std::vector<std::string> args = {"glyphwell", "--convert"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--out-dir", (work / outDir).string()});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    int code = 0;
    double s = secondsOf([&] { code = runConvert(int(argv.size()), argv.data()); });
    if (code != 0 || std::distance(fs::directory_iterator(work / outDir), fs::directory_iterator()) != kPictures)
        std::fprintf(stderr, "glyphwell --convert did not write every icon (exit %d)\n", code);
    return s;
}

} // namespace

int main() {
    fs::path work = fs::temp_directory_path() / ("glyphwell-convert-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "in");
    fs::create_directories(work / "im");
    // 48 x 48 pictures of gradients, each its own.
    std::vector<std::string> inputs;
    for (int i = 0; i < kPictures; ++i) {
        QImage picture(48, 48, QImage::Format_RGB32);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                picture.setPixel(x, y, qRgb((x * 5 + i) & 0xFF, (y * 5 + i / 7) & 0xFF, (x * y + i / 3) & 0xFF));
        char name[32];
        std::snprintf(name, sizeof name, "in/%05d.png", i);
        picture.save(QString::fromStdString((work / name).string()), "PNG");
        inputs.push_back((work / name).string());
    }
    FillColorTable();
    QImage palette(16, 1, QImage::Format_RGB32);
    for (int i = 0; i < 16; ++i)
        palette.setPixel(i, 0, qRgb(int(ColorTable[i] & 0xFF), int((ColorTable[i] >> 8) & 0xFF), int((ColorTable[i] >> 16) & 0xFF)));
    palette.save(QString::fromStdString((work / "palette.png").string()), "PNG");

    // ImageMagick: one process for all the pictures, each written and dropped in turn.
    std::string script = (work / "im.args").string(); // 800 kB of arguments, within ARG_MAX
    {
        FILE* f = std::fopen(script.c_str(), "w");
        for (int i = 0; i < kPictures; ++i) // the last one is the command's own output
            std::fprintf(f, i + 1 < kPictures ? "in/%05d.png -resize 32x32! -dither None -remap palette.png -write im/%05d.ico +delete\n"
                                              : "in/%05d.png -resize 32x32! -dither None -remap palette.png im/%05d.ico\n",
                         i, i);
        std::fclose(f);
    }
    std::string command = "cd '" + work.string() + "' && convert $(cat im.args)";
    double magick = secondsOf([&] {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ImageMagick failed\n");
    });
    if (std::distance(fs::directory_iterator(work / "im"), fs::directory_iterator()) != kPictures)
        std::fprintf(stderr, "ImageMagick did not write every icon\n");

    double durable = runOurs(work, inputs, "durable");
    relaxedDurability = true;
    double relaxed = runOurs(work, inputs, "relaxed");
    relaxedDurability = false;

    std::printf("%d pictures of 48 x 48 to 32 x 32 icons of 16 colours\n", kPictures);
    std::printf("ImageMagick (one process):         %8.0f a second\n", kPictures / magick);
    std::printf("glyphwell --convert (durable):     %8.0f a second\n", kPictures / durable);
    reportGoal("glyphwell --convert (durable), times ImageMagick's rate", magick / durable, Goal::AtLeast, 2);
    std::printf("glyphwell --convert (fsync off):   %8.0f a second, %.2f times ImageMagick's rate\n", kPictures / relaxed,
                magick / relaxed);
    std::printf("durability costs %.0f%% of the relaxed rate\n", 100.0 * (1.0 - relaxed / durable));
    fs::remove_all(work);
    return 0;
}
