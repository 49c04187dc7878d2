// The thumbnailer as the file managers run it, installed by `cmake --install`: GNOME's thumbnail
// factory (which sandboxes it with bubblewrap, as Nautilus does) and Tumbler's D-Bus service
// (Thunar's) each write the thumbnails of a classic icon, an NE and a PE library into the test's
// own ~/.cache/thumbnails, with the file's URI and mtime; their pixels are what the icons hold.
#include "thumbnail_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

namespace {

const std::string kLibraries = GLYPHWELL_LIBRARIES, kSamples = GLYPHWELL_SAMPLES;

// Single quotes keep the shell from expanding anything; a quote inside closes the string, adds an
// escaped one and reopens it, so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The exit status is dropped and a failed popen gives no lines, so the caller must judge success
// by the number of lines. Text is gathered whole before it is split, which keeps a line longer
// than the buffer in one piece.
std::vector<std::string> linesOf(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::array<char, 4096> buffer;
    std::string text;
    while (std::fgets(buffer.data(), int(buffer.size()), pipe))
        text += buffer.data();
    ::pclose(pipe);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Subject {
    std::string name;
    std::string path;
    thumbnail::Picture want;
};

// The parameter names the file manager and goes to the helper script as its mode. Both runs share
// one install.
class DesktopThumbnails : public ::testing::TestWithParam<const char*> {
protected:
    // The install, in a folder of its own, seen at /usr/local by what runs inside `inView`: the
    // sandbox GNOME makes shows only /usr.
    static void SetUpTestSuite() {
        install_ = new TempFolder(kShortTempRoot);
        // DESTDIR puts the files under the folder's own usr/local while the install prefix remains
        // /usr/local, the place where `inView` binds them.
        const std::string command = "DESTDIR=" + shellQuoted(install_->host) + " cmake --install " + shellQuoted(GLYPHWELL_BUILD_DIR) +
                                    " --prefix /usr/local >" + shellQuoted(install_->host + "/install.log") + " 2>&1";
        installed_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete install_;
        install_ = nullptr;
    }

    // `command` is inserted as it stands, so its arguments must already be quoted. With
    // XDG_CACHE_HOME unset, the cache falls back to .cache under the test's HOME, where the
    // thumbnails are looked for.
    std::string inView(const std::string& home, const std::string& command) const {
        return "bwrap --dev-bind / / --ro-bind " + shellQuoted(install_->host + "/usr/local") + " /usr/local env -u XDG_CACHE_HOME HOME=" +
               shellQuoted(home) + " XDG_DATA_HOME=" + shellQuoted(home + "/.local/share") +
               " XDG_DATA_DIRS=/usr/local/share:/usr/share " + command + " 2>" + shellQuoted(home + "/stderr");
    }

    static TempFolder* install_;
    static bool installed_;
};

TempFolder* DesktopThumbnails::install_ = nullptr;
bool DesktopThumbnails::installed_ = false;

TEST_P(DesktopThumbnails, WriteTheIconsIntoTheThumbnailCache) {
    ASSERT_TRUE(installed_) << "cmake --install failed: see " << install_->host << "/install.log";
    // Tries a minimal sandbox first, so a machine that forbids namespaces skips the test and does
    // not fail it.
    if (std::system("bwrap --ro-bind /usr /usr --symlink usr/lib64 /lib64 --symlink usr/lib /lib --unshare-all /usr/bin/true 2>/dev/null") != 0)
        GTEST_SKIP() << "bubblewrap cannot make a sandbox here (no user namespaces?)";
    const std::string mode = GetParam();

    TempFolder home(kShortTempRoot), files(kShortTempRoot);
    std::vector<bool> masked(32 * 32);
    // `i % 32` is the column: 35 is column 3 of the second row and is masked, 36 is column 4 and
    // is not.
    for (std::size_t i = 0; i < masked.size(); ++i)
        masked[i] = i % 32 < 4; // the left four columns clear
    const Bytes classic = savedIcon(16, 32, iconPattern(32, 32, 3, 2), masked);
    // The factor 4 brings the 32-pixel icon to the 128 pixels of a normal thumbnail.
    std::vector<Subject> subjects = {{"classic icon", files.write("classic.ico", classic), expectedPicture(imageOfIcon(classic), 4)}};
    for (const char* name : {"icons.icl", "icons64.dll"}) {
        const std::string path = kLibraries + "/" + name;
        if (!std::filesystem::exists(path)) {
            // A library may be absent only when its build tool is; the NE one needs none, so its
            // absence fails the test.
            ASSERT_FALSE(toolMissingFor(name).empty()) << path << " was not built";
            continue;
        }
        const FixtureImage& image = shownImage(firstGroupOf(path, kSamples));
        // An icon directory stores a side of 256 as 0. The factor below is a whole-number
        // division: a 48-pixel image is enlarged 2 times, to 96 pixels, not 128.
        const int side = std::max(image.width ? image.width : 256, image.height ? image.height : 256);
        std::filesystem::copy_file(path, files.host + "/" + name);
        subjects.push_back({name, files.host + "/" + name, expectedPicture(image, 128 / side)});
    }

    std::string command = "/usr/bin/python3 " + shellQuoted(GLYPHWELL_DESKTOP_THUMBNAILS) + " " + mode;
    // Tumbler is reached over D-Bus, so it gets a session bus of its own, apart from the
    // desktop's. The daemon's path must come before the subjects' paths.
    if (mode == std::string("tumbler"))
        command = "dbus-run-session -- " + command + " " + shellQuoted(GLYPHWELL_TUMBLERD);
    // The order matters: line i of the output is checked against subject i.
    for (const Subject& s : subjects)
        command += " " + shellQuoted(s.path);
    const std::vector<std::string> made = linesOf(inView(home.host, command));
    // Standard error is read before the count is checked, so that a failure can show what the
    // tools printed.
    const Bytes said = home.read("stderr");
    ASSERT_EQ(made.size(), subjects.size()) << "what it said: " << std::string(said.begin(), said.end());
    for (std::size_t i = 0; i < subjects.size(); ++i) {
        SCOPED_TRACE(subjects[i].name);
        // Finding the prefix at position 0 proves that the thumbnail went into the test's home and
        // not the user's own cache.
        ASSERT_EQ(made[i].rfind(home.host + "/.cache/thumbnails/normal/", 0), 0u) << made[i];
        PngFile png = readPngFile(made[i]);
        struct stat st {};
        ASSERT_EQ(::stat(subjects[i].path.c_str(), &st), 0);
        // A key missing from the PNG leaves its string empty, which fails the comparisons below.
        std::string uri, mtime;
        for (const auto& [key, value] : png.text) {
            if (key == "Thumb::URI")
                uri = value;
            if (key == "Thumb::MTime")
                mtime = value;
        }
        // The path is compared unescaped, so it must hold no character that a URI percent-encodes,
        // such as a space.
        EXPECT_EQ(uri, "file://" + subjects[i].path);
        // Whole seconds (GNOME), or with the microseconds too (Tumbler).
        char micro[16];
        // Padding keeps the leading zeros: 12,345,678 ns is 12,345 microseconds, written
        // ".012345".
        std::snprintf(micro, sizeof micro, ".%06ld", long(st.st_mtim.tv_nsec / 1000));
        const std::string seconds = std::to_string(st.st_mtim.tv_sec);
        EXPECT_TRUE(mtime == seconds || mtime == seconds + micro) << mtime << " for " << seconds << micro;
        EXPECT_EQ(firstDifference(png.picture, subjects[i].want), "");
    }
}

// The parameter doubles as the test name's suffix, so a new value may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(FileManagers, DesktopThumbnails, ::testing::Values("gnome", "tumbler"),
                         [](const auto& param) { return std::string(param.param); });

} // namespace
