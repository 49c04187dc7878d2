// Xvfb and the X tools for the real-program tests.
#include "xvfb_session.h"

#include <QColorSpace>

#include "color_table.h"
#include "dialog_template.h"
#include "icon_fixtures.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

bool onPath(const std::string& tool) {
    // The shell that std::system starts does the lookup, since `command -v` is built into it. The
    // name goes in unquoted, so it must be a plain word.
    std::string command = "command -v " + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Zero and negative numbers mean whole process groups to kill(), so they stop here. That also lets
// the destructor pass a serverPid still at -1.
void endProcess(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // 200 rounds of 10 ms make the two seconds. waitpid returns 0 while the process still runs and
    // its pid once it has ended, which reaps it in the same call.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::vector<int> iconPattern(int seed) { return iconPattern(32, 32, seed, 3); }

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return -1;
    int wrong = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            wrong += a.pixel(x, y) != b.pixel(x, y);
    return wrong;
}

QImage sampledTo32(const QImage& picture) {
    QImage out(32, 32, QImage::Format_RGB32);
    // Integer division picks the source pixel without blending. From a picture 48 wide, icon
    // columns 1, 2 and 31 take columns 1, 3 and 46.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            out.setPixel(x, y, picture.pixel(x * picture.width() / 32, y * picture.height() / 32));
    return out;
}

// A COLORREF keeps red in its lowest byte, where a QRgb keeps blue, so the channels are taken out
// one by one: 0x000000FF becomes qRgb(255, 0, 0).
QRgb rgbOf(COLORREF c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

QImage shownIcon(const std::vector<int>& indices, int width, int height, bool twoColours) {
    QImage out(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // at() throws when `indices` holds fewer than width * height entries, so a wrong size
            // ends the test instead of reading past the vector.
            int i = indices.at(std::size_t(y) * std::size_t(width) + std::size_t(x));
            // With two colours any index but 0 counts as set and takes table entry 15.
            out.setPixel(x, y, rgbOf(ColorTable[twoColours ? (i ? 15 : 0) : i]));
        }
    return out;
}

QImage knownPicture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    // The product x * y makes the step between neighbours differ from row to row. Pixel (4, 6)
    // gives 1 + 7 + 24 = 32, entry 0; its right neighbour gives 1 + 7 + 30 = 38, entry 6.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, rgbOf(ColorTable[(x / 3 + (y / 5) * 7 + x * y) % 16]));
    return picture;
}

int dialogX(int units) { return dialogUnitsToPixelsX(units); }
int dialogY(int units) { return dialogUnitsToPixelsY(units); }

bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is tested before the clock, so it runs at least once however short the limit.
    // A slow condition is not interrupted and can overrun the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool XvfbSession::available(std::vector<std::string> tools) {
    // The list is taken by value so that the server itself can be added to the caller's tools.
    tools.push_back("Xvfb");
    for (const std::string& t : tools)
        if (!onPath(t))
            return false;
    return true;
}

XvfbSession::XvfbSession(int width, int height) {
    // No display number is passed, because startServer has the server choose one. -noreset matters
    // since the tools are short-lived clients: without it the server would reset when the last one
    // disconnects, and lose root window properties such as the X resources.
    startServer({"Xvfb", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                 "tcp", "-noreset"},
                "Xvfb");
}

bool XvfbSession::monitorsAvailable() {
    return onPath("Xorg") && onPath("xrandr") && ::access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) == 0;
}

