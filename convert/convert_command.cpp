// The command line of the converter: options, one output per input, workers on all cores and
// what the user is told. Each worker is a process of its own, so that no state of the program (the
// DOS layer's open files and drives, the icon workspace) is shared between conversions, and a
// picture that crashes or exhausts a worker costs that picture alone.
#include "convert_command.h"

#include "ascii_case.h"
#include "color_table.h"
#include "file_replacement.h"
#include "host_files.h"
#include "icon_conversion.h"
#include "library_icons.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kUsageError = 2;
constexpr int kDefaultTimeLimit = 120; // seconds a picture may take; the largest take two

const char kUsage[] = "Usage: glyphwell --convert [OPTIONS] INPUT... (-o OUTPUT.ico | --out-dir DIR)\n";
const char kHelp[] =
    "Converts pictures to classic Windows 3.0 icons, without a window.\n"
    "\n"
    "  -o OUTPUT.ico      the icon of the one INPUT; - writes it to standard output\n"
    "  --out-dir DIR      one icon a picture, named after it with .ico (DIR is made if needed)\n"
    "  --colors N         16 (default), 8 or 2\n"
    "  --size WxH         32x32 (default), or 32x16 with --colors 2\n"
    "  --dither           spread each pixel's colour error to its neighbours (Floyd-Steinberg)\n"
    "                     instead of taking the nearest colour\n"
    "  --mask             pixels under 50% opacity become transparent (AND mask); without it the\n"
    "                     mask is zero and transparency shows white\n"
    "  --fit              keep the picture's proportions, centred on white, instead of stretching\n"
    "  -j N, --jobs N     convert N pictures at a time (default: one a core this process may use)\n"
    "  --time-limit S     give up on a picture after S seconds (default 120)\n"
    "  -v, --verbose      say how many pictures are converted how many at a time\n"
    "  --help             show this and stop\n"
    "\n"
    "Inputs: PNG, BMP, GIF, JPEG, XPM, PPM, ICO, CUR and any other picture Qt reads; SVG.\n"
    "An icon library (NE or PE .exe .dll .icl .cpl .scr .drv) is each of its icon groups, made\n"
    "LIBRARY-GROUP.ico; LIBRARY:GROUP is one of them.\n"
    "An INPUT of - is one picture read from standard input (with -o). Of an ICO or CUR file\n"
    "the image nearest 32 x 32 is taken. Pictures are scaled by averaging the area each\n"
    "icon pixel covers. Inputs are converted in parallel. An input that cannot be read, or is\n"
    "not a regular file, is named on standard error and skipped; an output that would replace\n"
    "an input is refused. Each icon is written completely or not at all.\n"
    "Exit status: 0 all converted, 1 some input failed, 2 usage error.\n";

struct Options {
    IconKind kind;
    std::string output, outDir;
    std::vector<std::string> inputs;
    unsigned jobs = 0; // 0: one a core
    int timeLimit = kDefaultTimeLimit;
    bool help = false, verbose = false;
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

// A whole number from `low` to `high`, or a usage error naming `option`.
int numberOf(const std::string& value, const char* option, int low, int high) {
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || n < low || n > high)
        throw UsageError{std::string(option) + " takes a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + value + "\""};
    return int(n);
}

