// The DOS drive table and path resolution behind windows.h's dos:: calls, for the listing
// service that builds on them.
#pragma once

#include <string>
#include <vector>

namespace dos {

// Reads the drive table again from the profile's [Drives] section and starts afresh: the drive
// holding the host's working directory becomes current there, every other drive at its root.
void loadDosDrives();

// The host path that a DOS path names (components matched without regard to case), or empty when
// the path cannot name anything (an unknown drive, an empty path).
std::string hostPathOf(const char* dosPath);

struct DosDirEntry {
    std::string name; // as on disk
    bool isDirectory;
};

// The current drive's current directory: regular files and directories, sorted by name bytes;
// dot-files and names that a DOS path cannot spell (\ : * ? " < > | and control characters) left out.
std::vector<DosDirEntry> listCurrentDirectory();

// The letters of the drives there are, upper case, sorted.
std::vector<char> existingDrives();

// DOS wildcards, without regard to case: the name and the extension (after the last dot) are
// matched separately; "?" matches one character or none at the end of its part, "*" the rest of
// its part. So "*.*" matches every name and "*" only names without an extension.
bool matchesDosMask(const std::string& name, const std::string& mask);

} // namespace dos