XvfbSession::XvfbSession(int width, int height, int monitors) {
    char path[] = "/tmp/glyphwell-xorg-XXXXXX.conf";
    // 5 is the length of ".conf", which mkstemps must leave alone while it replaces the X's. On
    // failure serverPid stays -1 and running() tells the caller.
    int fd = ::mkstemps(path, 5);
    if (fd < 0)
        return;
    ::close(fd);
    // Kept before the server starts, so the destructor removes the file even when the start fails.
    serverConfig = path;
    // The server has one screen as wide as all monitors together; the monitors are cut out of it
    // once it runs.
    const int w = width * monitors, h = height;
    const std::string mode = std::to_string(w) + "x" + std::to_string(h);
    std::FILE* config = std::fopen(path, "w");
    // VideoRam is in KiB: 4 bytes a pixel plus 4096 spare. Two monitors of 1024 x 768 give 2048 *
    // 768 * 4 / 1024 + 4096 = 10240. The four horizontal and four vertical Modeline numbers must
    // not decrease, hence the small steps.
    std::fprintf(config,
                 "Section \"Device\"\n Identifier \"dummy\"\n Driver \"dummy\"\n VideoRam %d\nEndSection\n"
                 "Section \"Monitor\"\n Identifier \"monitor\"\n HorizSync 5.0 - 1000.0\n VertRefresh 5.0 - 200.0\n"
                 " Modeline \"%s\" 100.0 %d %d %d %d %d %d %d %d\nEndSection\n"
                 "Section \"Screen\"\n Identifier \"screen\"\n Device \"dummy\"\n Monitor \"monitor\"\n"
                 " DefaultDepth 24\n SubSection \"Display\"\n  Depth 24\n  Modes \"%s\"\n  Virtual %d %d\n"
                 " EndSubSection\nEndSection\n",
                 (w * h * 4) / 1024 + 4096, mode.c_str(), w, w + 8, w + 16, w + 24, h, h + 1, h + 2, h + 3,
                 mode.c_str(), w, h);
    std::fclose(config);
    startServer({"Xorg", "-config", serverConfig, "-noreset", "-nolisten", "tcp", "-logfile", "/dev/null",
                 "-novtswitch", "-sharevts"},
                "Xorg");
    // Without a server xrandr has nothing to talk to. The monitor sizes passed below are
    // pixels/millimetres, and 254 / 960 is 25.4 mm over 96 dots: 1024 pixels become 270 mm.
    if (!running())
        return;
    // The output's own monitor becomes the first; the others have no output of their own. 96 DPI.
    for (int i = 0; i < monitors; ++i)
        run("xrandr --setmonitor glyphwell-" + std::to_string(i + 1) + " " + std::to_string(width) + "/" +
            std::to_string(width * 254 / 960) + "x" + std::to_string(height) + "/" + std::to_string(height * 254 / 960) +
            "+" + std::to_string(i * width) + "+0 " + (i == 0 ? "DUMMY0" : "none"));
}