void setOnce(std::string& field, const std::string& value, const char* option) {
    if (!field.empty())
        throw UsageError{std::string(option) + " is given twice"};
    field = value;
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
        } else if (arg == "--verbose" || arg == "-v") {
            o.verbose = true;
        } else if (arg == "--dither") {
            o.kind.dither = true;
        } else if (arg == "--mask") {
            o.kind.mask = true;
        } else if (arg == "--fit") {
            o.kind.fit = true;
        } else if (takeValue(arg, "-o", i, argc, argv, value) || takeValue(arg, "--output", i, argc, argv, value)) {
            setOnce(o.output, value, "-o");
        } else if (takeValue(arg, "--out-dir", i, argc, argv, value)) {
            setOnce(o.outDir, value, "--out-dir");
        } else if (takeValue(arg, "--colors", i, argc, argv, value)) {
            if (value != "16" && value != "8" && value != "2")
                throw UsageError{"--colors takes 16, 8 or 2, not \"" + value + "\""};
            o.kind.colors = std::stoi(value);
        } else if (takeValue(arg, "--size", i, argc, argv, value)) {
            size = value;
        } else if (takeValue(arg, "-j", i, argc, argv, value) || takeValue(arg, "--jobs", i, argc, argv, value)) {
            o.jobs = unsigned(numberOf(value, "-j", 1, 4096));
        } else if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
            o.jobs = unsigned(numberOf(arg.substr(2), "-j", 1, 4096));
        } else if (takeValue(arg, "--time-limit", i, argc, argv, value)) {
            o.timeLimit = numberOf(value, "--time-limit", 1, 86400);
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
    o.inputs = expandLibraries(o.inputs);
    if (!o.output.empty() && o.inputs.size() > 1)
        throw UsageError{"-o names one icon, but there are " + std::to_string(o.inputs.size()) +
                         " inputs: use --out-dir"};
    if (!o.outDir.empty() && std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end())
        throw UsageError{"standard input (-) has no name to give its icon: use -o"};
    return o;
}

// What a path names once links are followed, for telling whether two paths are one file.
struct FileKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const { return std::hash<ino_t>()(k.inode) * 31 + std::hash<dev_t>()(k.device); }
};

struct Job {
    std::string input;
    std::string output; // as the user will read it; "-" is standard output
    std::string refused; // why it is not converted at all, when not empty
    bool absent = true;  // no file had the icon's name when planned
};

std::string foldedName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), host::asciiLower);
    return name;
}

// The names in `folder`, case folded, so that a name in none of them needs no stat of its own
// (a folder that folds case finds "A.ICO" for "a.ico"); nullopt when the folder cannot be listed.
std::optional<std::unordered_set<std::string>> namesIn(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::unordered_set<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.insert(foldedName(entry->d_name));
    ::closedir(dir);
    return names;
}

// A stat for each name that may be there and hashed look-ups, so that planning stays a small
// part of a large batch: into a new folder, none at all.
std::vector<Job> planJobs(const Options& o) {
    std::optional<std::unordered_set<std::string>> there;
    if (!o.outDir.empty())
        there = namesIn(o.outDir);
    // A name of other bytes than ASCII may be folded by the folder's own rules.
    auto mayExist = [&](const std::string& name) {
        return !there || there->contains(foldedName(name)) ||
               std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    std::optional<std::unordered_set<FileKey, FileKeyHash>> inputs; // made when an icon is there already
    auto isInput = [&](const struct stat& icon) {
        if (!inputs) {
            inputs.emplace();
            struct stat st {};
            for (const std::string& in : o.inputs)
                if (in != "-" && ::stat(in.c_str(), &st) == 0)
                    inputs->insert({st.st_dev, st.st_ino});
        }
        return inputs->contains({icon.st_dev, icon.st_ino});
    };
    std::unordered_map<std::string, std::size_t> names; // each icon's name, and the job that writes it
    std::unordered_map<FileKey, std::size_t, FileKeyHash> existing; // each icon already there
    std::vector<Job> jobs(o.inputs.size());
    struct stat st {};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        job.input = o.inputs[i];
        const std::string name = o.output.empty() ? iconNameOf(job.input) : std::string();
        job.output = o.output.empty() ? (fs::path(o.outDir) / name).string() : o.output;
        if (job.output == "-" && !o.output.empty())
            continue;
        if ((!o.output.empty() || mayExist(name)) && ::stat(job.output.c_str(), &st) == 0) {
            job.absent = false;
            if (isInput(st)) {
                job.refused = "its icon " + job.output + " would replace an input; refused";
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                job.refused = "cannot write " + job.output + " (" + (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file") + ")";
                continue;
            }
            auto [at, fresh] = existing.emplace(FileKey{st.st_dev, st.st_ino}, i);
            if (!fresh) {
                job.refused = "its icon " + job.output + " is the icon of " + jobs[at->second].input + " already; refused";
                continue;
            }
        }
        auto [at, fresh] = names.emplace(job.output, i);
        if (!fresh)
            job.refused = "its icon " + job.output + " is the icon of " + jobs[at->second].input + " already; refused";
    }
    return jobs;
}

