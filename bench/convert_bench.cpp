// Pictures from Debian's packages (the icon themes' PNGs and SVGs, JPEG and PNG backgrounds) to
// classic 16-colour icons, each tool on every core this process may use, in alternating rounds of
// at least 3 s: glyphwell --convert (durable: every icon synced before it is named), ImageMagick at
// its fastest in bulk (xargs -P CORES mogrify, one thread a process, -scale: a box average) and a
// Pillow process pool (Image.BOX). Each peer converts the kinds of picture it reads as glyphwell
// does, and glyphwell is timed on the same set. Then the peak resident memory of the converter on
// large pictures, beside both peers.
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "figures.h"

namespace fs = std::filesystem;

namespace {

// Four rounds, each tool's run in a round at least kRoundSeconds (on as many copies of its pictures
// as that takes): a shorter run is mostly start-up and the machine's moods, and its ratio swings.
constexpr int kRounds = 4;
constexpr double kRoundSeconds = 3;
constexpr double kGoal = 1.5, kMemoryGoalMiB = 64;
// Backgrounds up to 4K are timed; the larger are the memory figures' (the converter's bound).
constexpr qint64 kTimedPixels = 3840 * 2160;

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

// What the shell line `command` prints.
std::string outputOf(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// The peak resident memory of `argv`'s process and every process of its own it waited for, in
// KiB, by GNU time: a process started by this one would carry this one's peak in its count.
long peakKiB(std::vector<std::string> argv, int& exitCode, const std::string& errors = "/dev/null") {
    const std::string figure = "peak.txt";
    argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", figure});
    exitCode = run(argv, {"MAGICK_THREAD_LIMIT=1"}, true, errors).exitCode;
    std::ifstream in(figure); // "Command exited with non-zero status N" may come first
    long kib = -1;
    for (std::string line; std::getline(in, line);)
        kib = std::atol(line.c_str());
    return kib;
}

// The 32 x 32 image of an icon file as Qt's own ICO reader sees it; a null image where the file is
// missing or holds no icon of that size.
QImage iconAt(const fs::path& path) {
    QImageReader reader(QString::fromStdString(path.string()), "ico");
    QImage image = reader.read();
    return image.size() == QSize(32, 32) ? image : QImage();
}

std::string joined(const std::vector<std::string>& words, std::size_t from = 0) {
    std::string line;
    for (std::size_t i = from; i < words.size(); ++i)
        line += (line.empty() ? "" : " ") + words[i];
    return line;
}

// A kind of picture and where it comes from.
struct Kind {
    std::string name;
    std::vector<std::string> sources;
    bool svg = false;
};

// Every `step`th regular file below `roots` (not a link: themes link one file under many names)
// with one of `extensions`, in name order, of at most kTimedPixels where `bounded`.
std::vector<std::string> picturesBelow(const std::vector<std::string>& roots, const std::vector<std::string>& extensions,
                                       std::size_t step, bool bounded) {
    std::vector<std::string> found;
    for (const std::string& root : roots) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file() && !it->is_symlink() &&
                std::find(extensions.begin(), extensions.end(), it->path().extension()) != extensions.end())
                found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < found.size(); i += step) {
        const QSize size = QImageReader(QString::fromStdString(found[i])).size();
        if (!bounded || qint64(size.width()) * size.height() <= kTimedPixels)
            kept.push_back(found[i]);
    }
    return kept;
}

// A tool that makes icons of a list of pictures in `out`, with the rule by which it is given a kind.
struct Tool {
    std::string name;
    std::function<std::vector<std::string>(const std::string& list, std::size_t count, const std::string& out)> command;
    std::vector<std::string> environment;
    std::function<bool(const Kind&)> reads;
    std::string rule, way;
};

// The pictures of the kinds some tools read (a copy of each, named "in/0-NNNNN.EXT").
struct Set {
    std::vector<std::size_t> kinds;
    std::vector<std::string> pictures, stems;
};

// One tool on one set, round after round, on as many copies of the set as make its run last
// kRoundSeconds: a rate a picture is the same figure whatever the copies, each copy the same mix.
struct Timed {
    const Tool* tool = nullptr;
    std::size_t set = 0;
    std::string out, list;
    int copies = 1;
    int grownFrom = 0; // the copies, and the seconds of a run on them, before it last grew
    double grownFromSeconds = 0;
    std::vector<double> rates, seconds;

