// Listing the current DOS directory and matching names against DOS masks, for the file dialogs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct DosDirEntry {
    std::string name; // as on disk
    bool isDirectory;
};

// The current drive's current directory: regular files and directories, sorted by name bytes;
// dot-files and names that a DOS path cannot spell (\ : * ? " < > | and control characters) left out.
std::vector<DosDirEntry> listCurrentDirectory();

enum EntryKinds : unsigned { kFiles = 1, kDirectories = 2 };

// The same entries, only those of `kinds`, handed to `visit` in the directory's own order, or in
// that of a sorted list (host::lessInListOrder) where a reading kept for the listings of one
// refresh serves it; a file is skipped before it costs a string. Such a reading tells `expect`
// first how many entries of `kinds` follow.
void visitCurrentDirectory(unsigned kinds, const std::function<void(std::string_view name, bool isDirectory)>& visit,
                           const std::function<void(std::size_t)>& expect = {});

// Starts reading the host's working directory, the first to be listed, while the program starts;
// the first listing of it waits for the read and may take what it found.
void readWorkingDirectoryAhead();

// DOS wildcards, without regard to case: the name and the extension (after the last dot) are
// matched separately; "?" matches one character or none at the end of its part, "*" the rest of
// its part. So "*.*" matches every name and "*" only names without an extension.
bool matchesDosMask(std::string_view name, std::string_view mask);

// Whether a listing shows a name: not a dot-file, and nothing a DOS path cannot spell or a DOS
// program would take for something else (\ : * ? " < > | and control characters).
bool isDosName(std::string_view name);

// The longest name the lists offer: the program's name buffers hold 128 bytes with the zero.
constexpr std::size_t kLongestListedName = 127;

// Why a file of that name is not in the lists, in words for the user ("its name holds a tab,
// which no list can show"); empty when it is listed.
std::string whyNotListed(std::string_view name);

} // namespace dos