// The cores this process may run on: its affinity, and the quota of its cgroup.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 1;
    std::ifstream quota("/sys/fs/cgroup/cpu.max"); // "max 100000", or "QUOTA PERIOD"
    std::string limit;
    long period = 0;
    if (quota >> limit >> period && limit != "max" && period > 0) {
        long share = (std::atol(limit.c_str()) + period - 1) / period;
        if (share > 0)
            cores = std::min(cores, unsigned(share));
    }
    return std::max(1u, cores);
}

// How a job ended, as a worker tells the parent.
enum class Status : std::uint8_t {
    Converted, // the text, if any, is the decoder's warnings
    Failed,
    FolderRefuses, // the output folder takes no files at all (full, read-only): the batch stops
};

// Errors of the folder rather than of one icon.
bool folderWide(int error) { return error == ENOSPC || error == EDQUOT || error == EROFS || error == EACCES; }

// What every worker shares: the next picture to start.
struct Shared {
    std::atomic<std::size_t> next{0};
};

// An icon written but not yet in place, with what its decoder said.
struct HeldIcon {
    std::size_t job;
    host::FileReplacement file;
    std::string warnings;
};

std::string writeError(const Job& job, int error) {
    return "cannot write " + job.output + " (" + std::strerror(error) + "); any file there is left as it was";
}

std::int64_t nowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// Everything a worker has of its own, and the one place it reports to. Icons are put in place a
// batch at a time (see flush), by a thread of the worker's while it converts the next batch.
class Worker {
public:
    struct Word { // the head of a report, written with its text in one write so reports never interleave
        std::uint32_t job;
        Status status;
        std::uint16_t length;
    };
    static constexpr std::size_t kMaxText = 2048; // a word and its text stay within PIPE_BUF
    static_assert(sizeof(Word) + kMaxText <= PIPE_BUF);

    // In memory shared with the parent: what the worker is doing, for when it dies or hangs.
    struct Slot {
        std::atomic<std::int64_t> job{-1}; // the picture being converted; -1 between pictures
        std::atomic<std::int64_t> started{0}; // when it began that picture; 0: idle
        std::atomic<std::int64_t> flushing{0}; // when it began putting a batch in place; 0: none
        static constexpr std::size_t kBatch = 256;
        std::atomic<std::uint32_t> held[2]{}; // icons of each batch written but not yet in place
        std::uint32_t heldJobs[2][kBatch];
    };

    Worker(const std::vector<Job>& jobs, const IconKind& kind, Slot& slot, Shared& shared, const std::string& syncedAtEnd,
           int out)
        : jobs_(jobs), kind_(kind), slot_(slot), shared_(shared), syncedAtEnd_(syncedAtEnd), out_(out) {}

    // Converts `first`, then the jobs the shared counter hands out, until none is left.
    void run(const std::vector<std::size_t>& first) {
        std::atomic<std::size_t>& next = shared_.next;
        auto flushDue = std::chrono::steady_clock::now();
        std::size_t at = 0;
        for (;;) {
            std::size_t i = at < first.size() ? first[at++] : next.fetch_add(1);
            if (i >= jobs_.size())
                break;
            if (batches_[filling_].empty())
                flushDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            convert(i);
            if (batches_[filling_].size() == Slot::kBatch || std::chrono::steady_clock::now() >= flushDue)
                handOff();
        }
        handOff(true);
        releaseWorkspace(ws_);
    }

private:
    // A report's bytes: its word, then its text.
    static std::string reportOf(std::size_t job, Status status, const std::string& text) {
        Word w{std::uint32_t(job), status, std::uint16_t(std::min(text.size(), kMaxText))};
        std::string bytes(reinterpret_cast<const char*>(&w), sizeof w);
        return bytes.append(text, 0, w.length);
    }

    // Whole reports, PIPE_BUF bytes at most, in one write: they never interleave with another's.
    void send(const std::string& bytes) {
        const char* p = bytes.data();
        for (std::size_t n = bytes.size(); n > 0;) {
            ssize_t done = ::write(out_, p, n);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                ::_exit(1); // the parent is gone
            p += done;
            n -= std::size_t(done);
        }
    }

    void report(std::size_t job, Status status, const std::string& text) { send(reportOf(job, status, text)); }

