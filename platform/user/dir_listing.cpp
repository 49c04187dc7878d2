// Listing the current DOS directory for the file dialogs.
#include "dir_listing.h"

#include "ascii_case.h"
#include "dos_drives.h"
#include "dos_listing.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// Names that would not fit the program's 128-byte name buffers are not offered.
constexpr std::size_t kLongestName = dos::kLongestListedName;

int entryRank(const std::string& e) {
    if (e == "[..]")
        return 0;
    if (e.size() == 5 && e.compare(0, 2, "[-") == 0 && e.compare(3, 2, "-]") == 0)
        return 2;
    if (e.size() >= 2 && e.front() == '[' && e.back() == ']')
        return 1;
    return 3;
}

} // namespace

void sortEntries(std::vector<std::string>& entries) {
    // A listing its reader kept comes in this order already.
    if (std::is_sorted(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
            const int ra = entryRank(a), rb = entryRank(b);
            return ra != rb ? ra < rb : host::lessInListOrder(a, b);
        }))
        return;
    // A sort of 10,000 names compares about 140,000 pairs: each compares the entries' ranks and
    // first eight lowered bytes as numbers, and only names alike in those compare whole.
    struct Key {
        int rank;
        std::uint64_t head; // lowered bytes, the first the most significant; zeros past the end
        std::uint32_t index;
    };
    std::vector<Key> keys(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b)
            head = (head << 8) | (b < e.size() ? static_cast<unsigned char>(host::asciiLower(e[b])) : 0u);
        keys[i] = Key{entryRank(e), head, std::uint32_t(i)};
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.head != b.head)
            return a.head < b.head;
        return host::lessInListOrder(entries[a.index], entries[b.index]);
    });
    std::vector<std::string> sorted;
    sorted.reserve(entries.size());
    for (const Key& k : keys)
        sorted.push_back(std::move(entries[k.index]));
    entries = std::move(sorted);
}

DirListing listDirectoryForDialog(char* spec, std::size_t specSize, UINT flags) {
    std::string text = spec;
    std::size_t cut = text.find_last_of(":\\");
    std::string directory = cut == std::string::npos ? "" : text.substr(0, cut + 1);
    std::string fileSpec = cut == std::string::npos ? text : text.substr(cut + 1);
    if (directory.size() >= 2 && directory[1] == ':' && std::isalpha(static_cast<unsigned char>(directory[0]))) {
        dos::setDrive(host::asciiUpper(directory[0]) - 'A' + 1);
        directory.erase(0, 2);
    }
    if (!directory.empty()) {
        // "\" alone is the root; a trailing backslash is dropped otherwise.
        if (directory.size() > 1 && directory.back() == '\\')
            directory.pop_back();
        dos::chdir(directory.c_str());
    }
    if (fileSpec.empty())
        fileSpec = "*.*";

    DirListing listing;
    const bool directoriesAndDrives = (flags & DDL_EXCLUSIVE) && (flags & (DDL_DIRECTORY | DDL_DRIVES));
    if (directoriesAndDrives) {
        char cwd[260];
        bool atRoot = dos::getcwd(cwd, sizeof cwd) && std::strlen(cwd) == 3;
        if ((flags & DDL_DIRECTORY) && !atRoot)
            listing.entries.push_back("[..]");
        if (flags & DDL_DIRECTORY)
            dos::visitCurrentDirectory(dos::kDirectories, [&](std::string_view name, bool) {
                if (name.size() + 3 <= kLongestName)
                    listing.entries.push_back("[" + std::string(name) + "]");
            });
        if (flags & DDL_DRIVES)
            for (char d : dos::existingDrives())
                listing.entries.push_back(std::string("[-") + host::asciiLower(d) + "-]");
    } else {
        dos::visitCurrentDirectory(
            dos::kFiles,
            [&](std::string_view name, bool) {
                // A file named like a bracketed directory entry would be taken for one.
                if (name.size() <= kLongestName && name.front() != '[' && dos::matchesDosMask(name, fileSpec))
                    listing.entries.emplace_back(name);
            },
            [&](std::size_t most) { listing.entries.reserve(most); });
    }
    // In the directory's order: the list box sorts what it is given (LBS_SORT).

    char cwd[260];
    if (dos::getcwd(cwd, sizeof cwd))
        listing.currentPath = cwd;
    if (specSize > 0) {
        std::size_t n = std::min(fileSpec.size(), specSize - 1);
        std::memcpy(spec, fileSpec.data(), n);
        spec[n] = '\0';
    }
    return listing;
}

std::string shortenPath(const std::string& path, const std::function<bool(const std::string&)>& fits) {
    if (fits(path))
        return path;
    std::string head = path.size() >= 3 && path[1] == ':' ? path.substr(0, 3) : "";
    std::string tail = path.substr(head.size());
    // Drop leading directories one at a time until the rest fits behind "...\".
    while (true) {
        std::size_t slash = tail.find('\\');
        if (slash == std::string::npos)
            break;
        tail.erase(0, slash + 1);
        std::string candidate = head + "...\\" + tail;
        if (fits(candidate))
            return candidate;
    }
    std::string candidate = head + "...\\" + tail;
    while (tail.size() > 1 && !fits(candidate)) {
        tail.pop_back();
        candidate = head + "...\\" + tail;
    }
    return candidate;
}

std::string selectionFromEntry(const std::string& entry, bool& isDirectoryOrDrive) {
    isDirectoryOrDrive = true;
    switch (entryRank(entry)) {
    case 0:
        return "..\\";
    case 1:
        return entry.substr(1, entry.size() - 2) + "\\";
    case 2:
        return std::string(1, entry[2]) + ":";
    default:
        isDirectoryOrDrive = false;
        return entry;
    }
}
