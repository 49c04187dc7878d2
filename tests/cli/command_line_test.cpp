// The command line of the real program: what each case prints, where, and its exit code; the
// display check on each platform Qt may take; and a named folder opening the browser there.
#include "launch_options.h"

#include "icon_fixtures.h"
#include "xvfb_session.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Environment = std::map<std::string, std::string>;

struct Ran {
    int exitCode = -1; // -1 when it ended by a signal
    std::string out, err;
};

// Runs the program in `directory` with only PATH and `environment` set, and collects both outputs.
Ran runGlyphwell(const std::vector<std::string>& arguments, const Environment& environment,
                 const std::string& directory) {
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]), ::close(errPipe[0]), ::close(outPipe[1]), ::close(errPipe[1]);
        if (::chdir(directory.c_str()) != 0)
            ::_exit(126);
        std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        std::vector<std::string> variables = {path};
        for (const auto& [key, value] : environment)
            variables.push_back(key + "=" + value);
        std::vector<char*> envp, argv = {const_cast<char*>(GLYPHWELL_PROGRAM)};
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execve(GLYPHWELL_PROGRAM, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]), ::close(errPipe[1]);
    Ran ran;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 30000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, std::size_t(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0) // it went on running, a window open on some display: end it
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

int linesOf(const std::string& text) {
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// ---- The program's answers --------------------------------------------------------------------

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Environment environment; // besides PATH; no display unless named here
    int exitCode;
    std::optional<std::string> out; // exactly this on standard output, when given
    std::vector<std::string> errHas; // each on standard error
    int errLines;                    // how many lines standard error holds; -1: the usage follows
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kUsage = "Usage: glyphwell [FOLDER | FILE]\n";
const std::string kLongName = std::string(124, 'n') + ".ico"; // 128 bytes, one more than a list holds

class CommandLine : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        folder.write("file.ico", makeIcon(16, 32, 32, std::vector<int>(32 * 32, 4)));
        for (const std::string& odd : {std::string("new\nline.ico"), std::string("tab\there.ico"),
                                       std::string("say \"hi\".ico"), std::string("a:b.ico"), kLongName})
            folder.write(odd, makeIcon(16, 32, 32, std::vector<int>(32 * 32, 4)));
        fs::create_directory(folder.host + "/runtime");
        ::mkfifo((folder.host + "/fifo").c_str(), 0600);
    }
    TempFolder folder;
};