    void convert(std::size_t i) {
        const Job& job = jobs_[i];
        slot_.job = std::int64_t(i);
        slot_.started = nowNs();
        std::string error = job.refused;
        std::vector<BYTE> icon;
        PictureRead read;
        if (error.empty()) {
            try {
                read = readInputPicture(job.input, 32, kind_.height, kind_.fit);
                if (read.ok)
                    icon = classicIconBytes(read.picture, kind_, ws_);
                else
                    error = read.error;
            } catch (const std::bad_alloc&) {
                error = "not enough memory";
            }
        }
        bool held = false;
        if (error.empty())
            error = place(i, icon, read.warnings, held);
        slot_.job = -1;
        slot_.started = 0;
        if (!error.empty())
            report(i, folderRefuses_ ? Status::FolderRefuses : Status::Failed, error);
        else if (!held)
            report(i, Status::Converted, read.warnings); // written to standard output
    }

    // Writes the icon, to be put in place with its batch; empty, or why it could not.
    std::string place(std::size_t i, const std::vector<BYTE>& icon, const std::string& warnings, bool& held) {
        const Job& job = jobs_[i];
        if (job.output == "-")
            return host::writeFully(STDOUT_FILENO, icon.data(), icon.size()) == icon.size() ? "" : writeError(job, errno);
        HeldIcon h{i, {}, warnings};
        errno = 0;
        // A name planning found free is not looked up again: in a batch, look-ups of names that
        // are not there wait on the folder's lock while other workers add names to it.
        if (!(job.absent ? h.file.beginNew(job.output) : h.file.begin(job.output)) ||
            host::writeFully(h.file.fd(), icon.data(), icon.size()) != icon.size()) {
            int why = errno ? errno : EACCES; // a read-only icon there is refused without a call failing
            folderRefuses_ = folderWide(why);
            return writeError(job, why);
        }
        // Its write to the disk starts now, so that the batch's sync finds it done or under way.
        (void)::sync_file_range(h.file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
        std::vector<HeldIcon>& batch = batches_[filling_];
        slot_.heldJobs[filling_][batch.size()] = std::uint32_t(i);
        batch.push_back(std::move(h));
        slot_.held[filling_] = std::uint32_t(batch.size());
        held = true;
        return {};
    }

    // The batch being filled goes to the flushing thread, once the batch before it is in place;
    // the last is put in place in this one.
    void handOff(bool last = false) {
        waitForFlush();
        const int batch = filling_;
        filling_ = 1 - filling_;
        if (batches_[batch].empty())
            return;
        if (last) {
            flush(batch);
            return;
        }
        // A small stack: the thread only makes calls, and a worker's address space may be limited.
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        flushed_ = batch;
        flushing_ = ::pthread_create(&flusher_, &attributes, [](void* self) -> void* {
            auto* w = static_cast<Worker*>(self);
            w->flush(w->flushed_);
            return nullptr;
        }, this) == 0;
        pthread_attr_destroy(&attributes);
        if (!flushing_)
            flush(batch); // no thread to be had: in this one
    }

    void waitForFlush() {
        if (flushing_)
            ::pthread_join(flusher_, nullptr);
        flushing_ = false;
    }

    // The batch's contents made durable, then their names: after a crash each icon is whole or
    // absent, for one sync a batch instead of one an icon. The output folder, where the names
    // are, is synced once, by the parent at the end; any other (an icon there by a symlink, or
    // named by -o) with its batch.
    void flush(int b) {
        std::vector<HeldIcon>& batch = batches_[b];
        slot_.flushing = nowNs();
        // The icons of a batch share one folder, so one syncfs makes them all durable at the cost
        // of one journal commit, where a sync each costs one each.
        std::vector<std::string> errors(batch.size());
        const bool synced = batch.size() > 1 && ::syncfs(batch.front().file.fd()) == 0;
        for (std::size_t k = 0; k < batch.size(); ++k)
            if (!synced && !batch[k].file.sync())
                errors[k] = writeError(jobs_[batch[k].job], errno);
        std::unordered_set<std::string> folders; // other than the one the parent syncs
        for (std::size_t k = 0; k < batch.size(); ++k) {
            if (errors[k].empty() && !batch[k].file.commit(false))
                errors[k] = writeError(jobs_[batch[k].job], errno);
            if (std::string folder = batch[k].file.folder(); folder != syncedAtEnd_)
                folders.insert(folder);
        }
        for (const std::string& folder : folders)
            host::syncFolder(folder);
        std::string reports; // a batch's in few writes, so that the parent wakes a few times a batch
        for (std::size_t k = 0; k < batch.size(); ++k) {
            std::string one = reportOf(batch[k].job, errors[k].empty() ? Status::Converted : Status::Failed,
                                       errors[k].empty() ? batch[k].warnings : errors[k]);
            if (reports.size() + one.size() > PIPE_BUF)
                send(std::exchange(reports, {}));
            reports += one;
        }
        send(reports);
        batch.clear();
        slot_.held[b] = 0;
        slot_.flushing = 0;
    }

    const std::vector<Job>& jobs_;
    const IconKind& kind_;
    Slot& slot_;
    Shared& shared_;
    const std::string& syncedAtEnd_;
    int out_;
    IconWorkspace ws_{};
    std::vector<HeldIcon> batches_[2];
    int filling_ = 0, flushed_ = 0;
    pthread_t flusher_{};
    bool flushing_ = false;
    bool folderRefuses_ = false;
};

// Counts, errors and the progress line, which only a terminal gets.
class Report {
public:
    explicit Report(std::size_t total) : total_(total), done_(total, false), terminal_(::isatty(STDERR_FILENO) == 1) {}