// Sets serverPid and displayName together, and only on success; each early return leaves running()
// false.
void XvfbSession::startServer(const std::vector<std::string>& command, const std::string& name) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    std::vector<std::string> argv = command;
    // Goes in right after the program's name. The descriptor is passed by number and stays open
    // across exec, so the server writes straight into this pipe.
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(pipeFds[1])});
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        // The pointers refer to the strings in `argv`, which must stay unchanged until exec. The
        // list ends with a null pointer, as execvp requires.
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd p{pipeFds[0], POLLIN, 0};
    // The 10 s apply to each wait for a byte, not to the whole number. As the parent has closed
    // its own write end, a server that dies gives end of file here, and the loop stops at once
    // instead of waiting out the time.
    while (::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(pipeFds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(pipeFds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        // Said where the test's failure shows it, rather than only failing to connect later.
        std::fprintf(stderr, "%s gave no display number within 10 s%s\n", name.c_str(),
                     number.empty() ? "" : (" (it wrote \"" + number + "\")").c_str());
        // serverPid is not set yet, so the destructor would not end this process.
        endProcess(pid);
        return;
    }
    // Set only now, so that running() also means that the display's name is known.
    serverPid = pid;
    displayName = ":" + number;
}

XvfbSession::~XvfbSession() {
    // Programs go first, while their display still exists; ending the server first would break
    // their connections.
    for (pid_t p : programs)
        endProcess(p);
    endProcess(serverPid);
    if (!serverConfig.empty())
        ::unlink(serverConfig.c_str());
}

pid_t XvfbSession::start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory, const std::map<std::string, std::string>& environment) {
    // A positive result only means that the fork worked. If the directory or the program is bad,
    // the child exits with 126 or 127, which shows later through alive().
    pid_t pid = ::fork();
    if (pid == 0) {
        // The directory changes before execv, so a relative `program` is looked up from
        // `directory`. execv does not search PATH.
        if (::chdir(directory.c_str()) != 0)
            ::_exit(126);
        ::setenv("DISPLAY", displayName.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Applied last, so the caller's values replace DISPLAY or the platform set above.
        for (const auto& [key, value] : environment)
            ::setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid > 0)
        programs.push_back(pid);
    return pid;
}

OpenedProgram XvfbSession::openGlyphwell(const std::string& folder, const std::string& config,
                                         const std::map<std::string, std::string>& environment) {
    OpenedProgram opened;
    std::map<std::string, std::string> all{{"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", config + "/data"}};
    // The caller's entries overwrite the two defaults, so a test can move either folder.
    for (const auto& [key, value] : environment)
        all[key] = value;
    opened.pid = start(GLYPHWELL_PROGRAM, {}, folder, all);
    opened.window = waitForWindow("^Glyphwell$");
    // A window whose geometry can't be read counts as not opened, so callers need to check only
    // `window`. The pid stays set either way.
    if (opened.window && !windowGeometry(opened.window, opened.left, opened.top, opened.width, opened.height))
        opened.window = 0;
    return opened;
}

bool XvfbSession::setResources(const std::string& resources) {
    int exitCode = -1;
    // The text is put in single quotes for the shell. A quote inside it closes the string, adds an
    // escaped quote and opens it again: a'b becomes 'a'\''b'.
    std::string quoted = "'";
    for (char c : resources)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    run("xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER " + quoted + "'", &exitCode);
    // Reads the property back: xprop prints its type, STRING, only when the property is really
    // there.
    return exitCode == 0 && run("xprop -root RESOURCE_MANAGER").find("STRING") != std::string::npos;
}

bool XvfbSession::startWindowManager(const std::string& program) {
    // start() needs a path, so env does the PATH search. It then becomes the window manager under
    // the same pid, which is the one the destructor ends.
    if (start("/usr/bin/env", {program}, "/") <= 0)
        return false;
    // An EWMH window manager names its check window on the root once it manages the screen.
    return waitUntil(
        [&] { return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; });
}

bool XvfbSession::alive(pid_t pid) {
    int status;
    // waitpid returns 0 only for a child still running. One that has ended is reaped by this call,
    // and later calls get -1, which also reads as not alive.
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

void XvfbSession::clickAt(const OpenedProgram& program, int unitsX, int unitsY, int dx, int dy) {
    // The position is absolute on the screen and starts from the corner stored in `program`. If
    // the window has moved since, left and top must be updated before clicking.
    run("xdotool mousemove " + std::to_string(program.left + dialogX(unitsX) + dx) + " " +
        std::to_string(program.top + dialogY(unitsY) + dy) + " click 1");
}

void XvfbSession::clickButton(const OpenedProgram& program, int unitsX, int unitsY) {
    // Half of 38 and half of 14 units.
    clickAt(program, unitsX + 19, unitsY + 7);
}

std::string XvfbSession::run(const std::string& commandLine, int* exitCode) {
    // The assignment reaches only the first command of the line; in a pipeline the later commands
    // keep the test's own DISPLAY.
    std::string full = "DISPLAY=" + displayName + " " + commandLine;
    FILE* out = ::popen(full.c_str(), "r");
    if (!out) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    // Appended by count, not as a C string, so zero bytes survive; clipboardPicture reads image
    // data through here.
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, n);
    int status = ::pclose(out);
    // A command ended by a signal has no exit code and reports -1, as does a failed popen.
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

int XvfbSession::runWithInput(const std::string& commandLine, const std::string& input) {
    std::string full = "DISPLAY=" + displayName + " " + commandLine;
    FILE* in = ::popen(full.c_str(), "w");
    if (!in)
        return -1;
    std::fwrite(input.data(), 1, input.size(), in);
    // pclose sends what is still buffered and closes the pipe, so the command sees the end of its
    // input, then waits for it to finish.
    int status = ::pclose(in);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned long XvfbSession::waitForWindow(const std::string& pattern, int milliseconds, unsigned long except) {
    unsigned long found = 0;
    // The result can be ignored: `found` stays 0 unless the condition held.
    waitUntil(
        [&] {
            // The pattern stands in single quotes for the shell, so it must not contain one
            // itself.
            std::string ids = run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null");
            // The ids come as decimal numbers, one a line, and strtoul skips the line breaks
            // between them. After the last one it finds no digit and leaves `end` at `at`, which
            // ends the loop. With "41\n57\n" and `except` 41, the result is 57.
            for (const char* at = ids.c_str(); *at;) {
                char* end = nullptr;
                unsigned long id = std::strtoul(at, &end, 10);
                if (end == at)
                    break;
                if (id != except)
                    return (found = id) != 0;
                at = end;
            }
            return false;
        },
        milliseconds);
    return found;
}

std::string XvfbSession::windowName(unsigned long window) {
    std::string name = run("xdotool getwindowname " + std::to_string(window));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    return name;
}

bool XvfbSession::windowPosition(unsigned long window, int& x, int& y) {
    int width = 0, height = 0;
    return windowGeometry(window, x, y, width, height);
}

bool XvfbSession::windowGeometry(unsigned long window, int& x, int& y, int& width, int& height) {
    // The added line break lets the first line match as well, since each key is searched together
    // with the break before it. Thus "X" can't match inside another key.
    std::string shell = "\n" + run("xdotool getwindowgeometry --shell " + std::to_string(window));
    auto value = [&](const char* key) {
        std::size_t at = shell.find("\n" + std::string(key) + "=");
        // Skips the line break, the key and the equals sign: 7 characters for WIDTH. A missing key
        // gives -1, so a window that is gone fails the test below.
        return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::strlen(key) + 2);
    };
    x = value("X");
    y = value("Y");
    width = value("WIDTH");
    height = value("HEIGHT");
    // A window whose corner lies left of or above the screen also gives false. The four outputs
    // are written in either case.
    return x >= 0 && y >= 0 && width > 0 && height > 0;
}

QRect XvfbSession::windowArea(unsigned long window) {
    int x = 0, y = 0, w = 0, h = 0;
    return windowGeometry(window, x, y, w, h) ? QRect(x, y, w, h) : QRect();
}

namespace {

// Pixels compared as plain RGB, whatever colour space a picture names.
QImage plainRgb(const QImage& picture) {
    // Converting drops any alpha channel. Setting an empty colour space then removes only the
    // label and leaves the pixel values as they are.
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    image.setColorSpace(QColorSpace());
    return image;
}

} // namespace

QImage XvfbSession::screenshot() {
    char path[] = "/tmp/glyphwell-shot-XXXXXX.png";
    int fd = ::mkstemps(path, 4);
    if (fd < 0)
        return {};
    ::close(fd);
    // png24: makes import write full RGB rather than a palette picture, over the empty file that
    // mkstemps made. If it fails, the image loads as null and is returned so.
    run(std::string("import -window root png24:") + path + " 2>/dev/null");
    QImage image(QString::fromUtf8(path));
    ::unlink(path);
    return plainRgb(image);
}

QImage XvfbSession::clipboardPicture(const std::string& mimeType) {
    std::string bytes = run("xclip -selection clipboard -t " + mimeType + " -o 2>/dev/null");
    return plainRgb(QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size()))));
}

