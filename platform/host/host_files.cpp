// The host-side file facts shared by the profile and the DOS layer.
#include "host_files.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

namespace host {

namespace {

// The kernel's rule for following the link `link` (already lstat'ed as `st`).
bool mayFollow(const std::filesystem::path& link, const struct stat& st) {
    if (st.st_uid == ::geteuid())
        return true;
    std::filesystem::path parent = link.parent_path();
    struct stat folder {};
    if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0)
        return false;
    const bool sharedSticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !sharedSticky || folder.st_uid == st.st_uid;
}

} // namespace

std::optional<std::string> followLinks(std::string path) {
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        if (hops == 40 || !mayFollow(path, st))
            return std::nullopt;
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec)
            return std::nullopt;
        path = target.is_absolute() ? target.string()
                                    : (std::filesystem::path(path).parent_path() / target).string();
    }
    return std::nullopt;
}

mode_t newFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool isReadOnly(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

ReadResult readWholeFile(const std::string& path, std::string& text) {
    text.clear();
    // Non-blocking, so that a FIFO cannot hang the open before fstat turns it away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    ReadResult result = (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ? ReadResult::Read : ReadResult::Failed;
    char chunk[65536];
    while (result == ReadResult::Read) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            result = ReadResult::Failed;
        if (got <= 0)
            break;
        text.append(chunk, std::size_t(got));
    }
    ::close(fd);
    return result;
}

std::size_t writeFully(int fd, const void* data, std::size_t count) {
    // The signal goes to this thread: blocked here, it waits until it is taken below.
    sigset_t fileSize, before;
    sigemptyset(&fileSize);
    sigaddset(&fileSize, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &fileSize, &before);
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool overLimit = false;
    while (done < count) {
        ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR)
            continue;
        overLimit = overLimit || (put < 0 && errno == EFBIG);
        if (put <= 0)
            break;
        done += std::size_t(put);
    }
    const int why = errno; // what the caller is told, not what taking the signal left
    if (overLimit && !sigismember(&before, SIGXFSZ)) {
        const timespec now{};
        while (sigtimedwait(&fileSize, nullptr, &now) == SIGXFSZ) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = why;
    return done;
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

void returnFreedMemoryAfter(std::size_t entries) {
    constexpr std::size_t kLarge = 1000; // smaller listings leave too little to be worth the walk
    if (entries >= kLarge)
        ::malloc_trim(0);
}

} // namespace host