    std::size_t count(const std::vector<Set>& sets) const { return sets[set].pictures.size() * std::size_t(copies); }
    // Enough more copies that a run, `took` now, lasts kRoundSeconds and a margin: a run is its
    // start and then a cost a copy, which two sizes tell apart (but not below half the mean cost a
    // copy, since two timings on a busy machine can be nearly alike by chance).
    void grow(double took) {
        const double perCopy = std::max(took / copies / 2, grownFrom > 0 && copies > grownFrom && took > grownFromSeconds
                                                                ? (took - grownFromSeconds) / (copies - grownFrom)
                                                                : took / copies);
        grownFrom = copies;
        grownFromSeconds = took;
        // At most eight times as many: a run short by chance is not given a minute's work.
        copies += std::clamp(int(std::ceil((kRoundSeconds * 1.5 - took) / perCopy)), 1, copies * 7);
    }
};

// Runs `timed` once on its set: its seconds where it made a valid icon of every picture (the
// first copy's read by Qt's ICO reader, the others as large as those), else a line naming what
// went wrong and NaN. Only the first copy's icons are kept, to be compared: the rest go before
// they are written back, so that they do not weigh on the converter's syncs in the next run.
double timeOnce(const Timed& timed, const std::vector<Set>& sets) {
    const Set& set = sets[timed.set];
    fs::remove_all(timed.out);
    fs::create_directories(timed.out);
    const Run r = run(timed.tool->command(timed.list, timed.count(sets), timed.out), timed.tool->environment);
    std::size_t made = 0;
    std::string firstMissing;
    std::vector<std::uintmax_t> sizes;
    for (int copy = 0; copy < timed.copies; ++copy)
        for (std::size_t i = 0; i < set.stems.size(); ++i) {
            const fs::path icon = fs::path(timed.out) / (std::to_string(copy) + set.stems[i] + ".ico");
            std::error_code ec;
            if (copy == 0)
                sizes.push_back(iconAt(icon).isNull() ? 0 : fs::file_size(icon, ec));
            if (sizes[i] > 0 && fs::file_size(icon, ec) == sizes[i])
                ++made;
            else if (firstMissing.empty())
                firstMissing = icon.filename().string();
            if (copy > 0)
                fs::remove(icon, ec);
        }
    if (r.exitCode != 0 || made != timed.count(sets)) {
        std::printf("FAILED: %s: exit %d, %zu valid icons of %zu pictures%s%s\n", timed.tool->name.c_str(), r.exitCode,
                    made, timed.count(sets), firstMissing.empty() ? "" : ", none for ", firstMissing.c_str());
        return std::nan("");
    }
    return r.seconds;
}

// Of the pixels of `theirs`' icons, the share of the same colour as in `ours`, over the first copy.
double sameColours(const Set& set, const std::string& ours, const std::string& theirs) {
    std::size_t same = 0, all = 0;
    for (const std::string& stem : set.stems) {
        const QImage a = iconAt(fs::path(ours) / ("0" + stem + ".ico")), b = iconAt(fs::path(theirs) / ("0" + stem + ".ico"));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x, ++all)
                same += (a.pixel(x, y) & 0xFFFFFF) == (b.pixel(x, y) & 0xFFFFFF);
    }
    return double(same) / double(std::max<std::size_t>(1, all));
}

// A picture of its own for the memory figures: a gradient of `format`.
std::string largePicture(const char* name, int w, int h, QImage::Format format) {
    QImage image(w, h, format);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(20, 90, 200));
    g.setColorAt(1, QColor(250, 200, 20));
    p.fillRect(image.rect(), g);
    p.end();
    const std::string path = (fs::path("large") / name).string();
    image.save(QString::fromStdString(path), "PNG", 90);
    return path;
}

} // namespace