namespace {

using XcbConnection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

// xcb_connect does not return null on failure but a connection in an error state, which must be
// disconnected too. Callers therefore check xcb_connection_has_error before using it.
XcbConnection connectTo(const std::string& display) { return {xcb_connect(display.c_str(), nullptr), xcb_disconnect}; }

xcb_window_t rootOf(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// A grab's answer: already grabbed by another client; a grab of ours that succeeded is let go.
template <typename Reply> bool grabbedElsewhere(xcb_connection_t* c, Reply* reply, bool pointer) {
    // Other refusals, and no reply at all, count as not grabbed.
    bool grabbed = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
        if (pointer)
            xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        else
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    }
    // xcb allocates replies with malloc and leaves them to the caller, so this comes after the
    // last use of the status.
    std::free(reply);
    xcb_flush(c);
    return grabbed;
}

} // namespace

bool XvfbSession::pointerGrabbed() {
    // A connection of its own makes the probe a different client from the program, so the
    // program's grab refuses it.
    XcbConnection c = connectTo(displayName);
    if (xcb_connection_has_error(c.get()))
        return false;
    // The only way to ask is to try a grab. Asynchronous modes keep both devices from freezing
    // while it is held.
    auto* reply = xcb_grab_pointer_reply(c.get(),
                                         xcb_grab_pointer(c.get(), 0, rootOf(c.get()), 0, XCB_GRAB_MODE_ASYNC,
                                                          XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                                         nullptr);
    return grabbedElsewhere(c.get(), reply, true);
}

bool XvfbSession::keyboardGrabbed() {
    XcbConnection c = connectTo(displayName);
    if (xcb_connection_has_error(c.get()))
        return false;
    auto* reply = xcb_grab_keyboard_reply(
        c.get(),
        xcb_grab_keyboard(c.get(), 0, rootOf(c.get()), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    return grabbedElsewhere(c.get(), reply, false);
}

unsigned long XvfbSession::focusWindow() {
    XcbConnection c = connectTo(displayName);
    if (xcb_connection_has_error(c.get()))
        return 0;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr);
    // X also uses 1 here, for focus that follows the pointer, so a result other than 0 is not
    // always a window.
    unsigned long focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}
