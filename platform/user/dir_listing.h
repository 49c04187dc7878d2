// The listing services of the file dialogs over the DOS stand-in, without any widget: what
// DlgDirList puts into a list and a path static, and what DlgDirSelect makes of an entry.
#pragma once

#include "windows.h"

#include <functional>
#include <string>
#include <vector>

struct DirListing {
    std::vector<std::string> entries; // "[name]", "[..]", "[-c-]" or plain file names, unsorted
    std::string currentPath;          // "C:\DIR\SUB"
};

// Makes the drive and directory in front of the file spec current, lists the current directory by
// `flags` (0: files matching the file pattern; DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE: every
// subdirectory and drive) and leaves only the file spec in `spec` (at most `specSize` bytes).
DirListing listDirectoryForDialog(char* spec, std::size_t specSize, UINT flags);

// The path as it fits: whole, or its drive, "\...\" and as many trailing directories as fit.
std::string shortenPath(const std::string& path, const std::function<bool(const std::string&)>& fits);

// A list entry as a name to navigate or open: "[ICONS]" -> "ICONS\", "[-d-]" -> "d:", "[..]" -> "..\";
// a file stays as it is. `isDirectoryOrDrive` says which it was.
std::string selectionFromEntry(const std::string& entry, bool& isDirectoryOrDrive);

// Puts `entries` in the order of a sorted directory list: parent, directories, drives, files;
// names without regard to case, and names equal but for case by their bytes.
void sortEntries(std::vector<std::string>& entries);
