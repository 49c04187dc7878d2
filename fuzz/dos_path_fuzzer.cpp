// Fuzz target: DOS masks against names, and DOS paths resolved on a drive. A mask matches as the
// DOS rules say (checked against a plain reading of them); a path on a drive, whatever its
// "..", "." and separators, names nothing outside the drive's folder, and no directory change
// leaves it.
#include "dos_drives.h"
#include "dos_listing.h"
#include "fuzz_input.h"
#include "windows.h"

#include "ascii_case.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

using fuzzing::fail;

namespace {

struct DriveRig {
    std::string base, root;
    DriveRig() {
        char pattern[] = "/tmp/glyphwell-fuzz-XXXXXX";
        base = ::mkdtemp(pattern);
        root = base + "/drive";
        for (const char* folder : {"/drive", "/drive/Sub", "/drive/Sub/Deeper", "/config", "/config/glyphwell"})
            ::mkdir((base + folder).c_str(), 0700);
        std::ofstream(root + "/A.ico") << "icon";
        std::ofstream(base + "/config/glyphwell/win.ini") << "[Drives]\nD=" << root << "\n";
        ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        ::chdir(root.c_str());
        dos::loadDosDrives();
        if (dos::getDrive() != 4)
            fail("drive D: is not current in its folder");
    }
    ~DriveRig() { std::system(("rm -rf '" + base + "'").c_str()); }
};

DriveRig& rig() {
    static DriveRig instance;
    return instance;
}

// The DOS rule as written: within a part, "?" is any one character, or nothing once the name's
// part has ended; a "*" ends the mask's part and matches whatever is left of the name's.
bool partMatches(std::string_view name, std::string_view mask) {
    std::size_t star = mask.find('*');
    std::string_view fixed = mask.substr(0, star);
    if (star == std::string_view::npos && name.size() > fixed.size())
        return false;
    for (std::size_t j = 0; j < fixed.size(); ++j) {
        if (j >= name.size()) {
            if (fixed[j] != '?')
                return false;
        } else if (fixed[j] != '?' && host::asciiLower(fixed[j]) != host::asciiLower(name[j])) {
            return false;
        }
    }
    return true;
}

bool ruleMatches(std::string_view name, std::string_view mask) {
    auto split = [](std::string_view s) {
        std::size_t dot = s.rfind('.');
        return std::pair(s.substr(0, dot), dot == s.npos ? std::string_view() : s.substr(dot + 1));
    };
    auto [nameBase, nameExtension] = split(name);
    auto [maskBase, maskExtension] = split(mask);
    return partMatches(nameBase, maskBase) && partMatches(nameExtension, maskExtension);
}

std::string upper(std::string s) {
    for (char& c : s)
        c = host::asciiUpper(c);
    return s;
}

void checkMask(const std::string& name, const std::string& mask) {
    bool matched = dos::matchesDosMask(name, mask);
    if (matched != ruleMatches(name, mask))
        fail("\"" + mask + "\" " + (matched ? "matches" : "does not match") + " \"" + name + "\"");
    if (dos::matchesDosMask(upper(name), mask) != matched || dos::matchesDosMask(name, upper(mask)) != matched)
        fail("case changes whether \"" + mask + "\" matches \"" + name + "\"");
    if (!dos::matchesDosMask(name, name) || !dos::matchesDosMask(name, "*.*"))
        fail("\"" + name + "\" does not match itself or *.*");
}

// Inside the drive's folder: the folder itself or a name below it, with no "." or ".." part.
void checkInside(const std::string& resolved, const std::string& path, const std::string& root) {
    if (resolved.empty())
        fail("\"" + path + "\" on drive D: resolves to nothing");
    if (resolved.compare(0, root.size(), root) != 0 || (resolved.size() > root.size() && resolved[root.size()] != '/'))
        fail("\"" + path + "\" resolves to " + resolved + ", outside " + root);
    std::string_view below = std::string_view(resolved).substr(root.size());
    while (!below.empty()) {
        below.remove_prefix(1);
        std::string_view part = below.substr(0, below.find('/'));
        if (part.empty() || part == "." || part == "..")
            fail("\"" + path + "\" resolves to " + resolved + ", with a part \"" + std::string(part) + "\"");
        below.remove_prefix(part.size());
    }
}

void checkPath(const std::string& path, const std::string& root) {
    std::string onDrive = "D:" + path;
    checkInside(dos::hostPathOf(onDrive.c_str()), onDrive, root);
    checkInside(dos::hostPathAsTyped(onDrive.c_str()), onDrive, root);
    bool otherDrive = path.size() >= 2 && path[1] == ':' && host::asciiUpper(path[0]) != 'D';
    if (!otherDrive && !path.empty())
        checkInside(dos::hostPathOf(path.c_str()), path, root);
    if (!otherDrive && dos::chdir(onDrive.c_str()) == 0) {
        checkInside(dos::currentHostDirectory(), "cd " + onDrive, root);
        char cwd[256];
        if (dos::getcwd(cwd, sizeof cwd) && std::string_view(cwd).substr(0, 3) != "D:\\")
            fail("cd " + onDrive + " left drive D: for " + cwd);
    }
    dos::chdir("D:\\Sub");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DriveRig& r = rig();
    // A name, a mask, then a path.
    std::vector<std::string> p = fuzzing::pieces(data, size, 3);
    checkMask(p[0], p[1]);
    checkPath(p[2].c_str(), r.root); // a DOS path ends at its first NUL
    return 0;
}