int main() {
    const auto began = std::chrono::steady_clock::now();
    // libpng's word on a background's colour profile, read here only for the picture's size.
    QLoggingCategory::setFilterRules("qt.gui.imageio=false");
    const fs::path work = fs::temp_directory_path() / ("glyphwell-convert-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "in");
    fs::create_directories(work / "large");
    // Every tool runs here on short relative names: thousands of them fit any command line.
    fs::current_path(work);
    bool failed = false;
    auto leave = [&](int code) {
        fs::current_path(work.parent_path());
        fs::remove_all(work);
        std::printf("convert_bench ran %.0f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        return code;
    };

    std::vector<Kind> kinds = {
        {"PNG icons of oxygen-icon-theme, 8 to 256 px, every 3rd",
         picturesBelow({"/usr/share/icons/oxygen"}, {".png"}, 3, false)},
        {"SVG icons of papirus-icon-theme, every 40th", picturesBelow({"/usr/share/icons/Papirus"}, {".svg"}, 40, false),
         true},
        {"PNG backgrounds of desktop-base and mate-backgrounds",
         picturesBelow({"/usr/share/desktop-base", "/usr/share/backgrounds"}, {".png"}, 1, true)},
        {"JPEG backgrounds of desktop-base and mate-backgrounds",
         picturesBelow({"/usr/share/desktop-base", "/usr/share/backgrounds"}, {".jpg", ".jpeg"}, 1, true)},
    };
    for (const Kind& kind : kinds)
        if (kind.sources.empty()) {
            std::printf("FAILED: no %s on this machine (scripts/setup.sh installs them)\n", kind.name.c_str());
            return leave(1);
        }

    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    const std::size_t cores = std::size_t(CPU_COUNT(&cpus));
    QImage palette(16, 1, QImage::Format_RGB32);
    const QRgb colours[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                              0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 16; ++i)
        palette.setPixel(i, 0, colours[i] | 0xFF000000u);
    palette.save("palette.png", "PNG");

    // ImageMagick 7 is one command; 6 has mogrify of its own.
    const bool seven = fs::exists("/usr/bin/magick");
    const std::vector<std::string> mogrify =
        seven ? std::vector<std::string>{"/usr/bin/magick", "mogrify"} : std::vector<std::string>{"/usr/bin/mogrify"};
    std::string magickSvg; // its SVG reader, as it names it
    {
        const std::string formats = outputOf(seven ? "/usr/bin/magick -list format" : "/usr/bin/convert -list format");
        for (std::size_t at = 0, end; at < formats.size(); at = end + 1) {
            end = std::min(formats.find('\n', at), formats.size());
            const std::string line = formats.substr(at, end - at);
            if (line.find("      SVG ") == 0 || line.find("     SVG* ") == 0)
                magickSvg = line.substr(line.find_first_not_of(' '));
        }
    }
    const bool pillowSvg =
        outputOf("/usr/bin/python3 -c \"from PIL import Image; print('.svg' in Image.registered_extensions())\"") == "True\n";
    const std::string pillowWay = outputOf("/usr/bin/python3 '" PILLOW_PEER "' way");

    const std::vector<Tool> tools = {
        {"glyphwell --convert (durable)",
         [](const std::string& list, std::size_t, const std::string& out) {
             // As many pictures a start as a command line takes (some 60,000 of these names), one
             // start after the other.
             return std::vector<std::string>{"xargs", "-a", list, "-d", "\\n", "-s", "1000000",
                                             GLYPHWELL_CONVERT, "--out-dir", out};
         },
         {},
         [](const Kind&) { return true; },
         "",
         ""},
        {"ImageMagick",
         [&](const std::string& list, std::size_t count, const std::string& out) {
             // Batches of a quarter of a process's share: few starts, and no process left with the
             // last large pictures while the others are done.
             const std::size_t batch = std::clamp<std::size_t>(count / (cores * 4), 1, 64);
             std::vector<std::string> argv = {"xargs", "-a", list, "-d", "\\n", "-P", std::to_string(cores), "-n",
                                              std::to_string(batch)};
             argv.insert(argv.end(), mogrify.begin(), mogrify.end());
             // A JPEG decoded scaled (by its DCT, as the converter and Pillow do), a box average.
             argv.insert(argv.end(), {"-define", "jpeg:size=32x32", "-background", "white", "-alpha", "remove", "-scale",
                                      "32x32!", "-dither", "None", "-remap", "palette.png", "-format", "ico", "-path", out});
             return argv;
         },
         {"MAGICK_THREAD_LIMIT=1"},
         [&](const Kind& kind) { return !kind.svg || magickSvg.find("RSVG") != std::string::npos; },
         "SVG only where its SVG reader is librsvg, as glyphwell's is; here: " +
             (magickSvg.empty() ? std::string("it reads no SVG") : "\"" + magickSvg + "\""),
         ""},
        {"Pillow",
         [](const std::string& list, std::size_t, const std::string& out) {
             return std::vector<std::string>{"/usr/bin/python3", PILLOW_PEER, "icons", out, list};
         },
         {},
         [&](const Kind& kind) { return !kind.svg || pillowSvg; },
         std::string("SVG only where Pillow reads it; here ") +
             (pillowSvg ? "it does" : "it does not (Image.registered_extensions() has no .svg)"),
         pillowWay.substr(0, pillowWay.find('\n'))},
    };

    // The pictures under names of their own (themes name theirs alike), the kinds mixed so that
    // a batch of any tool holds some of each.
    std::vector<std::pair<std::size_t, std::string>> pictures;
    for (std::size_t k = 0; k < kinds.size(); ++k)
        for (const std::string& source : kinds[k].sources)
            pictures.emplace_back(k, source);
    std::shuffle(pictures.begin(), pictures.end(), std::mt19937(29));

    // A set for each different choice of kinds the peers make; what no peer reads, glyphwell alone.
    std::vector<Set> sets;
    auto setOf = [&](const std::vector<std::size_t>& chosen) {
        for (std::size_t s = 0; s < sets.size(); ++s)
            if (sets[s].kinds == chosen)
                return s;
        Set set;
        set.kinds = chosen;
        for (std::size_t i = 0; i < pictures.size(); ++i)
            if (std::count(chosen.begin(), chosen.end(), pictures[i].first)) {
                char stem[16];
                std::snprintf(stem, sizeof stem, "-%05zu", i);
                set.stems.push_back(stem);
                set.pictures.push_back("in/0" + set.stems.back() + fs::path(pictures[i].second).extension().string());
            }
        sets.push_back(set);
        return sets.size() - 1;
    };
    std::vector<Timed> timed;
    auto time = [&](const Tool& tool, std::size_t set) {
        Timed t;
        t.tool = &tool;
        t.set = set;
        t.out = "out-" + std::to_string(timed.size());
        t.list = "list-" + std::to_string(timed.size()) + ".txt";
        timed.push_back(t);
    };
    std::vector<bool> peerRead(kinds.size(), false);
    for (std::size_t t = 1; t < tools.size(); ++t) {
        std::vector<std::size_t> chosen;
        for (std::size_t k = 0; k < kinds.size(); ++k)
            if (tools[t].reads(kinds[k])) {
                chosen.push_back(k);
                peerRead[k] = true;
            }
        const std::size_t set = setOf(chosen);
        if (std::none_of(timed.begin(), timed.end(), [&](const Timed& t0) { return t0.tool == &tools[0] && t0.set == set; }))
            time(tools[0], set);
        time(tools[t], set);
    }
    std::vector<std::size_t> alone;
    for (std::size_t k = 0; k < kinds.size(); ++k)
        if (!peerRead[k])
            alone.push_back(k);
    const std::size_t timedWithPeers = timed.size();
    if (!alone.empty())
        time(tools[0], setOf(alone));

    for (std::size_t i = 0; i < pictures.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "in/0-%05zu", i);
        fs::copy_file(pictures[i].second, name + fs::path(pictures[i].second).extension().string());
    }
    // Copies beyond the first are links: every round finds every picture in the page cache.
    auto writeList = [&](const Timed& t) {
        std::ofstream list(t.list);
        for (int copy = 0; copy < t.copies; ++copy)
            for (const std::string& picture : sets[t.set].pictures) {
                std::string name = picture;
                name.replace(3, 1, std::to_string(copy));
                if (copy > 0 && !fs::exists(name))
                    fs::create_hard_link(picture, name);
                list << name << '\n';
            }
    };
    for (const Timed& t : timed)
        writeList(t);

    std::printf("Pictures from Debian's packages to 32 x 32 icons of 16 colours, on %zu cores:\n", cores);
    for (const Kind& kind : kinds)
        std::printf("  %5zu %s\n", kind.sources.size(), kind.name.c_str());
    std::printf("Each peer converts the kinds it reads as glyphwell does, and glyphwell is timed on the same set:\n");
    for (std::size_t t = 1; t < tools.size(); ++t)
        std::printf("  %s: %s\n", tools[t].name.c_str(), tools[t].rule.c_str());
    for (std::size_t k : alone)
        std::printf("  %s: no peer reads them here; glyphwell is timed on them alone\n", kinds[k].name.c_str());

    // Times the `runs` of `timed` from `from` one after the other, the `first`th first: where each
    // made every icon and lasted kRoundSeconds, records their rates and says so; where one lasted
    // less, gives it as many more copies as it needs and records nothing.
    auto round = [&](std::size_t from, std::size_t runs, std::size_t first) {
        std::vector<double> seconds(timed.size(), 0);
        for (std::size_t k = 0; k < runs && !failed; ++k) {
            const std::size_t i = from + (k + first) % runs;
            seconds[i] = timeOnce(timed[i], sets);
            failed = std::isnan(seconds[i]);
        }
        if (failed)
            return false;
        bool whole = true;
        for (std::size_t i = from; i < from + runs; ++i)
            if (seconds[i] < kRoundSeconds) {
                timed[i].grow(seconds[i]);
                writeList(timed[i]);
                whole = false;
            }
        for (std::size_t i = from; i < from + runs && whole; ++i) {
            timed[i].rates.push_back(double(timed[i].count(sets)) / seconds[i]);
            timed[i].seconds.push_back(seconds[i]);
        }
        return whole;
    };
    // First runs of each alone, not counted: the first pays for the libraries' loading, and each
    // is on more copies until a run lasts kRoundSeconds.
    for (std::size_t i = 0; i < timed.size(); ++i)
        for (int tries = 1; !failed && !round(i, 1, 0) && tries < kRounds + 4;)
            ++tries;
    for (Timed& t : timed)
        t.rates.clear(), t.seconds.clear();

    std::printf("The ways:\n");
    for (const Timed& t : timed)
        if (t.tool != &tools[0] || t.set == 0) {
            std::vector<std::string> argv = t.tool->command(t.list, t.count(sets), "OUT");
            std::replace(argv.begin(), argv.end(), std::string("\\n"), std::string("'\\n'"));
            std::printf("  %s: %s\n", t.tool->name.c_str(),
                        !t.tool->way.empty() ? t.tool->way.c_str() : joined(argv).c_str());
        }
    // A round too short to count is run again on more copies, a few times at the most: on a
    // shared machine, whose load comes and goes, fewer rounds may count.
    int counted = 0;
    for (int tries = 0; counted < kRounds && tries < kRounds + 4 && !failed; ++tries)
        counted += round(0, timedWithPeers, std::size_t(counted)); // each goes first as often
    for (int tries = 0; timedWithPeers < timed.size() && timed.back().rates.empty() && tries < kRounds + 4 && !failed; ++tries)
        round(timedWithPeers, 1, 0);
    for (const Timed& t : timed)
        if (!failed && t.rates.empty()) {
            std::printf("FAILED: %s: no run of %g s in %d tries\n", t.tool->name.c_str(), kRoundSeconds, kRounds + 4);
            failed = true;
        }

    if (!failed) {
        std::printf("%d alternating rounds after one not counted (the machine is shared: medians):\n", counted);
        double shortestRun = std::numeric_limits<double>::infinity();
        for (const Timed& t : timed) {
            std::printf("  %-30s %6.0f a second on %zu pictures (%d x %zu%s) (rounds:", t.tool->name.c_str(),
                        medianOf(t.rates), t.count(sets), t.copies, sets[t.set].pictures.size(),
                        &t == &timed.back() && timedWithPeers < timed.size() ? ", no peer: one run" : "");
            for (double rate : t.rates)
                std::printf(" %.0f", rate);
            std::printf(")\n");
            shortestRun = std::min(shortestRun, *std::min_element(t.seconds.begin(), t.seconds.end()));
        }
        std::printf("  the shortest run: %.1f s\n", shortestRun);
        // Against each peer round by round, on the peer's set: the machine's speed drifts over a
        // minute, and a round's tools run within seconds of each other.
        double against = std::numeric_limits<double>::infinity();
        std::string faster;
        for (std::size_t p = 0; p < timedWithPeers; ++p) {
            if (timed[p].tool == &tools[0])
                continue;
            const Timed& ours = *std::find_if(timed.begin(), timed.end(), [&](const Timed& t) {
                return t.tool == &tools[0] && t.set == timed[p].set;
            });
            std::vector<double> ratios;
            std::printf("  times %s's rate, each round:", timed[p].tool->name.c_str());
            for (std::size_t r = 0; r < ours.rates.size(); ++r) {
                ratios.push_back(ours.rates[r] / timed[p].rates[r]);
                std::printf(" %.2f", ratios.back());
            }
            std::printf("; its pixels of the same colour as glyphwell's: %.1f%%\n",
                        100 * sameColours(sets[timed[p].set], ours.out, timed[p].out));
            const double median = medianOf(ratios);
            if (!std::isfinite(median) || median <= 0) {
                std::printf("FAILED: no ratio against %s (%g)\n", timed[p].tool->name.c_str(), median);
                failed = true;
            } else if (median < against) {
                against = median;
                faster = timed[p].tool->name;
            }
        }
        if (!failed)
            reportGoal(("glyphwell --convert (durable), times the faster peer's rate (" + faster + ")").c_str(), against,
                       Goal::AtLeast, kGoal);
    }

    // Large pictures, one converter (one worker) a picture: the largest process it had. A picture
    // counts only where glyphwell converted it; one it leaves that a peer converts is a miss.
    std::vector<std::string> largeSet = {
        largePicture("uhd.png", 3840, 2160, QImage::Format_RGB32),
        largePicture("square-2896.png", 2896, 2896, QImage::Format_ARGB32),
        largePicture("grey-4096.png", 4096, 4096, QImage::Format_Grayscale8),
        largePicture("grey-16384.png", 16384, 16384, QImage::Format_Grayscale8),
    };
    for (const char* photo : {"/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg",
                              "/usr/share/backgrounds/mate/abstract/Elephants_3840x2160.jpg",
                              "/usr/share/backgrounds/mate/nature/Aqua.jpg", "/usr/share/backgrounds/mate/abstract/Gulp.png",
                              "/usr/share/backgrounds/mate/desktop/Stripes.png"}) {
        if (!fs::exists(photo)) {
            std::printf("FAILED: %s is missing (mate-backgrounds, which scripts/setup.sh installs)\n", photo);
            return leave(1);
        }
        largeSet.push_back(photo);
    }
    std::printf("Peak resident memory on large pictures, one converter with one worker a picture:\n");
    long worst = 0;
    std::size_t converted = 0, peersConvert = 0;
    std::string missed; // the pictures a peer converts and glyphwell did not
    for (const std::string& path : largeSet) {
        const std::string name = fs::path(path).filename().string(), stem = fs::path(path).stem().string();
        std::ofstream("large.txt") << path << '\n';
        int oursExit = 0, magickExit = 0, pillowExit = 0;
        fs::remove("large.ico");
        const long ours = peakKiB({GLYPHWELL_CONVERT, "-j", "1", path, "-o", "large.ico"}, oursExit, "large-said.txt");
        const bool oursConverted = oursExit == 0 && !iconAt("large.ico").isNull();
        fs::remove_all("large-out");
        fs::create_directories("large-out");
        const long magick = peakKiB(tools[1].command("large.txt", 1, "large-out"), magickExit);
        const bool magickConverted = magickExit == 0 && !iconAt("large-out/" + stem + ".ico").isNull();
        fs::remove_all("large-out");
        fs::create_directories("large-out");
        const long pillow = peakKiB(tools[2].command("large.txt", 1, "large-out"), pillowExit);
        const bool pillowConverted = pillowExit == 0 && !iconAt("large-out/" + stem + ".ico").isNull();
        if (oursConverted)
            worst = std::max(worst, ours);
        if (magickConverted || pillowConverted) {
            ++peersConvert;
            converted += oursConverted;
            if (!oursConverted)
                missed += (missed.empty() ? "" : ", ") + name;
        }
        std::ifstream words("large-said.txt");
        std::string said; // "glyphwell: PATH: why"
        std::getline(words, said);
        if (const std::size_t at = said.find(path + ": "); at != std::string::npos)
            said.erase(0, at + path.size() + 2);
        std::printf("  %-28s glyphwell %6.1f MiB (%s), ImageMagick %6.1f MiB (%s), Pillow %6.1f MiB (%s)\n", name.c_str(),
                    ours / 1024.0, oursConverted ? "converted" : ("not converted: " + said).c_str(), magick / 1024.0,
                    magickConverted ? "converted" : "not converted", pillow / 1024.0,
                    pillowConverted ? "converted" : "not converted");
    }
    const std::string unconverted = missed.empty() ? "" : " (not converted, though a peer converts it: " + missed + ")";
    reportGoal(("glyphwell --convert, largest process on large pictures, MiB" + unconverted).c_str(),
               missed.empty() && converted > 0 ? worst / 1024.0 : std::nan(""), Goal::AtMost, kMemoryGoalMiB);
    reportGoal(("glyphwell --convert, large pictures converted of the " + std::to_string(peersConvert) +
                " ImageMagick or Pillow converts" + unconverted)
                   .c_str(),
               double(converted), Goal::AtLeast, double(peersConvert));
    return leave(failed ? 1 : 0);
}
