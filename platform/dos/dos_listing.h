// Listing the current DOS directory and matching names against DOS masks, for the file dialogs.
#pragma once

#include <string>
#include <vector>

namespace dos {

struct DosDirEntry {
    std::string name; // as on disk
    bool isDirectory;
};

// The current drive's current directory: regular files and directories, sorted by name bytes;
// dot-files and names that a DOS path cannot spell (\ : * ? " < > | and control characters) left out.
std::vector<DosDirEntry> listCurrentDirectory();

// DOS wildcards, without regard to case: the name and the extension (after the last dot) are
// matched separately; "?" matches one character or none at the end of its part, "*" the rest of
// its part. So "*.*" matches every name and "*" only names without an extension.
bool matchesDosMask(const std::string& name, const std::string& mask);

} // namespace dos
