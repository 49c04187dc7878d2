// The command line of the converter: options, one output per input, workers on all cores and
// what the user is told. Each worker is a process of its own, so that no state of the program (the
// DOS layer's open files and drives, the icon workspace) is shared between conversions.
#include "convert_command.h"

#include "color_table.h"
#include "icon_conversion.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kUsageError = 2;

const char kUsage[] = "Usage: glyphwell --convert [OPTIONS] INPUT... (-o OUTPUT.ico | --out-dir DIR)\n";
const char kHelp[] =
    "Converts pictures to classic Windows 3.0 icons, without a window.\n"
    "\n"
    "  -o OUTPUT.ico      the icon of the one INPUT\n"
    "  --out-dir DIR      one icon a picture, named after it with .ico (DIR is made if needed)\n"
    "  --colors N         16 (default), 8 or 2\n"
    "  --size WxH         32x32 (default), or 32x16 with --colors 2\n"
    "  --dither           spread each pixel's colour error to its neighbours (Floyd-Steinberg)\n"
    "                     instead of taking the nearest colour\n"
    "  --mask             pixels under 50% opacity become transparent (AND mask); without it the\n"
    "                     mask is zero and transparency shows white\n"
    "  --fit              keep the picture's proportions, centred on white, instead of stretching\n"
    "  --help             show this and stop\n"
    "\n"
    "Inputs: PNG, BMP, GIF, JPEG, XPM, PPM, ICO, CUR and any other picture Qt reads; SVG.\n"
    "Inputs are converted in parallel on all cores. An input that cannot be read is named on\n"
    "standard error and skipped; an output that would replace an input is refused. Each icon is\n"
    "written completely or not at all.\n"
    "Exit status: 0 all converted, 1 some input failed, 2 usage error.\n";

struct Options {
    IconKind kind;
    std::string output, outDir;
    std::vector<std::string> inputs;
    bool help = false;
};

struct UsageError {
    std::string message;
};

bool takeValue(const std::string& arg, const char* name, int& i, int argc, char** argv, std::string& value) {
    std::size_t n = std::strlen(name);
    if (arg == name) {
        if (i + 1 >= argc)
            throw UsageError{std::string(name) + " needs a value"};
        value = argv[++i];
        return true;
    }
    if (arg.size() > n + 1 && arg.compare(0, n, name) == 0 && arg[n] == '=') {
        value = arg.substr(n + 1);
        return true;
    }
    return false;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    int first = argc > 1 && std::strcmp(argv[1], "--convert") == 0 ? 2 : 1;
    bool optionsEnded = false;
    std::string value, size = "32x32";
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            o.inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--dither") {
            o.kind.dither = true;
        } else if (arg == "--mask") {
            o.kind.mask = true;
        } else if (arg == "--fit") {
            o.kind.fit = true;
        } else if (takeValue(arg, "-o", i, argc, argv, value) || takeValue(arg, "--output", i, argc, argv, value)) {
            if (!o.output.empty())
                throw UsageError{"-o is given twice"};
            o.output = value;
        } else if (takeValue(arg, "--out-dir", i, argc, argv, value)) {
            o.outDir = value;
        } else if (takeValue(arg, "--colors", i, argc, argv, value)) {
            if (value != "16" && value != "8" && value != "2")
                throw UsageError{"--colors takes 16, 8 or 2, not \"" + value + "\""};
            o.kind.colors = std::stoi(value);
        } else if (takeValue(arg, "--size", i, argc, argv, value)) {
            size = value;
        } else {
            throw UsageError{"unknown option " + arg};
        }
    }
    if (o.help)
        return o;
    if (size != "32x32" && size != "32x16")
        throw UsageError{"--size takes 32x32 or 32x16, not \"" + size + "\""};
    o.kind.height = size == "32x16" ? 16 : 32;
    if (o.kind.height == 16 && o.kind.colors != 2)
        throw UsageError{"--size 32x16 icons have 2 colours: add --colors 2"};
    if (o.inputs.empty())
        throw UsageError{"no input picture"};
    if (o.output.empty() == o.outDir.empty())
        throw UsageError{"give either -o OUTPUT.ico or --out-dir DIR"};
    if (!o.output.empty() && o.inputs.size() > 1)
        throw UsageError{"-o names one icon, but there are " + std::to_string(o.inputs.size()) +
                         " inputs: use --out-dir"};
    return o;
}

// The file a path names once links are followed, for telling whether two paths are one file.
struct FileIdentity {
    fs::path canonical;
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
};

