// File handles over host files: reads through a buffer of the file's first bytes, and OPEN_CREATE
// as a replacement of the file that takes its place only when close() completes it.
#include "windows.h"

#include "dos_drives.h"
#include "dos_libraries.h"

#include "file_replacement.h"
#include "host_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReadBuffer = 4096;

// One read of up to `count` bytes; for a regular file a short read is its end.
ssize_t preadOnce(int fd, char* out, std::size_t count, off_t at) {
    while (true) {
        ssize_t got = ::pread(fd, out, count, at);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Bytes of a file as one read left them. Not cleared when made: the read writes what it holds.
struct ReadBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t held = 0;

    std::size_t size() const { return held; }
    const char* data() const { return bytes.get(); }
    // Up to kReadBuffer bytes from `at`: what pread returned.
    ssize_t fill(int fd, off_t at) {
        if (!bytes)
            bytes = std::make_unique_for_overwrite<char[]>(kReadBuffer);
        ssize_t got = preadOnce(fd, bytes.get(), kReadBuffer, at);
        held = got > 0 ? std::size_t(got) : 0;
        return got;
    }
};

struct OpenFile {
    int fd = -1;
    // A file opened for reading is read through a buffer of its first bytes, as the runtime's
    // streams do: an icon's header, entry and image then take one read.
    ReadBuffer buffer;
    off_t bufferStart = 0;
    off_t position = 0;
    off_t size = 0;
    host::FileReplacement replacement; // for OPEN_CREATE: in the target's place at close()
    bool replacing = false;
    bool failed = false; // a write failed or was short: close() must not replace the target
};

constexpr int kFirstHandle = 5; // 0 to 4 are DOS's standard handles
std::vector<OpenFile> openFiles; // a slot whose fd is -1 is free

OpenFile* fileOf(int handle) {
    std::size_t index = std::size_t(handle - kFirstHandle);
    if (handle < kFirstHandle || index >= openFiles.size() || openFiles[index].fd < 0)
        return nullptr;
    return &openFiles[index];
}

host::TrashHandler trashHandler = nullptr;

// Reads until `count` bytes or the end: `readAt(done)` reads the part after `done` bytes.
template <class ReadMore>
ssize_t readUntilDone(std::size_t count, ReadMore readAt) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = readAt(done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done ? ssize_t(done) : -1;
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

ssize_t preadAll(int fd, char* out, std::size_t count, off_t at) {
    return readUntilDone(count, [&](std::size_t done) { return ::pread(fd, out + done, count - done, at + off_t(done)); });
}

int readBuffered(OpenFile& file, char* out, unsigned count) {
    std::size_t done = 0;
    while (done < count) {
        off_t inBuffer = file.position - file.bufferStart;
        if (inBuffer >= 0 && inBuffer < off_t(file.buffer.size())) {
            std::size_t n = std::min<std::size_t>(count - done, file.buffer.size() - std::size_t(inBuffer));
            std::memcpy(out + done, file.buffer.data() + inBuffer, n);
            done += n;
            file.position += off_t(n);
            continue;
        }
        if (count - done >= kReadBuffer) { // large reads go straight to the caller
            ssize_t got = preadAll(file.fd, out + done, count - done, file.position);
            if (got < 0)
                return done ? int(done) : -1;
            done += std::size_t(got);
            file.position += got;
            break;
        }
        if (file.bufferStart == 0 && file.buffer.size() < kReadBuffer && file.position >= off_t(file.buffer.size()))
            break; // the whole file is in the buffer already: this is its end
        ssize_t got = file.buffer.fill(file.fd, file.position);
        file.bufferStart = file.position;
        if (got <= 0)
            return got < 0 && !done ? -1 : int(done);
    }
    return int(done);
}

int addHandle(OpenFile file) {
    auto free = std::find_if(openFiles.begin(), openFiles.end(),
                             [](const OpenFile& slot) { return slot.fd < 0; });
    if (free == openFiles.end())
        free = openFiles.insert(openFiles.end(), OpenFile{});
    *free = std::move(file);
    return kFirstHandle + int(free - openFiles.begin());
}

bool openForReading(const char* path, OpenFile& file) {
    // The name as typed is tried first: it is what an exact match would resolve to, and it
    // spares a look at every folder on the way. Non-blocking, so that a FIFO cannot hang the
    // open before fstat turns it away.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    std::string typed = dos::hostPathAsTyped(path);
    file.fd = typed.empty() ? -1 : ::open(typed.c_str(), flags);
    if (file.fd < 0) {
        const int why = errno;
        std::string hostPath = dos::hostPathOf(path);
        if (hostPath.empty())
            return false;
        if (hostPath != typed)
            file.fd = ::open(hostPath.c_str(), flags);
        if (file.fd < 0 && (hostPath != typed ? errno : why) == ENOTDIR) // in a file: an icon library's entry
            file.fd = dos::openLibraryEntry(hostPath);
    }
    if (file.fd < 0)
        return false;
    // The first read fills the buffer at once; it also turns away what is no file: a folder
    // (EISDIR) or a FIFO (ESPIPE).
    if (file.buffer.fill(file.fd, 0) < 0) {
        ::close(file.fd);
        return false;
    }
    file.size = -1; // known only when a seek from the end asks for it
    return true;
}

bool openForReplacing(const char* path, OpenFile& file) {
    std::string hostPath = dos::hostPathOf(path);
    if (hostPath.empty() || !file.replacement.begin(hostPath))
        return false;
    file.fd = file.replacement.fd();
    file.replacing = true;
    return true;
}

} // namespace

namespace dos {

int open(const char* path, int mode) {
    OpenFile file;
    bool opened = mode == OPEN_READ ? openForReading(path, file) : mode == OPEN_CREATE && openForReplacing(path, file);
    return opened ? addHandle(std::move(file)) : -1;
}

int read(int handle, void* buffer, unsigned count) {
    OpenFile* file = fileOf(handle);
    if (!file || (!buffer && count) || count > unsigned(INT_MAX))
        return -1;
    if (!file->replacing)
        return readBuffered(*file, static_cast<char*>(buffer), count);
    char* out = static_cast<char*>(buffer);
    return int(readUntilDone(count, [&](std::size_t done) { return ::read(file->fd, out + done, count - done); }));
}

int write(int handle, const void* buffer, unsigned count) {
    OpenFile* file = fileOf(handle);
    if (!file || !file->replacing || (!buffer && count))
        return -1;
    if (count > unsigned(INT_MAX)) {
        file->failed = true;
        return -1;
    }
    std::size_t done = host::writeFully(file->fd, buffer, count);
    if (done < count)
        file->failed = true;
    return (done == 0 && count > 0) ? -1 : int(done);
}

long seek(int handle, long offset, int origin) {
    OpenFile* file = fileOf(handle);
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END}; // DOS's origins 0, 1, 2
    if (!file || origin < SEEK_START || origin > 2)
        return -1;
    if (!file->replacing) {
        if (origin == 2 && file->size < 0) {
            struct stat st {};
            if (::fstat(file->fd, &st) != 0)
                return -1;
            file->size = st.st_size;
        }
        off_t base = origin == 0 ? 0 : origin == 1 ? file->position : file->size;
        if (offset < 0 && off_t(-offset) > base)
            return -1;
        file->position = base + off_t(offset);
        return long(file->position);
    }
    off_t position = ::lseek(file->fd, off_t(offset), whence[origin]);
    return position < 0 ? -1 : long(position);
}

int close(int handle) {
    OpenFile* slot = fileOf(handle);
    if (!slot)
        return -1;
    OpenFile file = std::move(*slot);
    *slot = OpenFile{};
    if (!file.replacing)
        return ::close(file.fd) == 0 ? 0 : -1;
    if (file.failed)
        return -1; // the replacement is abandoned with `file`: the old file, or no file, stays
    return file.replacement.commit() ? 0 : -1;
}

int remove(const char* path) {
    std::string hostPath = hostPathOf(path);
    struct stat st {};
    if (hostPath.empty() || ::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || host::isReadOnly(st))
        return -1;
    if (isLibraryFile(hostPath)) // a folder to the program, as DOS removes no folder
        return -1;
    host::TrashResult trashed = trashHandler ? trashHandler(hostPath.c_str()) : host::TrashResult::NoTrash;
    if (trashed != host::TrashResult::NoTrash)
        return trashed == host::TrashResult::Moved ? 0 : -1;
    return ::unlink(hostPath.c_str()) == 0 ? 0 : -1;
}

void setTrashHandler(host::TrashHandler handler) { trashHandler = handler; }

} // namespace dos
