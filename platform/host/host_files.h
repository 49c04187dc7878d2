// Facts of the host's files that the profile and the DOS layer share: links followed to the file
// they name, the mode of a new file, the read-only attribute, whole reads and writes that a file
// size limit cannot turn into the end of the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace host {

// The path of the file that `path` names, through any chain of symlinks (at most 40); nothing
// for a longer chain, or for a link that fs.protected_symlinks keeps the kernel from following:
// in a sticky world-writable folder, a link owned by neither this user nor the folder's owner.
// The rule holds whatever the machine's sysctl says, since a rename over the file found would
// otherwise do what the kernel refuses to do on an open.
std::optional<std::string> followLinks(std::string path);

// 0666 less the process's umask: what a newly created file gets.
mode_t newFileMode();

// The owner-write bit stands for DOS's read-only attribute; root may write anyway, DOS would not.
bool isReadOnly(const struct stat& st);

enum class ReadResult { Read, Missing, Failed };

// The whole of a regular file; Missing when there is none, Failed for anything else that
// cannot be read (a folder, a FIFO, no permission).
ReadResult readWholeFile(const std::string& path, std::string& text);

// Writes until done or refused, and returns how much went out. Past RLIMIT_FSIZE the write fails
// with EFBIG, and the SIGXFSZ that the kernel sends with it is taken here rather than ending the
// program, whatever the program has set for that signal.
std::size_t writeFully(int fd, const void* data, std::size_t count);

// For the program's start: a write past RLIMIT_FSIZE anywhere in the process (Qt's own files, a
// redirected stdout) fails with EFBIG instead of killing it.
void ignoreFileSizeSignal();

// After a listing of `entries` names, which made and dropped far more than it keeps: for a large
// folder the freed memory of every allocator arena goes back to the system, so that it is not
// held for the program's life.
void returnFreedMemoryAfter(std::size_t entries);

} // namespace host
