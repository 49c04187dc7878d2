// The converter's options and its help.
#include "convert_options.h"

#include "library_icons.h"

#include "ascii_case.h"
#include "icon_library.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace convert {

// Turns the command line into an Options value in one pass over the arguments, followed by checks
// that need all of them together. Names from a --files-from list then join the inputs, folders are
// expanded to the pictures in them, and libraries to their groups, in that order, since each step
// feeds the next. Inputs and their subfolders travel as two parallel vectors, so a step that adds
// or drops an input must do the same to both. A mistake by the user leaves as a thrown UsageError,
// while a folder that cannot be listed in full only gets a warning.
extern const char kUsage[] = "Usage: glyphwell --convert [OPTIONS] INPUT... (-o OUTPUT.ico | --out-dir DIR)\n"
                             "       glyphwell --convert [OPTIONS] --files-from FILE --out-dir DIR\n";
// Facts held elsewhere are repeated here by hand: the default time limit is kDefaultTimeLimit, and
// the picture suffixes are those in isPictureName. Change them together.
extern const char kHelp[] =
    "Converts pictures to classic Windows 3.0 icons, without a window.\n"
    "\n"
    "  -o OUTPUT.ico      the icon of the one INPUT; - writes it to standard output\n"
    "  --out-dir DIR      one icon a picture, named after it with .ico (DIR is made if needed)\n"
    "  --colors N         16 (default), 8 or 2\n"
    "  --size WxH         32x32 (default), or 32x16 with --colors 2\n"
    "  --dither           spread each pixel's colour error to its neighbours (Floyd-Steinberg)\n"
    "                     instead of taking the nearest colour\n"
    "  --mask             pixels under 50% opacity become transparent (AND mask); without it the\n"
    "                     mask is zero and transparency shows white\n"
    "  --fit              keep the picture's proportions, centred on white, instead of stretching\n"
    "  -r, --recursive    convert the pictures in each folder given and in its subfolders, their\n"
    "                     icons in the same layout under DIR: PICS/a/b.png makes DIR/PICS/a/b.ico\n"
    "  --files-from FILE  take the inputs from FILE, one name a line (- reads standard input)\n"
    "  -0, --null         names in that list end with a NUL byte, not a newline (find -print0)\n"
    "  -j N, --jobs N     convert N pictures at a time (default: one a core this process may use)\n"
    "  --time-limit S     give up on a picture after S seconds (default 120)\n"
    "  -v, --verbose      say how many pictures are converted how many at a time\n"
    "  -q, --quiet        no progress line (a terminal is shown one for a batch that takes\n"
    "                     over a second: pictures done, a second, time left)\n"
    "  --help             show this and stop\n"
    "\n"
    "Inputs: PNG, JPEG, WebP (libwebp), TIFF (libtiff), BMP, GIF, XPM, PPM, ICO, CUR and any\n"
    "other picture Qt reads; SVG and SVGZ, drawn by librsvg.\n"
    "A PNG, JPEG, SVG, WebP or TIFF of any size up to 2^30 pixels (32768 x 32768) is read a few\n"
    "rows at a time, in memory that does not grow with it (a JPEG decoded at an eighth where\n"
    "that is enough, a WebP scaled by libwebp; a progressive JPEG keeps its coefficients in a\n"
    "temporary file in TMPDIR); a lossless WebP, which libwebp holds whole, and other formats\n"
    "are decoded whole, up to 40 MiB. gAMA and colour profiles are not applied.\n"
    "An icon library (NE or PE .exe .dll .icl .cpl .scr .drv) is each of its icon groups, made\n"
    "LIBRARY-GROUP.ico; LIBRARY:GROUP is one of them.\n"
    "A folder with -r stands for its pictures (names ending .png .jpg .jpeg .svg .svgz .webp\n"
    "  .tif .tiff .bmp .gif .xpm .ppm .pgm .pbm .ico .cur) and its icon libraries; a folder\n"
    "  without -r is named and skipped.\n"
    "An INPUT of - is one picture read from standard input (with -o). Of an ICO or CUR file\n"
    "the image nearest 32 x 32 is taken. Pictures are scaled by averaging the area each\n"
    "icon pixel covers. Inputs are converted in parallel. An input that cannot be read, or is\n"
    "not a regular file, is named on standard error and skipped; an output that would replace\n"
    "an input is refused. Each icon is written completely or not at all.\n"
    "Exit status: 0 all converted, 1 some input failed, 2 usage error.\n";

