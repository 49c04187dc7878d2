// The converter's worker: converting, writing each icon beside its name, and putting a batch in
// place with one sync, by a thread of its own while the next batch is converted.
#include "convert_worker.h"

#include "file_replacement.h"
#include "library_icons.h"
#include "host_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace convert {

namespace {

// How long a written icon may wait for its batch to fill before the batch is put in place anyway.
constexpr auto kFlushAfter = std::chrono::milliseconds(500);

// Whether `error`, met writing an icon in `folder`, is the folder's refusal of every file (a full
// disk or quota, a read-only mount, a folder that may not be written) rather than of one icon: a
// read-only icon, or one the folder pins, is refused alone and the batch goes on.
bool folderWide(int error, const std::string& folder) {
    if (error == ENOSPC || error == EDQUOT || error == EROFS)
        return true;
    return (error == EACCES || error == EPERM) && ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0;
}

// An icon written but not yet in place, with what its decoder said.
struct HeldIcon {
    std::size_t job;
    host::FileReplacement file;
    std::string warnings;
};

std::string writeError(const Job& job, int error) {
    return "cannot write " + job.output + " (" + std::strerror(error) + "); any file there is left as it was";
}

// Everything a worker has of its own, and the one place it reports to. Icons are put in place a
// batch at a time (see flush), by a thread of the worker's while it converts the next batch.
class Worker {
public:
    using Slot = WorkerSlot;
    using Word = WorkerWord;
    static constexpr std::size_t kMaxText = kMaxWordText;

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
                flushDue = std::chrono::steady_clock::now() + kFlushAfter;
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
            folderRefuses_ = folderWide(why, fs::path(job.output).parent_path().string());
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

} // namespace

std::int64_t nowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

void runWorker(const std::vector<Job>& jobs, const IconKind& kind, WorkerSlot& slot, Shared& shared,
               const std::string& syncedAtEnd, int out, const std::vector<std::size_t>& first) {
    Worker(jobs, kind, slot, shared, syncedAtEnd, out).run(first);
}

} // namespace convert
