// 10,000 pictures (9,500 of 48 x 48, 500 of 256 x 256) to classic 16-colour icons, each tool on
// every core this process may use, in alternating rounds: glyphwell --convert (durable: every icon
// synced before it is named), ImageMagick as users run it in bulk (xargs -P CORES mogrify, one
// thread a process) and a Pillow process pool writing the same layout. Then the peak resident
// memory of the converter's processes on large pictures, beside ImageMagick's convert.
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "figures.h"

namespace fs = std::filesystem;

namespace {

// Six rounds: each tool goes first twice.
constexpr int kSmall = 9500, kLarge = 500, kRounds = 6;
constexpr double kGoal = 1.5;
constexpr std::uintmax_t kIconBytes = 766; // a 32 x 32 icon of 16 colours

struct Run {
    int exitCode = -1;
    double seconds = 0;
};

// `argv` started with `environment` added, standard output and error to /dev/null unless `quiet`
// is false (standard error to `errors` when named); its time and exit code.
Run run(std::vector<std::string> argv, const std::vector<std::string>& environment = {}, bool quiet = true,
        const std::string& errors = "/dev/null") {
    std::vector<char*> args, env;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> envStrings(environment);
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    for (std::string& e : envStrings)
        env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    Run r;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

// The peak resident memory of `argv`'s process and every process of its own it waited for, in
// KiB, by GNU time: a process started by this one would carry this one's peak in its count.
long peakKiB(const fs::path& work, std::vector<std::string> argv, int& exitCode, const std::string& errors = "/dev/null") {
    std::string figure = (work / "peak.txt").string();
    argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", figure});
    exitCode = run(argv, {"MAGICK_THREAD_LIMIT=1"}, true, errors).exitCode;
    std::ifstream in(figure); // "Command exited with non-zero status N" may come first
    long kib = -1;
    for (std::string line; std::getline(in, line);)
        kib = std::atol(line.c_str());
    return kib;
}

std::size_t filesIn(const fs::path& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A picture of its own for each `i`: gradients, a disc of partly transparent colour, a line.
QImage picture(int size, int i) {
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, qRgba((x * 255 / size + i) & 0xFF, (y * 255 / size + i / 7) & 0xFF,
                                       (x * y / size + i / 3) & 0xFF, 255));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(i % 255, 40, 200), 1));
    p.setBrush(QColor(255 - i % 255, 200, 30, 160));
    p.drawEllipse(QRectF(size * 0.2, size * 0.25, size * 0.55, size * 0.5));
    p.drawLine(0, size - 1 - i % size, size - 1, i % size);
    return image;
}

} // namespace