    bool reported(std::size_t job) const { return done_[job]; }
    bool all() const { return finished_ == total_; }

    void done(const Job& job, std::size_t index, Status status, const std::string& text) {
        if (done_[index])
            return;
        done_[index] = true;
        ++finished_;
        if (status != Status::Converted)
            ++failed_;
        if (status == Status::FolderRefuses && total_ > 1) {
            if (!folderReported_)
                say("glyphwell: %s: %s; stopping\n", fs::path(job.output).parent_path().c_str(), text.c_str());
            folderReported_ = true;
        } else if (status != Status::Converted) {
            say("glyphwell: %s: %s\n", job.input.c_str(), text.c_str());
        } else if (!text.empty()) {
            std::size_t from = 0;
            for (std::size_t end; from < text.size(); from = end + 1) {
                end = std::min(text.find('\n', from), text.size());
                say("glyphwell: %s: warning: %s\n", job.input.c_str(), text.substr(from, end - from).c_str());
            }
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
    // Jobs never finished because the output folder refused them count as failed, unnamed.
    void finish() {
        failed_ += total_ - finished_;
        if (lineShown_)
            std::fputc('\n', stderr);
    }
    bool stopped() const { return folderReported_; }
    std::size_t failed() const { return failed_; }

private:
    template <class... Args>
    void say(const char* format, Args... args) {
        if (lineShown_)
            std::fputs("\r\x1b[K", stderr);
        std::fprintf(stderr, format, args...);
    }
    std::size_t total_, finished_ = 0, failed_ = 0;
    std::vector<bool> done_;
    bool terminal_, lineShown_ = false, folderReported_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), shown_{};
};

// The parent: starts the workers, reads their words, replaces a worker that dies or overruns
// the time limit (its picture reported, the icons it held given to its successor), and stops
// handing out pictures once the output folder refuses them.
class Batch {
public:
    // `syncedAtEnd`: the folder of the icons, synced once at the end; empty: each with its batch.
    Batch(const std::vector<Job>& jobs, const Options& o, std::string syncedAtEnd)
        : jobs_(jobs), options_(o), syncedAtEnd_(std::move(syncedAtEnd)), report_(jobs.size()) {}

