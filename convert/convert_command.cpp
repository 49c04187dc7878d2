// The command line of the converter: options, one output per input, workers on all cores and
// what the user is told. Each worker is a process of its own, so that no state of the program (the
// DOS layer's open files and drives, the icon workspace) is shared between conversions, and a
// picture that crashes or exhausts a worker costs that picture alone. Here: the parent, which
// supervises the workers.
#include "convert_command.h"

#include "color_table.h"
#include "convert_options.h"
#include "convert_plan.h"
#include "convert_report.h"
#include "convert_worker.h"
#include "file_replacement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace convert;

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

// The parent: starts the workers, reads their words, replaces a worker that dies or overruns
// the time limit (its picture reported, the icons it held given to its successor), and stops
// handing out pictures once the output folder refuses them.
class Batch {
public:
    // `syncedAtEnd`: the folder of the icons, synced once at the end; empty: each with its batch.
    Batch(const std::vector<Job>& jobs, const Options& o, std::string syncedAtEnd)
        : jobs_(jobs), options_(o), syncedAtEnd_(std::move(syncedAtEnd)), report_(jobs.size(), !o.quiet) {}

    std::size_t run(std::size_t workers) {
        std::size_t bytes = sizeof(Shared) + workers * sizeof(WorkerSlot);
        void* shared = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        int ends[2];
        if (shared == MAP_FAILED || ::pipe2(ends, O_CLOEXEC) != 0) {
            std::perror("glyphwell");
            return jobs_.size();
        }
        shared_ = new (shared) Shared();
        next_ = &shared_->next;
        slots_ = new (static_cast<char*>(shared) + sizeof(Shared)) WorkerSlot[workers];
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
        runWorker(jobs_, options_.kind, slots_[0], *shared_, syncedAtEnd_, writeEnd_, {});
        ::alarm(0);
        for (std::size_t k = 0; k < std::size(endings); ++k)
            ::sigaction(endings[k], &before[k], nullptr);
    }

    std::size_t running() const { return std::size_t(std::count_if(pids_.begin(), pids_.end(), [](pid_t p) { return p > 0; })); }

    void start(std::size_t w, const std::vector<std::size_t>& first) {
        new (&slots_[w]) WorkerSlot();
        std::fflush(nullptr);
        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid == 0) {
            // A worker ends with its parent, however the parent ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(1);
            ::close(readEnd_);
            runWorker(jobs_, options_.kind, slots_[w], *shared_, syncedAtEnd_, writeEnd_, first);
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
        while (pending_.size() - at >= sizeof(WorkerWord)) {
            WorkerWord w;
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
            WorkerSlot& slot = slots_[w];
            std::int64_t job = slot.job;
            if (job >= 0 && !report_.reported(std::size_t(job))) {
                std::string why = !stopping_[w].empty() ? stopping_[w] :
                                  WIFSIGNALED(status) ? std::string("the conversion ended abnormally (") + strsignal(WTERMSIG(status)) + ")"
                                                      : "the conversion ended abnormally";
                report_.done(jobs_[std::size_t(job)], std::size_t(job), Status::Failed, why);
            }
            std::vector<std::size_t> again;
            for (int b = 0; b < 2; ++b)
                for (std::uint32_t k = 0; k < std::min<std::uint32_t>(slot.held[b], WorkerSlot::kBatch); ++k)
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
    WorkerSlot* slots_ = nullptr;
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
    // The subfolders of a folder's layout; one that cannot be made fails its icons when they are written.
    for (std::size_t i = 0; i < o.within.size(); ++i)
        if (!o.within[i].empty() && (i == 0 || o.within[i] != o.within[i - 1])) {
            std::error_code ec;
            fs::create_directories(fs::path(o.outDir) / o.within[i], ec);
        }
    std::size_t workers = std::min<std::size_t>(o.jobs ? o.jobs : usableCores(), jobs.size());
    if (o.verbose)
        std::fprintf(stderr, "glyphwell: converting %zu pictures, %zu at a time\n", jobs.size(), workers);
    // The folder as each icon's name has it, so that a worker tells it from others.
    std::string folder = o.outDir.empty() ? std::string() : (fs::path(o.outDir) / "icon").parent_path().string();
    return Batch(jobs, o, folder).run(workers) == 0 ? 0 : 1;
}