int main() {
    fs::path work = fs::temp_directory_path() / ("glyphwell-convert-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "in");
    std::vector<std::string> inputs;
    for (int i = 0; i < kSmall + kLarge; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.png", i);
        picture(i % 20 == 19 ? 256 : 48, i).save(QString::fromStdString((work / "in" / name).string()), "PNG");
        inputs.push_back((work / "in" / name).string());
    }
    {
        std::ofstream list(work / "inputs.txt");
        for (const std::string& in : inputs)
            list << in << '\n';
    }
    QImage palette(16, 1, QImage::Format_RGB32);
    const QRgb colours[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                              0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 16; ++i)
        palette.setPixel(i, 0, colours[i] | 0xFF000000u);
    palette.save(QString::fromStdString((work / "palette.png").string()), "PNG");

    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    const std::string cores = std::to_string(CPU_COUNT(&set));

    struct Tool {
        const char* name;
        std::vector<std::string> argv;
        std::vector<std::string> environment;
        std::vector<double> rates;
    };
    std::vector<Tool> tools = {
        {"glyphwell --convert (durable)", {GLYPHWELL_CONVERT, "--out-dir", (work / "out").string()}, {}, {}},
        {"ImageMagick, xargs -P mogrify",
         {"sh", "-c",
          "cd '" + (work / "in").string() + "' && ls | xargs -P " + cores + " -n 64 /usr/bin/mogrify -path '" +
              (work / "out").string() + "' -format ico -background white -alpha remove -resize '32x32!' -dither None -remap '" +
              (work / "palette.png").string() + "'"},
         {"MAGICK_THREAD_LIMIT=1"},
         {}},
        {"Pillow process pool",
         {"/usr/bin/python3", PILLOW_PEER, "icons", (work / "out").string(), (work / "inputs.txt").string()},
         {},
         {}},
    };
    tools[0].argv.insert(tools[0].argv.end(), inputs.begin(), inputs.end());

    const std::size_t total = inputs.size();
    // Round -1 is not counted: the first run after the pictures were made pays for their writing.
    for (int round = -1; round < kRounds; ++round)
        for (std::size_t k = 0; k < tools.size(); ++k) {
            Tool& tool = tools[(k + std::size_t(round + 1)) % tools.size()]; // each goes first as often
            fs::remove_all(work / "out");
            fs::create_directories(work / "out");
            ::sync(); // the previous tool's files do not weigh on this one's syncs
            Run r = run(tool.argv, tool.environment);
            std::size_t written = filesIn(work / "out");
            // A run that did not write every icon did not do the job: it has no rate.
            const bool whole = r.exitCode == 0 && written == total;
            if (!whole)
                std::fprintf(stderr, "%s: exit %d, %zu of %zu icons\n", tool.name, r.exitCode, written, total);
            if (round >= 0)
                tool.rates.push_back(whole ? double(total) / r.seconds : 0.0);
        }

    std::printf("%zu pictures (%d of 48 x 48, %d of 256 x 256) to 32 x 32 icons of 16 colours, on %s cores, "
                "%d alternating rounds after one not counted (the machine is shared: medians)\n",
                total, kSmall, kLarge, cores.c_str(), kRounds);
    for (const Tool& tool : tools) {
        std::printf("  %-32s %8.0f a second (rounds:", tool.name, medianOf(tool.rates));
        for (double rate : tool.rates)
            std::printf(" %.0f", rate);
        std::printf(")\n");
    }
    // Against the faster peer, round by round: the machine's speed drifts over a minute, and a
    // round's tools run within seconds of each other.
    const Tool& peer = medianOf(tools[1].rates) > medianOf(tools[2].rates) ? tools[1] : tools[2];
    std::vector<double> ratios;
    std::printf("  times %s's rate, each round:", peer.name);
    for (int round = 0; round < kRounds; ++round) {
        const double theirs = peer.rates[std::size_t(round)];
        ratios.push_back(theirs > 0 ? tools[0].rates[std::size_t(round)] / theirs : 0.0);
        std::printf(" %.2f", ratios.back());
    }
    std::printf("\n");
    reportGoal("glyphwell --convert (durable), times the faster peer's rate", medianOf(ratios), Goal::AtLeast, kGoal);

    // Large pictures, one converter (one worker) a picture: the largest process it had.
    fs::create_directories(work / "large");
    auto large = [&](const char* name, int w, int h, QImage::Format format) {
        QImage image(w, h, format);
        QPainter p(&image);
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, QColor(20, 90, 200));
        g.setColorAt(1, QColor(250, 200, 20));
        p.fillRect(image.rect(), g);
        p.end();
        std::string path = (work / "large" / name).string();
        image.save(QString::fromStdString(path), "PNG", 90);
        return path;
    };
    std::vector<std::string> largeSet = {
        large("uhd.png", 3840, 2160, QImage::Format_RGB32),
        large("square-2896.png", 2896, 2896, QImage::Format_ARGB32),
        large("grey-4096.png", 4096, 4096, QImage::Format_Grayscale8),
        large("grey-16384.png", 16384, 16384, QImage::Format_Grayscale8),
    };
    for (const char* photo : {"/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg",
                              "/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg",
                              "/usr/share/backgrounds/mate/nature/Aqua.jpg"})
        if (fs::exists(photo))
            largeSet.push_back(photo);
    std::printf("Peak resident memory on large pictures, one converter with one worker a picture:\n");
    long worst = 0;
    std::size_t handled = 0; // converted whole, or refused as too large: a run that did neither has no figure
    const fs::path icon = work / "large.ico", said = work / "large.txt";
    for (const std::string& path : largeSet) {
        int oursExit = 0, magickExit = 0;
        fs::remove(icon);
        long ourPeak = peakKiB(work, {GLYPHWELL_CONVERT, "-j", "1", path, "-o", icon.string()}, oursExit, said.string());
        std::ifstream words(said);
        const std::string text((std::istreambuf_iterator<char>(words)), std::istreambuf_iterator<char>());
        std::error_code ec;
        if ((oursExit == 0 && fs::file_size(icon, ec) == kIconBytes) ||
            (oursExit == 1 && text.find("too large to convert") != std::string::npos))
            ++handled;
        else
            std::printf("  %s: glyphwell neither converted it nor refused it as too large (exit %d)\n",
                        fs::path(path).filename().c_str(), oursExit);
        long magick = peakKiB(work, {"/usr/bin/convert", path, "-background", "white", "-alpha", "remove", "-resize",
                                     "32x32!", "-remap", (work / "palette.png").string(), (work / "large-im.ico").string()},
                              magickExit);
        worst = std::max(worst, ourPeak);
        std::printf("  %-28s glyphwell %6.1f MiB (exit %d), ImageMagick %7.1f MiB (exit %d): %.2f of its memory\n",
                    fs::path(path).filename().c_str(), ourPeak / 1024.0, oursExit, magick / 1024.0, magickExit,
                    double(ourPeak) / double(std::max(1L, magick)));
    }
    reportGoal("glyphwell --convert, largest process on large pictures, MiB", worst / 1024.0, Goal::AtMost, 64);
    reportGoal("glyphwell --convert, large pictures converted or refused as too large", double(handled), Goal::AtLeast,
               double(largeSet.size()));
    fs::remove_all(work);
    return 0;
}