TEST_P(CommandLine, PrintsAndExitsAsTheCaseSays) {
    const Case& c = GetParam();
    Environment environment = c.environment;
    for (auto& [key, value] : environment)
        if (value.starts_with("@"))
            value = folder.host + "/" + value.substr(1);
    Ran ran = runGlyphwell(c.arguments, environment, folder.host);
    EXPECT_EQ(ran.exitCode, c.exitCode) << "stderr: " << ran.err;
    if (c.out) {
        EXPECT_EQ(ran.out, *c.out);
    }
    for (const std::string& part : c.errHas)
        EXPECT_NE(ran.err.find(part), std::string::npos) << "stderr lacks \"" << part << "\": " << ran.err;
    if (c.errLines >= 0) {
        EXPECT_EQ(linesOf(ran.err), c.errLines) << ran.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        Case{"VersionWithoutADisplay", {"--version"}, {}, 0, "Glyphwell 1.0\n", {}, 0},
        Case{"HelpWithoutADisplay", {"--help"}, {}, 0, std::nullopt, {}, 0},
        Case{"HelpAfterAMissingFolder", {"no-such-folder", "--help"}, {}, 0, std::nullopt, {}, 0},
        Case{"UnknownOption", {"--frobnicate"}, {}, 2, "", {"unknown option --frobnicate", kUsage}, -1},
        Case{"MissingFolder", {"no-such-folder"}, {}, 2, "", {"glyphwell: no-such-folder: No such file or directory\n"}, 1},
        Case{"AFileWithoutADisplay", {"file.ico"}, {}, 1, "", {"DISPLAY is not set"}, 1},
        Case{"AFifo", {"fifo"}, {}, 2, "", {"glyphwell: fifo: neither a folder nor a file\n"}, 1},
        // A file no list can hold is named with the reason, and the browser opens on its folder.
        Case{"ANameWithALineBreak", {"new\nline.ico"}, {}, 1, "",
             {"glyphwell: new\\nline.ico: not shown: its name holds a line break", "DISPLAY is not set"}, 2},
        Case{"ANameWithATab", {"tab\there.ico"}, {}, 1, "", {"tab\\there.ico: not shown: its name holds a tab"}, 2},
        Case{"ANameWithAQuote", {"say \"hi\".ico"}, {}, 1, "", {"not shown: its name holds \"\"\", which a DOS path"}, 2},
        Case{"ANameWithAColon", {"a:b.ico"}, {}, 1, "", {"a:b.ico: not shown: its name holds \":\""}, 2},
        Case{"ANameTooLong", {kLongName}, {}, 1, "", {"not shown: its name is longer than the 127 bytes"}, 2},
        Case{"TwoFolders", {".", "runtime"}, {}, 2, "", {"more than one folder or file", kUsage}, -1},
        Case{"DashNamesAFolderAfterDoubleDash", {"--", "--help"}, {}, 2, "", {"glyphwell: --help: No such file"}, 1},
        Case{"NoDisplayAtAll", {}, {}, 1, "", {"DISPLAY is not set", "no Wayland display (XDG_RUNTIME_DIR is not set)"}, 1},
        Case{"NoDisplayWithAFolder", {"runtime"}, {}, 1, "", {"DISPLAY is not set"}, 1},
        Case{"DisplaysThatDoNotAnswer",
             {},
             {{"DISPLAY", ":64999"}, {"XDG_RUNTIME_DIR", "@runtime"}},
             1,
             "",
             {":64999 does not answer", "nothing listens at ", "/runtime/wayland-0"},
             1},
        Case{"OnlyX11AskedFor", {}, {{"QT_QPA_PLATFORM", "xcb"}, {"XDG_RUNTIME_DIR", "@runtime"}}, 1, "",
             {"no X11 display (DISPLAY is not set)\n"}, 1}),
    [](const testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

TEST(CommandLineHelp, NamesTheFolderAndEveryOption) {
    Ran ran = runGlyphwell({"--help"}, {}, "/");
    EXPECT_EQ(ran.out.rfind(kUsage, 0), 0u) << ran.out;
    EXPECT_NE(ran.out.find("--help "), std::string::npos);
    EXPECT_NE(ran.out.find("--version "), std::string::npos);
    EXPECT_NE(ran.out.find("--convert "), std::string::npos);
    // A wrong use prints the same usage on standard error, after one line on the problem.
    Ran wrong = runGlyphwell({"--frobnicate"}, {}, "/");
    EXPECT_EQ(wrong.err, "glyphwell: unknown option --frobnicate\n" + ran.out);
}

// The program itself converts, with no display: a picture of one table colour becomes the
// 766-byte 16-colour icon of that colour.
TEST(CommandLineConvert, MakesAClassicIconWithoutADisplay) {
    TempFolder folder;
    std::string header = "P6\n4 4\n255\n"; // a 4 x 4 PPM of pure red, table index 9
    Bytes ppm(header.begin(), header.end());
    for (int i = 0; i < 16; ++i)
        ppm.insert(ppm.end(), {0xFF, 0x00, 0x00});
    folder.write("red.ppm", ppm);
    Ran ran = runGlyphwell({"--convert", "red.ppm", "-o", "red.ico"}, {}, folder.host);
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    Bytes icon = folder.read("red.ico");
    ASSERT_EQ(icon.size(), 766u);
    EXPECT_EQ(icon[126], 0x99) << "two red pixels in the first byte of the XOR bits";
    EXPECT_EQ(icon[126 + 511], 0x99);
}

// The options load only what they use, as the dynamic loader reports it: no Qt for --help and
// --version, none for --convert of a PNG, which libpng reads, and for a picture in another
// format Qt's GUI module (through the converter's reader of such pictures) but no widgets or X
// platform.
TEST(CommandLineOptions, LoadNothingTheyDoNotUse) {
    TempFolder folder;
    std::string header = "P6\n1 1\n255\n";
    Bytes ppm(header.begin(), header.end());
    ppm.insert(ppm.end(), {0xFF, 0x00, 0x00});
    folder.write("red.ppm", ppm);
    QImage red(1, 1, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(folder.host + "/red.png"), "PNG"));
    struct Option {
        std::vector<std::string> arguments;
        std::vector<std::string> notLoaded;
    };
    for (const Option& c : {Option{{"--help"}, {"libQt6", "libxkbcommon"}}, Option{{"--version"}, {"libQt6", "libX11"}},
                            Option{{"--convert", "red.png", "-o", "png.ico"}, {"libQt6", "libX11"}},
                            Option{{"--convert", "red.ppm", "-o", "ppm.ico"}, {"libQt6Widgets", "libQt6XcbQpa"}}}) {
        Ran ran = runGlyphwell(c.arguments, {{"LD_DEBUG", "files"}}, folder.host);
        EXPECT_EQ(ran.exitCode, 0) << c.arguments[0];
        EXPECT_NE(ran.err.find("file=libstdc++"), std::string::npos) << "no loader report: " << ran.err;
        for (const std::string& library : c.notLoaded)
            EXPECT_EQ(ran.err.find(library), std::string::npos) << c.arguments.back() << " loads " << library; // by name or path
    }
    EXPECT_EQ(folder.read("png.ico").size(), 766u);
    EXPECT_EQ(folder.read("ppm.ico").size(), 766u);
}

// The program only starts the browser, which checks the display itself: what the program loads
// before it starts the browser is nothing of X, and the browser's check still says what is missing.
TEST(CommandLineOptions, TheProgramLoadsNothingOfXBeforeTheBrowser) {
    TempFolder folder;
    Ran ran = runGlyphwell({}, {{"LD_DEBUG", "files"}}, folder.host);
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_NE(ran.err.find("no X11 display (DISPLAY is not set)"), std::string::npos) << ran.err;
    // The loader reports the program's libraries until it hands it control; the browser's come after.
    std::istringstream lines(ran.err);
    bool reported = false;
    for (std::string line; std::getline(lines, line) && line.find("transferring control") == std::string::npos;) {
        reported = reported || line.find("file=libstdc++") != std::string::npos;
        EXPECT_EQ(line.find("libxcb"), std::string::npos) << line;
    }
    EXPECT_TRUE(reported) << "no loader report for the program: " << ran.err;
}

// ---- The display check, on each platform Qt may take ---------------------------------------------

// Sets the display variables for one case and puts back what was there.
class DisplayVariables {
public:
    explicit DisplayVariables(const Environment& values) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [key, value] : values)
            ::setenv(key.c_str(), value.c_str(), 1);
    }
    ~DisplayVariables() {
        for (const auto& [name, value] : saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
                                             "QT_QPA_PLATFORM"};
    std::map<std::string, std::optional<std::string>> saved;
};