namespace {

// Accepts both "NAME VALUE" and "NAME=VALUE". The first form advances the caller's `i`, so that
// the loop in parseOptions does not take the value for an argument of its own. `value` is written
// only when the result is true.
bool takeValue(const std::string& arg, const char* name, int& i, int argc, char** argv, std::string& value) {
    std::size_t n = std::strlen(name);
    if (arg == name) {
        if (i + 1 >= argc)
            throw UsageError{std::string(name) + " needs a value"};
        // The next argument is taken whatever it looks like, which is what lets "-o -" and
        // "--files-from -" work.
        value = argv[++i];
        return true;
    }
    // At least one character must follow the "=", so "--size=" matches nothing and ends as an
    // unknown option. Testing the length first also keeps arg[n] in range.
    if (arg.size() > n + 1 && arg.compare(0, n, name) == 0 && arg[n] == '=') {
        value = arg.substr(n + 1);
        return true;
    }
    return false;
}

// A whole number from `low` to `high`, or a usage error naming `option`.
int numberOf(const std::string& value, const char* option, int low, int high) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise refuse
    // a good number.
    errno = 0;
    long n = std::strtol(value.c_str(), &end, 10);
    // An empty value needs its own test, because strtol then leaves `end` on the terminating NUL
    // as it does after a whole number. "12x" stops at the x and is refused.
    if (value.empty() || *end != '\0' || errno != 0 || n < low || n > high)
        throw UsageError{std::string(option) + " takes a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + value + "\""};
    return int(n);
}

// An empty field stands for "not given yet", so no separate flag is kept for each option.
void setOnce(std::string& field, const std::string& value, const char* option) {
    if (!field.empty())
        throw UsageError{std::string(option) + " is given twice"};
    field = value;
}

// The names in the list `from` names (- is standard input), each ending with `end`; empty
// names are none.
std::vector<std::string> namesListed(const std::string& from, char end) {
    std::ifstream file;
    if (from != "-") {
        file.open(from, std::ios::binary);
        if (!file)
            throw UsageError{"--files-from " + from + ": " + std::strerror(errno)};
    }
    std::istream& in = from == "-" ? std::cin : file;
    std::vector<std::string> names;
    // A last name without its terminator still counts. getline clears `name` before filling it, so
    // reusing the string after it was moved from is fine.
    for (std::string name; std::getline(in, name, end);)
        if (!name.empty())
            names.push_back(std::move(name));
    // The normal end of the list sets failbit too; only badbit tells of a failed read.
    if (in.bad())
        throw UsageError{"--files-from " + from + ": cannot be read"};
    return names;
}

// Used only for what is found inside a folder: a file named directly by the user is not judged by
// its suffix here. Only the last suffix counts, in either case, so "a.b.PNG" is a picture.
bool isPictureName(const fs::path& name) {
    std::string suffix = name.extension().string();
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), host::asciiLower);
    for (const char* known : {".png", ".jpg", ".jpeg", ".svg", ".svgz", ".webp", ".tif", ".tiff", ".bmp", ".gif", ".xpm",
                              ".ppm", ".pgm", ".pbm", ".ico", ".cur"})
        if (suffix == known)
            return true;
    return exe::hasLibraryExtension(name.string());
}

// Each input that is a folder, with -r, becomes the pictures in it and its subfolders, in the
// order of their names, each with the folder its icon goes in; without -r it stays, to be
// named and skipped.
void expandFolders(Options& o) {
    std::vector<std::string> inputs, within;
    struct stat st {};
    for (std::string& input : o.inputs) {
        // stat follows links, so a link to a folder is expanded like the folder. A name that
        // cannot be looked up stays an input.
        if (!o.recursive || input == "-" || ::stat(input.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            inputs.push_back(std::move(input));
            within.emplace_back();
            continue;
        }
        const fs::path top = fs::path(input).lexically_normal();
        // A trailing slash leaves an empty filename, so for "a/PICS/" the name comes from the
        // parent path: "PICS".
        fs::path named = top.filename().empty() ? top.parent_path().filename() : top.filename();
        // These name no folder to create under the output folder, and ".." would put the icons
        // outside it.
        if (named == "." || named == "..")
            named.clear();
        std::vector<fs::path> found;
        std::error_code ec;
        // Links to folders met on the way are not entered. An error ends the walk, but the
        // pictures found before it are kept.
        for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
             it.increment(ec))
            if (isPictureName(it->path()) && !it->is_directory(ec))
                found.push_back(it->path());
        if (ec)
            std::fprintf(stderr, "glyphwell: %s: cannot list every folder in it (%s)\n", input.c_str(), ec.message().c_str());
        // The file system lists in no particular order. Sorting makes runs repeatable, and also
        // settles which input gets an icon two of them would write, as planJobs gives it to the
        // earlier one.
        std::sort(found.begin(), found.end());
        for (const fs::path& file : found) {
            inputs.push_back(file.string());
            // For the input "PICS", the file PICS/a/b.png is "a/b.png" relative to it; its parent
            // "a" joined to "PICS" gives "PICS/a".
            within.push_back((named / file.lexically_relative(top).parent_path()).lexically_normal().string());
            if (within.back() == ".")
                within.back().clear();
        }
    }
    o.inputs = std::move(inputs);
    // With no subfolder at all the vector is left empty, which planJobs reads as every icon going
    // straight into the output folder; otherwise it has one entry an input.
    o.within = std::any_of(within.begin(), within.end(), [](const std::string& w) { return !w.empty(); }) ? std::move(within)
                                                                                                        : std::vector<std::string>();
}

} // namespace