    std::size_t run(std::size_t workers) {
        std::size_t bytes = sizeof(Shared) + workers * sizeof(Worker::Slot);
        void* shared = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        int ends[2];
        if (shared == MAP_FAILED || ::pipe2(ends, O_CLOEXEC) != 0) {
            std::perror("glyphwell");
            return jobs_.size();
        }
        shared_ = new (shared) Shared();
        next_ = &shared_->next;
        slots_ = new (static_cast<char*>(shared) + sizeof(Shared)) Worker::Slot[workers];
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
        pids_.assign(workers, -1);
        stopping_.assign(workers, {});
        // The parent keeps its write end for the workers that replace others; it tells the end
        // by the workers it reaps, not by the end of the pipe.
        if (jobs_.size() == 1) {
            convertHere();
        } else {
            for (std::size_t w = 0; w < workers; ++w)
                start(w, {});
            while (!report_.all() && running() > 0) {
                pollfd p{readEnd_, POLLIN, 0};
                ::poll(&p, 1, lookUpNames() ? 0 : 200);
                readWords();
                reap();
                enforceTimeLimit();
            }
            // Every icon is in place once every picture is reported: a worker still there
            // (stopped, say) has nothing left to do.
            for (pid_t pid : pids_)
                if (pid > 0) {
                    if (report_.all())
                        ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
        }
        readWords();
        if (!syncedAtEnd_.empty())
            host::syncFolder(syncedAtEnd_); // the names made, whoever made them
        for (std::size_t i = 0; i < jobs_.size(); ++i)
            if (!report_.reported(i) && !report_.stopped())
                report_.done(jobs_[i], i, Status::Failed, "the conversion ended abnormally");
        ::close(readEnd_);
        ::close(writeEnd_);
        ::munmap(shared, bytes);
        report_.finish();
        return report_.failed();
    }

private:
    // One picture is converted in this process, which costs less than starting a worker. What the
    // parent would say of a worker that crashed or overran the time limit, it says itself as it
    // ends; the icon not yet in place is then gone with it.
    void convertHere() {
        static std::string lastWords[NSIG]; // made before they may be needed: a handler only writes
        const int endings[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM};
        const std::string name = "glyphwell: " + jobs_[0].input + ": ";
        for (int signal : endings)
            lastWords[signal] = name + (signal == SIGALRM ? "took longer than " + std::to_string(options_.timeLimit) + " seconds; stopped"
                                                          : std::string("the conversion ended abnormally (") + strsignal(signal) + ")") + "\n";
        struct sigaction ending {}, before[std::size(endings)];
        ending.sa_handler = [](int signal) {
            (void)!::write(STDERR_FILENO, lastWords[signal].data(), lastWords[signal].size());
            ::_exit(1);
        };
        for (std::size_t k = 0; k < std::size(endings); ++k)
            ::sigaction(endings[k], &ending, &before[k]);
        ::alarm(unsigned(options_.timeLimit));
        Worker(jobs_, options_.kind, slots_[0], *shared_, syncedAtEnd_, writeEnd_).run({});
        ::alarm(0);
        for (std::size_t k = 0; k < std::size(endings); ++k)
            ::sigaction(endings[k], &before[k], nullptr);
    }

    std::size_t running() const { return std::size_t(std::count_if(pids_.begin(), pids_.end(), [](pid_t p) { return p > 0; })); }

    void start(std::size_t w, const std::vector<std::size_t>& first) {
        new (&slots_[w]) Worker::Slot();
        std::fflush(nullptr);
        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid == 0) {
            // A worker ends with its parent, however the parent ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(1);
            ::close(readEnd_);
            Worker(jobs_, options_.kind, slots_[w], *shared_, syncedAtEnd_, writeEnd_).run(first);
            ::_exit(0);
        }
        pids_[w] = pid;
        if (pid < 0)
            std::perror("glyphwell");
    }

