// Icon libraries as read-only folders of the DOS layer: a library is listed as a directory, can be
// made current, and its groups are files that open as classic icon files made on reading.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <time.h>

namespace dos {

// Whether `name` in the folder `dirFd` is a regular file with a library's name that holds an
// icon group that can be shown: its headers and resource directory are read once, and again only
// when the file changed.
bool isLibraryAt(int dirFd, const char* name);

// A folder as a listing found it, unchanged for a while.
struct SettledFolder {
    dev_t device;
    ino_t inode;
    timespec modified, changed;
};

// The same for a listing of a folder: while it stays `settled` as it was, a file of it that was
// looked at is taken by its inode as it was found, unlooked at (a file replaced by a rename has
// another inode, and changes the folder); a rewrite in place is seen once the folder changes.
bool isLibraryAt(int dirFd, const char* name, ino_t inode, const SettledFolder* settled);

// Whether the host path names a library (the same test, by path).
bool isLibraryFile(const std::string& hostPath);

// The groups of the library `hostPath` as file names, handed to `visit`; false when it is no library.
bool visitLibrary(const std::string& hostPath, const std::function<void(std::string_view name, bool isDirectory)>& visit);

// For "/folder/library.dll/NAME.ICO" (NAME without regard to case): a file descriptor, at its
// start, of an unnamed file holding the group as a classic icon file; -1 for any other path.
int openLibraryEntry(const std::string& hostPath);

// For "/folder/library.dll/NAME.ICO": the group's image nearest 32 x 32 (the most colours among
// equals) as an icon file of that one image, for a reader of any icon; with `rank` 1, 2 ... the
// next nearest, for when that one cannot be read. Empty for any other path, or past its images.
std::vector<std::uint8_t> nearestImageOfLibraryEntry(const std::string& hostPath, std::size_t rank = 0);

// The folder the host's working directory can be: a library's own folder for a path in it.
std::string hostFolderFor(const std::string& hostPath);

// For "/folder/library.dll/NAME.ICO": a copy of the entry, as a real file in
// $XDG_CACHE_HOME/glyphwell/ under the entry's name, for a program that cannot read the library;
// empty for any other path, or when the copy could not be written.
std::string cachedCopyOfLibraryEntry(const std::string& hostPath);

// How a group without a VGA image becomes a classic icon: handed its image nearest 32 x 32 as an
// icon file of one image, it gives the classic icon file's bytes, or none. Installed at start-up
// by what can read any picture (the DOS layer reads none); without it such groups cannot be opened.
using IconRendition = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t> iconFile);
void setIconRendition(IconRendition rendition);

} // namespace dos