// A Unix socket that takes connections, as a compositor's does.
class ListeningSocket {
public:
    explicit ListeningSocket(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
            ADD_FAILURE() << "cannot listen at " << path;
    }
    ~ListeningSocket() { ::close(fd); }

private:
    int fd = -1;
};

struct DisplayCase {
    const char* name;
    Environment variables; // "@" stands for the case's runtime folder, where a compositor listens at "wayland-1"
    std::string missing;   // empty: a window can open
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class DisplayCheck : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheck, FindsWhatIsMissing) {
    TempFolder runtime;
    ListeningSocket compositor(runtime.host + "/wayland-1");
    Environment variables = GetParam().variables;
    for (auto& [key, value] : variables)
        if (value.starts_with("@"))
            value = runtime.host + value.substr(1);
    std::string expected = GetParam().missing;
    if (std::size_t at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, runtime.host);
    DisplayVariables set(variables);
    EXPECT_EQ(commandline::missingDisplay(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayCheck,
    testing::Values(
        DisplayCase{"OffscreenNeedsNone", {{"QT_QPA_PLATFORM", "offscreen"}}, ""},
        DisplayCase{"MinimalNeedsNone", {{"QT_QPA_PLATFORM", "minimal"}}, ""},
        DisplayCase{"FallsBackToOffscreen", {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, ""},
        DisplayCase{"NothingAtAll", {}, "no X11 display (DISPLAY is not set) and no Wayland display (XDG_RUNTIME_DIR is not set)"},
        DisplayCase{"WaylandInTheRuntimeFolder", {{"XDG_RUNTIME_DIR", "@"}, {"WAYLAND_DISPLAY", "wayland-1"}}, ""},
        DisplayCase{"WaylandByItsPath", {{"WAYLAND_DISPLAY", "@/wayland-1"}, {"QT_QPA_PLATFORM", "wayland"}}, ""},
        DisplayCase{"WaylandEglIsWaylandToo", {{"WAYLAND_DISPLAY", "@/wayland-1"}, {"QT_QPA_PLATFORM", "wayland-egl"}}, ""},
        DisplayCase{"WaylandDefaultNameUnanswered",
                    {{"XDG_RUNTIME_DIR", "@"}, {"QT_QPA_PLATFORM", "wayland"}},
                    "no Wayland display (nothing listens at @/wayland-0)"},
        DisplayCase{"OnlyX11AskedFor",
                    {{"XDG_RUNTIME_DIR", "@"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"QT_QPA_PLATFORM", "xcb:nograb"}},
                    "no X11 display (DISPLAY is not set)"},
        DisplayCase{"UnansweredXWithWayland", {{"DISPLAY", ":64999"}, {"XDG_RUNTIME_DIR", "@"}, {"WAYLAND_DISPLAY", "wayland-1"}}, ""}),
    [](const testing::TestParamInfo<DisplayCase>& test) { return std::string(test.param.name); });

TEST(DisplayCheckOnX, AnXServerThatAnswersIsEnough) {
    if (!XvfbSession::available({}))
        GTEST_SKIP() << "Xvfb is missing";
    XvfbSession x;
    ASSERT_TRUE(x.running());
    DisplayVariables set({{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_EQ(commandline::missingDisplay(), "");
}

// ---- A named folder ------------------------------------------------------------------------------

struct FolderCase {
    const char* name;
    std::string argument; // "@" stands for the test's folder
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderArgument : public testing::TestWithParam<FolderCase> {};

// Started in a folder of 16-colour icons with another folder named, the browser lists the named
// folder's only file, a 2-colour 32 x 16 icon.
TEST_P(FolderArgument, OpensTheBrowserOnThatFolder) {
    if (!XvfbSession::available())
        GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
    TempFolder started, config;
    started.write("a.ico", makeIcon(16, 32, 32, std::vector<int>(32 * 32, 4)));
    fs::create_directory(started.host + "/named");
    started.write("named/m.icn", makeIcon(2, 32, 16, std::vector<int>(32 * 16, 1)));
    std::string argument = GetParam().argument;
    if (argument.starts_with("@"))
        argument = started.host + argument.substr(1);

    XvfbSession x;
    ASSERT_TRUE(x.running());
    OpenedProgram browser;
    browser.pid = x.start(GLYPHWELL_PROGRAM, {argument}, started.host, {{"XDG_CONFIG_HOME", config.host}});
    browser.window = x.waitForWindow("^Glyphwell$");
    ASSERT_NE(browser.window, 0u) << "the browser did not open";
    ASSERT_TRUE(x.windowPosition(browser.window, browser.left, browser.top));
    EXPECT_TRUE(waitUntil([&] {
        x.run("xdotool mousemove " + std::to_string(browser.left + dialogX(3) + 20) + " " +
              std::to_string(browser.top + dialogY(57) + 8) + " click 1"); // the Files list's first entry
        return x.windowName(browser.window) == "Glyphwell - 2 Colors : 32 X 16";
    })) << x.windowName(browser.window);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderArgument,
                         testing::Values(FolderCase{"ByItsPath", "@/named"}, FolderCase{"RelativeToWhereStarted", "named"},
                                         FolderCase{"WithATrailingSlash", "named/"}),
                         [](const testing::TestParamInfo<FolderCase>& test) { return std::string(test.param.name); });

// ---- A named file ----------------------------------------------------------------------------

struct FileCase {
    const char* name;
    std::string argument; // "@" stands for the test's folder
    const char* shows;    // the caption once the file is shown, or null for a refusal's message box
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileArgument : public testing::TestWithParam<FileCase> {};

// Started in a folder of 16-colour icons with a file of another folder named, the browser opens
// on that folder and shows the file as a click on it would, without a click; the list has the
// focus then, and after a click on it no caret blinks in the name edit (over three of Qt's blinks,
// the screen stays as it is).
TEST_P(FileArgument, OpensItsFolderWithTheFileShown) {
    if (!XvfbSession::available())
        GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
    TempFolder started, config;
    started.write("a.ico", makeIcon(16, 32, 32, std::vector<int>(32 * 32, 4)));
    fs::create_directory(started.host + "/named");
    started.write("named/first.ico", makeIcon(16, 32, 32, std::vector<int>(32 * 32, 4)));
    started.write("named/m.icn", makeIcon(2, 32, 16, std::vector<int>(32 * 16, 1)));
    started.write("named/pointer.cur", makeIcon(8, 32, 32, std::vector<int>(32 * 32, 2)));
    started.write("named/not-an-icon.ico", Bytes{'h', 'e', 'l', 'l', 'o'});
    std::string argument = GetParam().argument;
    if (argument.starts_with("@"))
        argument = started.host + argument.substr(1);

    XvfbSession x;
    ASSERT_TRUE(x.running());
    pid_t pid = x.start(GLYPHWELL_PROGRAM, {argument}, started.host, {{"XDG_CONFIG_HOME", config.host}});
    unsigned long browser = x.waitForWindow("^Glyphwell");
    ASSERT_NE(browser, 0u) << "the browser did not open";
    if (GetParam().shows) {
        EXPECT_TRUE(waitUntil([&] { return x.windowName(browser) == GetParam().shows; })) << x.windowName(browser);
        // A click on the Files list's first entry, the focus already there.
        x.run("xdotool mousemove --window " + std::to_string(browser) + " 25 100 click 1");
        // A caret left on in the edit goes at its first blink (Qt's is every 500 ms), and stays gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        QImage shown;
        ASSERT_TRUE(waitUntil([&] { // the first paints over
            QImage now = x.screenshot();
            bool same = !shown.isNull() && now == shown;
            shown = now;
            return same;
        }));
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1600);
        while (std::chrono::steady_clock::now() < end)
            ASSERT_EQ(x.screenshot(), shown) << "the screen changed: a caret blinks";
    } else {
        EXPECT_NE(x.waitForWindow("^Glyphwell$", 10000, browser), 0u) << "the refusal's message box";
    }
    EXPECT_TRUE(x.alive(pid));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileArgument,
                         testing::Values(FileCase{"ByItsPath", "@/named/m.icn", "Glyphwell - 2 Colors : 32 X 16"},
                                         FileCase{"RelativeToWhereStarted", "named/m.icn", "Glyphwell - 2 Colors : 32 X 16"},
                                         FileCase{"ACursorTheMaskLeavesOut", "named/pointer.cur", "Glyphwell - 8 Colors : 32 X 32"},
                                         FileCase{"NotAnIcon", "named/not-an-icon.ico", nullptr}),
                         [](const testing::TestParamInfo<FileCase>& test) { return std::string(test.param.name); });

// "Open with Glyphwell": the launcher entry, installed as a package installs it, is what the
// desktop offers for icon and cursor files, and gio open (a file manager's double click) shows the file.
TEST(LauncherEntry, OpensAnIconFileFromTheDesktop) {
    if (!XvfbSession::available({"xdotool", "gio", "update-desktop-database"}))
        GTEST_SKIP() << "Xvfb, xdotool, gio or update-desktop-database is missing";
    TempFolder data, bin, config, icons;
    fs::create_directories(data.host + "/applications");
    fs::copy_file(GLYPHWELL_DESKTOP_ENTRY, data.host + "/applications/glyphwell.desktop");
    fs::create_symlink(GLYPHWELL_PROGRAM, bin.host + "/glyphwell");
    icons.write("m.ico", makeIcon(2, 32, 16, std::vector<int>(32 * 16, 1)));
    XvfbSession x;
    ASSERT_TRUE(x.running());
    const std::string environment = "XDG_DATA_HOME='" + data.host + "' XDG_CONFIG_HOME='" + config.host +
                                    "' PATH='" + bin.host + ":" + std::getenv("PATH") + "' ";
    x.run("update-desktop-database '" + data.host + "/applications'");
    for (const char* type : {"image/vnd.microsoft.icon", "image/x-icon", "image/x-win-bitmap"}) {
        std::string offered = x.run(environment + "gio mime " + type);
        EXPECT_NE(offered.find("Registered applications:\n\tglyphwell.desktop"), std::string::npos) << offered;
    }
    x.run(environment + "gio open '" + icons.host + "/m.ico' >/dev/null 2>&1");
    unsigned long browser = x.waitForWindow("^Glyphwell");
    ASSERT_NE(browser, 0u) << "gio open started no browser";
    EXPECT_TRUE(waitUntil([&] { return x.windowName(browser) == "Glyphwell - 2 Colors : 32 X 16"; }))
        << x.windowName(browser);
    std::string launched = x.run("xdotool getwindowpid " + std::to_string(browser));
    if (!launched.empty() && std::isdigit(static_cast<unsigned char>(launched[0])))
        ::kill(pid_t(std::stoi(launched)), SIGTERM); // started by gio, not by the session
}

} // namespace