    void readWords() {
        char chunk[65536];
        for (;;) {
            pollfd p{readEnd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
                break;
            ssize_t n = ::read(readEnd_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            pending_.append(chunk, std::size_t(n));
        }
        std::size_t at = 0;
        while (pending_.size() - at >= sizeof(Worker::Word)) {
            Worker::Word w;
            std::memcpy(&w, pending_.data() + at, sizeof w);
            if (pending_.size() - at < sizeof w + w.length)
                break;
            std::string text = pending_.substr(at + sizeof w, w.length);
            at += sizeof w + w.length;
            if (w.job >= jobs_.size())
                continue;
            if (w.status == Status::FolderRefuses)
                next_->store(jobs_.size()); // no more pictures are started
            report_.done(jobs_[w.job], w.job, w.status, text);
        }
        pending_.erase(0, at);
    }

    // A dead worker's picture is reported with how it died; the icons it had not yet put in
    // place go to its successor, with every picture not started yet.
    void reap() {
        for (int status; ;) {
            pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0)
                return;
            auto it = std::find(pids_.begin(), pids_.end(), pid);
            if (it == pids_.end())
                continue;
            std::size_t w = std::size_t(it - pids_.begin());
            pids_[w] = -1;
            readWords(); // what it said before it died
            Worker::Slot& slot = slots_[w];
            std::int64_t job = slot.job;
            if (job >= 0 && !report_.reported(std::size_t(job))) {
                std::string why = !stopping_[w].empty() ? stopping_[w] :
                                  WIFSIGNALED(status) ? std::string("the conversion ended abnormally (") + strsignal(WTERMSIG(status)) + ")"
                                                      : "the conversion ended abnormally";
                report_.done(jobs_[std::size_t(job)], std::size_t(job), Status::Failed, why);
            }
            std::vector<std::size_t> again;
            for (int b = 0; b < 2; ++b)
                for (std::uint32_t k = 0; k < std::min<std::uint32_t>(slot.held[b], Worker::Slot::kBatch); ++k)
                    if (!report_.reported(slot.heldJobs[b][k]))
                        again.push_back(slot.heldJobs[b][k]);
            stopping_[w].clear();
            if ((!again.empty() || next_->load() < jobs_.size()) && !report_.all())
                start(w, again);
        }
    }

    static bool overdue(std::int64_t since, std::int64_t now, std::int64_t limit) { return since != 0 && now - since > limit; }

    // Looks up the names of the icons not there yet, a slice at a time while the workers convert
    // their first pictures. Each look-up leaves the system knowing the name is free, so that the
    // worker naming the icon does not search the folder for it while it holds the folder's lock,
    // which all naming waits for: the folder is small now and large by then.
    bool lookUpNames() {
        // A few milliseconds at a time, so that the workers' words keep flowing on a slow disk.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        looked_ = std::max(looked_, next_->load(std::memory_order_relaxed)); // those are under way already
        struct stat st {};
        for (; looked_ < jobs_.size(); ++looked_) {
            if (looked_ % 16 == 0 && std::chrono::steady_clock::now() >= until)
                break;
            if (jobs_[looked_].absent && jobs_[looked_].refused.empty())
                (void)::stat(jobs_[looked_].output.c_str(), &st);
        }
        return looked_ < jobs_.size();
    }

    void enforceTimeLimit() {
        std::int64_t now = nowNs();
        std::int64_t limit = std::int64_t(options_.timeLimit) * 1'000'000'000;
        for (std::size_t w = 0; w < pids_.size(); ++w)
            if (pids_[w] > 0 && stopping_[w].empty() && (overdue(slots_[w].started, now, limit) || overdue(slots_[w].flushing, now, limit))) {
                stopping_[w] = "took longer than " + std::to_string(options_.timeLimit) + " seconds; stopped";
                ::kill(pids_[w], SIGKILL);
            }
    }

    const std::vector<Job>& jobs_;
    const Options& options_;
    const std::string syncedAtEnd_;
    Report report_;
    Shared* shared_ = nullptr;
    std::atomic<std::size_t>* next_ = nullptr;
    Worker::Slot* slots_ = nullptr;
    int readEnd_ = -1, writeEnd_ = -1;
    std::vector<pid_t> pids_;
    std::vector<std::string> stopping_; // why a worker was killed, while it dies
    std::string pending_;               // words read but not yet whole
    std::size_t looked_ = 0;            // the names looked up before their icons are named
};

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
    std::vector<Job> jobs = planJobs(o);
    std::size_t workers = std::min<std::size_t>(o.jobs ? o.jobs : usableCores(), jobs.size());
    if (o.verbose)
        std::fprintf(stderr, "glyphwell: converting %zu pictures, %zu at a time\n", jobs.size(), workers);
    // The folder as each icon's name has it, so that a worker tells it from others.
    std::string folder = o.outDir.empty() ? std::string() : (fs::path(o.outDir) / "icon").parent_path().string();
    return Batch(jobs, o, folder).run(workers) == 0 ? 0 : 1;
}
