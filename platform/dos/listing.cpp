// Listing the current DOS directory, and DOS masks matched against its names.
#include "dos_listing.h"

#include "folder_readings.h"

#include "dos_drives.h"
#include "dos_libraries.h"
#include "icon_library.h"

#include "ascii_case.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns the host directory behind the current DOS one into names for a caller, and tests names
// against DOS masks. The visitor takes either a library's contents or a folder's; the listing
// collects what it passes on and sorts it. Name checks and mask matching stand apart from that
// path, so a caller applies them itself.
bool matchPart(std::string_view name, std::string_view mask) {
    std::size_t i = 0;
    for (char m : mask) {
        if (m == '*')
            return true; // DOS fills the rest of the part with "?"
        if (m == '?') {
            if (i < name.size())
                ++i;
            continue;
        }
        if (i >= name.size() || host::asciiLower(name[i]) != host::asciiLower(m))
            return false;
        ++i;
    }
    return i == name.size();
}

void splitExtension(std::string_view text, std::string_view& base, std::string_view& extension) {
    // The last dot splits: "A.B.TXT" gives "A.B" and "TXT". Without a dot, npos makes the base the
    // whole text.
    std::size_t dot = text.rfind('.');
    base = text.substr(0, dot);
    // npos + 1 wraps to 0, so without this test a name with no dot would be its own extension.
    extension = (dot == std::string_view::npos) ? std::string_view() : text.substr(dot + 1);
}

} // namespace

namespace dos {

namespace {

// The first byte of `name` that a DOS path cannot spell or a list cannot show; none: 0.
unsigned char unlistedByte(std::string_view name) {
    // Unsigned, or UTF-8 bytes from 0x80 up could be negative and count as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::strchr("\\:*?\"<>|", c))
            return c;
    return 0;
}

} // namespace

bool isDosName(std::string_view name) { return !name.empty() && name[0] != '.' && !unlistedByte(name); }

std::string whyNotListed(std::string_view name) {
    if (name.empty())
        return "it has no name";
    if (name[0] == '.')
        return "its name begins with a dot, which hides it";
    if (unsigned char c = unlistedByte(name)) {
        if (c == '\n')
            return "its name holds a line break, which no list can show";
        if (c == '\t')
            return "its name holds a tab, which no list can show";
        if (c < 0x20 || c == 0x7F)
            return "its name holds a control character, which no list can show";
        return std::string("its name holds \"") + char(c) + "\", which a DOS path cannot spell";
    }
    // Counted in bytes, not characters; isDosName does not test this limit.
    if (name.size() > kLongestListedName)
        return "its name is longer than the " + std::to_string(kLongestListedName) + " bytes a list holds";
    return {};
}

void visitCurrentDirectory(unsigned kinds, const std::function<void(std::string_view, bool)>& visit,
                           const std::function<void(std::size_t)>& expect) {
    const std::string folder = currentHostDirectory();
    // Without kFiles a library is only recognised and nothing is visited; a false result falls
    // through to the folder.
    if (exe::hasLibraryExtension(folder) && (kinds & kFiles ? visitLibrary(folder, visit) : isLibraryFile(folder)))
        return;
    visitFolder(folder, kinds, visit, expect);
}

std::vector<DosDirEntry> listCurrentDirectory() {
    std::vector<DosDirEntry> entries;
    visitCurrentDirectory(kFiles | kDirectories, [&](std::string_view name, bool isDirectory) {
        entries.push_back({std::string(name), isDirectory});
    });
    // Byte order, so "Z" sorts before "a".
    std::sort(entries.begin(), entries.end(),
              [](const DosDirEntry& a, const DosDirEntry& b) { return a.name < b.name; });
    return entries;
}

// "*.*" accepts "README", as "*" matches an empty extension, while "*" alone refuses "A.TXT".
bool matchesDosMask(std::string_view name, std::string_view mask) {
    std::string_view nameBase, nameExtension, maskBase, maskExtension;
    splitExtension(name, nameBase, nameExtension);
    splitExtension(mask, maskBase, maskExtension);
    return matchPart(nameBase, maskBase) && matchPart(nameExtension, maskExtension);
}

} // namespace dos