Options parseOptions(int argc, char** argv) {
    Options o;
    int first = argc > 1 && std::strcmp(argv[1], "--convert") == 0 ? 2 : 1;
    bool optionsEnded = false;
    std::string value, size = "32x32", filesFrom;
    bool nulSeparated = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is standard input, not an option. After "--" even "-x.png" is an input.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            o.inputs.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--quiet" || arg == "-q") {
            o.quiet = true;
        } else if (arg == "--verbose" || arg == "-v") {
            o.verbose = true;
        } else if (arg == "--recursive" || arg == "-r") {
            o.recursive = true;
        } else if (arg == "--null" || arg == "-0") {
            nulSeparated = true;
        } else if (takeValue(arg, "--files-from", i, argc, argv, value)) {
            setOnce(filesFrom, value, "--files-from");
        } else if (arg == "--dither") {
            o.kind.dither = true;
        } else if (arg == "--mask") {
            o.kind.mask = true;
        } else if (arg == "--fit") {
            o.kind.fit = true;
        } else if (takeValue(arg, "-o", i, argc, argv, value) || takeValue(arg, "--output", i, argc, argv, value)) {
            setOnce(o.output, value, "-o");
        } else if (takeValue(arg, "--out-dir", i, argc, argv, value)) {
            setOnce(o.outDir, value, "--out-dir");
        } else if (takeValue(arg, "--colors", i, argc, argv, value)) {
            // Comparing the text first means stoi below sees only these three strings and cannot
            // throw.
            if (value != "16" && value != "8" && value != "2")
                throw UsageError{"--colors takes 16, 8 or 2, not \"" + value + "\""};
            o.kind.colors = std::stoi(value);
        } else if (takeValue(arg, "--size", i, argc, argv, value)) {
            // Checked after the loop, because 32x16 depends on --colors, which may come later. A
            // repeated --size replaces the earlier one.
            size = value;
        } else if (takeValue(arg, "-j", i, argc, argv, value) || takeValue(arg, "--jobs", i, argc, argv, value)) {
            o.jobs = unsigned(numberOf(value, "-j", 1, 4096));
        } else if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
            // The attached form, "-j4". It must come after takeValue, or "-j=4" would arrive here
            // as the number "=4".
            o.jobs = unsigned(numberOf(arg.substr(2), "-j", 1, 4096));
        } else if (takeValue(arg, "--time-limit", i, argc, argv, value)) {
            o.timeLimit = numberOf(value, "--time-limit", 1, 86400);
        } else {
            throw UsageError{"unknown option " + arg};
        }
    }
    // Help needs no inputs or output and reads no list, but an unknown option anywhere on the line
    // has already thrown.
    if (o.help)
        return o;
    if (size != "32x32" && size != "32x16")
        throw UsageError{"--size takes 32x32 or 32x16, not \"" + size + "\""};
    o.kind.height = size == "32x16" ? 16 : 32;
    if (o.kind.height == 16 && o.kind.colors != 2)
        throw UsageError{"--size 32x16 icons have 2 colours: add --colors 2"};
    if (nulSeparated && filesFrom.empty())
        throw UsageError{"-0 is of the list --files-from reads: give --files-from FILE"};
    if (!filesFrom.empty()) {
        // Tested before the list is read, as standard input cannot serve as both.
        if (filesFrom == "-" && std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end())
            throw UsageError{"standard input is the list of names (--files-from -), not a picture"};
        std::vector<std::string> listed = namesListed(filesFrom, nulSeparated ? '\0' : '\n');
        o.inputs.insert(o.inputs.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    if (o.inputs.empty())
        throw UsageError{filesFrom.empty() ? "no input picture" : "no input picture (the list " + filesFrom + " names none)"};
    // Equal means both are missing or both are given; exactly one is wanted.
    if (o.output.empty() == o.outDir.empty())
        throw UsageError{"give either -o OUTPUT.ico or --out-dir DIR"};
    // Folders go first, since they may contain libraries for the next step to split into groups.
    expandFolders(o);
    o.inputs = expandLibraries(o.inputs, o.within);
    // Counted after expansion: -o with -r is accepted for a folder holding one picture, and
    // refused for one that yields several inputs.
    if (!o.output.empty() && o.inputs.size() > 1)
        throw UsageError{"-o names one icon, but there are " + std::to_string(o.inputs.size()) +
                         " inputs: use --out-dir"};
    // Also after expansion, so that a "-" read from the list is caught too.
    if (!o.outDir.empty() && std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end())
        throw UsageError{"standard input (-) has no name to give its icon: use -o"};
    return o;
}

} // namespace convert