FileIdentity identityOf(const fs::path& p) {
    FileIdentity id;
    std::error_code ec;
    id.canonical = fs::weakly_canonical(fs::absolute(p), ec);
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.canonical == b.canonical || (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

struct Job {
    std::string input;
    std::string output; // as the user will read it
    std::string refused; // why it is not converted at all, when not empty
};

std::vector<Job> planJobs(const Options& o) {
    std::vector<FileIdentity> inputs;
    for (const std::string& in : o.inputs)
        inputs.push_back(identityOf(in));
    std::vector<Job> jobs;
    std::map<fs::path, std::string> outputs; // the actual target of each output, and its input
    for (std::size_t i = 0; i < o.inputs.size(); ++i) {
        Job job;
        job.input = o.inputs[i];
        fs::path out = o.output.empty() ? fs::path(o.outDir) / fs::path(job.input).filename().replace_extension(".ico")
                                        : fs::path(o.output);
        job.output = out.string();
        FileIdentity written = identityOf(out);
        for (const FileIdentity& input : inputs)
            if (sameFile(written, input))
                job.refused = "its icon " + job.output + " would replace an input; refused";
        auto [at, fresh] = outputs.emplace(written.canonical, job.input);
        if (job.refused.empty() && !fresh)
            job.refused = "its icon " + job.output + " is the icon of " + at->second + " already; refused";
        jobs.push_back(job);
    }
    return jobs;
}

// Empty when converted, else why not.
std::string convertJob(const Job& job, const IconKind& kind, IconWorkspace& ws) {
    if (!job.refused.empty())
        return job.refused;
    PictureRead read = readPicture(job.input, 32, kind.height, kind.fit);
    if (!read.ok)
        return read.error;
    if (!convertPicture(read.picture, kind, ws, job.output))
        return "cannot write " + job.output + " (" + std::strerror(errno) + "); any file there is left as it was";
    return {};
}

// Counts, errors and the progress line, which only a terminal gets.
class Report {
public:
    explicit Report(std::size_t total) : total_(total), terminal_(::isatty(STDERR_FILENO) == 1) {}

    void done(const Job& job, const std::string& error) {
        ++finished_;
        if (!error.empty()) {
            ++failed_;
            clearLine();
            std::fprintf(stderr, "glyphwell: %s: %s\n", job.input.c_str(), error.c_str());
        }
        auto now = std::chrono::steady_clock::now();
        if (terminal_ && (now - shown_ > std::chrono::milliseconds(100) || finished_ == total_)) {
            shown_ = now;
            double seconds = std::chrono::duration<double>(now - start_).count();
            std::fprintf(stderr, "\r%zu/%zu converted, %.0f a second, %zu failed\x1b[K", finished_ - failed_, total_,
                         seconds > 0 ? double(finished_) / seconds : 0.0, failed_);
            lineShown_ = true;
        }
    }
    void finish() {
        if (lineShown_)
            std::fputc('\n', stderr);
    }
    std::size_t failed() const { return failed_; }

private:
    void clearLine() {
        if (lineShown_)
            std::fputs("\r\x1b[K", stderr);
    }
    std::size_t total_, finished_ = 0, failed_ = 0;
    bool terminal_, lineShown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), shown_{};
};

// A worker's word on one job, written to the pipe in one write, so that words never interleave.
struct Outcome {
    std::uint32_t job;
    std::uint16_t length; // of the error that follows; 0: converted
};
constexpr std::size_t kMaxError = 1024;

// All `n` bytes through `step` (read or write), whatever the pipe takes at a time.
template <class Bytes, class Step>
bool transferWhole(int fd, Bytes* bytes, std::size_t n, Step step) {
    while (n > 0) {
        ssize_t done = step(fd, bytes, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        n -= std::size_t(done);
    }
    return true;
}

bool writeWhole(int fd, const char* bytes, std::size_t n) { return transferWhole(fd, bytes, n, ::write); }
bool readWhole(int fd, char* bytes, std::size_t n) { return transferWhole(fd, bytes, n, ::read); }

void runWorker(const std::vector<Job>& jobs, const IconKind& kind, std::atomic<std::size_t>& next, int out) {
    IconWorkspace ws{};
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
        std::string error = convertJob(jobs[i], kind, ws).substr(0, kMaxError);
        Outcome o{std::uint32_t(i), std::uint16_t(error.size())};
        std::string word(reinterpret_cast<const char*>(&o), sizeof o);
        word += error;
        if (!writeWhole(out, word.data(), word.size()))
            break;
    }
    releaseWorkspace(ws);
}

std::size_t runAll(const std::vector<Job>& jobs, const IconKind& kind) {
    Report report(jobs.size());
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t workers = std::min<std::size_t>(cores, jobs.size());
    if (workers <= 1) {
        IconWorkspace ws{};
        for (const Job& job : jobs)
            report.done(job, convertJob(job, kind, ws));
        releaseWorkspace(ws);
        report.finish();
        return report.failed();
    }

    // The next job to take, shared by the workers; everything else each has of its own.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int pipeEnds[2];
    if (shared == MAP_FAILED || ::pipe(pipeEnds) != 0) {
        std::perror("glyphwell");
        return jobs.size();
    }
    auto* next = new (shared) std::atomic<std::size_t>(0);
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (std::size_t w = 0; w < workers; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeEnds[0]);
            runWorker(jobs, kind, *next, pipeEnds[1]);
            ::_exit(0);
        }
        if (pid > 0)
            children.push_back(pid);
    }
    ::close(pipeEnds[1]);
    std::vector<bool> reported(jobs.size(), false);
    Outcome o{};
    while (readWhole(pipeEnds[0], reinterpret_cast<char*>(&o), sizeof o)) {
        std::string error(o.length, '\0');
        if (o.job >= jobs.size() || !readWhole(pipeEnds[0], error.data(), error.size()))
            break;
        reported[o.job] = true;
        report.done(jobs[o.job], error);
    }
    ::close(pipeEnds[0]);
    for (pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    // A worker that died (a decoder that crashed on its picture) took its job with it.
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (!reported[i])
            report.done(jobs[i], "the conversion ended abnormally");
    ::munmap(shared, sizeof(std::atomic<std::size_t>));
    report.finish();
    return report.failed();
}

} // namespace

int runConvert(int argc, char** argv) {
    Options o;
    try {
        o = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "glyphwell: %s\n%sTry 'glyphwell --convert --help'.\n", e.message.c_str(), kUsage);
        return kUsageError;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!o.outDir.empty()) {
        std::error_code ec;
        fs::create_directories(o.outDir, ec);
        if (!fs::is_directory(o.outDir)) {
            std::fprintf(stderr, "glyphwell: %s: cannot make the folder (%s)\n", o.outDir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    FillColorTable(); // what the encoder looks colours up in, as the program fills it at its start
    return runAll(planJobs(o), o.kind) == 0 ? 0 : 1;
}
