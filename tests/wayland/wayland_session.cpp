// The headless Wayland desktop of the tests: its user, its processes and the tools run on it.
#include "wayland_session.h"

#include "icon_fixtures.h" // kShortTempRoot
#include "xvfb_session.h"  // waitUntil, endProcess, onPath, differingPixels

#include <QColorSpace>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The name matters only when the tests run as root; otherwise the session runs as whoever started
// them.
const char* const kUser = "glyphwell-test"; // sway refuses root: its clients run as this user

const char* const kTools[] = {"sway", "swaymsg", "grim", "wtype", "wl-copy", "wl-paste", "dbus-daemon",
                              "dbus-send", "dbus-update-activation-environment", "pipewire"};
// Given as full paths because D-Bus starts them and they are not looked for on PATH, so
// missingTools() checks them with access().
const char* const kPortals[] = {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-wlr",
                                "/usr/libexec/xdg-desktop-portal-gtk"};

// Reads until end of file, which comes only when the last copy of the pipe's write end is closed.
// The caller must therefore close its own copy first. A read interrupted by a signal is tried
// again.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, std::size_t(n));
    return text;
}

// Takes one byte at a time so that nothing after the newline is swallowed; it stays in the pipe
// for the next call. On end of file or an error the part read so far is returned, so callers
// compare with the whole expected word.
std::string readLine(int fd, int milliseconds) {
    std::string line;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    char c;
    while (std::chrono::steady_clock::now() < end) {
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n')
                return line;
            line += c;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return line;
}

// Every node of sway's tree, windows and floating ones alike.
void collectNodes(const QJsonObject& node, std::vector<QJsonObject>& out) {
    out.push_back(node);
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray())
            collectNodes(child.toObject(), out);
}

} // namespace

// Names the first tool or portal not found; an empty string means that all are there.
std::string WaylandSession::missingTools() {
    for (const char* tool : kTools)
        if (!onPath(tool))
            return std::string(tool) + " is not installed";
    for (const char* portal : kPortals)
        if (::access(portal, X_OK) != 0)
            return std::string(portal) + " is not installed";
    return {};
}

WaylandSession::WaylandSession(int width, int height, int outputScale, int outputs) : scale(outputScale) {
    uid = ::getuid();
    gid = ::getgid();
    if (uid == 0) {
        // Tests running side by side take turns: a user seen half made (its group not yet written)
        // gives a session bus that answers no one.
        int lock = ::open((fs::temp_directory_path() / "glyphwell-wayland-user.lock").c_str(), O_CREAT | O_RDWR, 0600);
        ::flock(lock, LOCK_EX);
        if (!::getpwnam(kUser))
            std::system((std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + kUser +
                         " >/dev/null 2>&1")
                            .c_str());
        ::close(lock);
        const passwd* user = ::getpwnam(kUser);
        if (!user) {
            failed = std::string("cannot make the unprivileged user ") + kUser;
            return;
        }
        uid = user->pw_uid;
        gid = user->pw_gid;
    }
    // Not under TMPDIR: the session's user must reach this folder, which a TMPDIR of root's own
    // (mode 0700) keeps from it, and the sockets in its runtime folder (the bus, sway's two,
    // pipewire's) may have paths of 107 bytes at most, which a long TMPDIR leaves too few of.
    std::string pattern = (kShortTempRoot / "glyphwell-wayland-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        failed = "cannot make a scratch folder";
        return;
    }
    scratchDir = pattern;
    runtimeDir = scratchDir + "/run";
    home = scratchDir + "/home";
    fs::create_directories(runtimeDir);
    fs::create_directories(home);
    fs::permissions(scratchDir, fs::perms(0755));
    fs::permissions(runtimeDir, fs::perms(0700));
    own(scratchDir);
    ownScreenshotFile();
    startDesktop(width, height, outputs);
}

void WaylandSession::ownScreenshotFile() {
    // xdg-desktop-portal-wlr writes every screenshot to this one file, whichever desktop asked: each
    // process the session starts covers it with a file of the session's own, in a mount namespace of
    // its own that its children (the bus's portals among them) inherit. Tried once here first.
    if (::getuid() != 0)
        return;
    ::close(::open(ownScreenshot().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    own(ownScreenshot());
    pid_t trial = ::fork();
    if (trial == 0)
        ::_exit(coverScreenshotFile() ? 0 : 1);
    int status = 0;
    coversScreenshotFile = trial > 0 && ::waitpid(trial, &status, 0) == trial && WIFEXITED(status) &&
                           WEXITSTATUS(status) == 0;
}

// A namespace is made, not joined: joining one (setns) would also put the process at the
// namespace's root, outside a chroot that the tests run in.
bool WaylandSession::coverScreenshotFile() const {
    const char* const shared = "/tmp/out.png";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    // The shared file is made only where it can be covered: a root-owned one that no namespace
    // covers (in a chroot, say) would refuse the portal, which writes it as the session's user.
    ::close(::open(shared, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    return ::mount(ownScreenshot().c_str(), shared, nullptr, MS_BIND, nullptr) == 0;
}

void WaylandSession::startDesktop(int width, int height, int outputs) {
    std::ofstream config(scratchDir + "/sway.config");
    for (int i = 0; i < outputs; ++i)
        config << "output HEADLESS-" << i + 1 << " resolution " << width << "x" << height << " position "
               << i * width / scale << " 0 scale " << scale << "\n";
    config
        << "default_border none\ndefault_floating_border none\nfocus_follows_mouse no\n"
        << "for_window [app_id=\"glyphwell-test-picture\"] floating enable, move absolute position 4 4\n";
    config.close();
    own(scratchDir + "/sway.config");

    std::string bus = runtimeDir + "/bus";
    pid_t daemon = spawn({"dbus-daemon", "--session", "--address=unix:path=" + bus, "--nofork", "--nopidfile"},
                         scratchDir, {}, -1, -1);
    if (daemon > 0)
        desktop.push_back(daemon);
    if (!waitUntil([&] { return fs::exists(bus); })) {
        failed = "the session bus did not start";
        return;
    }
    // Its own words kept, for the failure to show why it did not start.
    const std::string swayLog = scratchDir + "/sway.log";
    pid_t sway = spawn({"/bin/sh", "-c", "exec sway -c \"$0\" 2>\"$1\"", scratchDir + "/sway.config", swayLog}, scratchDir,
                       {{"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}},
                       -1, -1);
    if (sway > 0)
        desktop.push_back(sway);
    bool up = waitUntil([&] {
        if (!alive(sway))
            return true;
        for (const auto& entry : fs::directory_iterator(runtimeDir)) {
            std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
                waylandDisplay = name;
            if (name.rfind("sway-ipc.", 0) == 0)
                swaySocket = entry.path().string();
        }
        return !waylandDisplay.empty() && !swaySocket.empty();
    });
    if (!up || !alive(sway) || run("swaymsg -t get_version >/dev/null 2>&1; echo $?") != "0\n") {
        std::ifstream log(swayLog);
        std::string line, last;
        while (std::getline(log, line))
            last = std::move(line);
        failed = "the compositor (sway, headless) did not start" + (last.empty() ? "" : ": " + last);
        return;
    }
    // The headless backend starts with one output; sway makes the others on request.
    for (int i = 1; i < outputs; ++i)
        run("swaymsg create_output >/dev/null");
    if (!waitUntil([&] {
            return QJsonDocument::fromJson(QByteArray::fromStdString(run("swaymsg -t get_outputs"))).array().size() ==
                   outputs;
        })) {
        failed = "sway made no second output";
        return;
    }
    // The portal's wlroots backend leaves unless a pipewire daemon runs.
    pid_t pipewire = spawn({"pipewire"}, scratchDir, {}, -1, -1);
    if (pipewire > 0)
        desktop.push_back(pipewire);
    waitUntil([&] { return fs::exists(runtimeDir + "/pipewire-0"); });
    // The portals that D-Bus starts must find this desktop.
    run("dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP");
    int exitCode = -1;
    std::string answer = run("dbus-send --session --print-reply --reply-timeout=60000 "
                             "--dest=org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop "
                             "org.freedesktop.DBus.Properties.Get "
                             "string:org.freedesktop.portal.Screenshot string:version 2>&1",
                             &exitCode);
    if (exitCode != 0) {
        failed = "the desktop's screenshot portal does not answer: " + answer;
        return;
    }

    // A keyboard and a pointer for the whole session, so that clients hold them before the first
    // key or click comes (wtype's own keyboard comes and goes with its keys).
    if (!startDevice(keyboard, {runnable(GLYPHWELL_VIRTUAL_KEYBOARD)})) {
        failed = "the compositor gave no virtual keyboard";
        return;
    }
    waitUntil([&] { return run("swaymsg -t get_seats").find("\"capabilities\": 0") == std::string::npos; });
    if (!startDevice(pointer, {runnable(GLYPHWELL_VIRTUAL_POINTER),
                               std::to_string(outputs * width / scale) + "x" + std::to_string(height / scale)}))
        failed = "the compositor gave no virtual pointer";
}

// The device reads commands from one pipe and answers through the other. Its "ready" comes after a
// round trip to the compositor, so on true the device exists there.
bool WaylandSession::startDevice(Device& device, const std::vector<std::string>& argv) {
    int toDevice[2], fromDevice[2];
    if (::pipe(toDevice) != 0 || ::pipe(fromDevice) != 0)
        return false;
    device.pid = spawn(argv, scratchDir, {}, toDevice[0], fromDevice[1]);
    ::close(toDevice[0]);
    ::close(fromDevice[1]);
    device.in = toDevice[1];
    device.out = fromDevice[0];
    return readLine(device.out, 10000) == "ready";
}

WaylandSession::~WaylandSession() {
    for (pid_t p : clients)
        endProcess(p);
    for (Device* d : {&pointer, &keyboard}) {
        if (d->in >= 0)
            ::close(d->in);
        if (d->out >= 0)
            ::close(d->out);
        endProcess(d->pid);
    }
    for (auto p = desktop.rbegin(); p != desktop.rend(); ++p)
        endProcess(*p);
    if (!scratchDir.empty()) {
        std::error_code ignored;
        fs::remove_all(scratchDir, ignored);
    }
}

// This is the whole environment of a session process; nothing is inherited from the test's own. It
// is built anew for each spawn, so the display and sway's socket appear in it once startDesktop()
// has found them.
std::map<std::string, std::string> WaylandSession::environment() const {
    std::map<std::string, std::string> env{
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"HOME", home},
        {"LANG", "C.UTF-8"},
        {"XDG_RUNTIME_DIR", runtimeDir},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtimeDir + "/bus"},
        // The Access backend of the screenshot portal is GTK's, used where the desktop names GNOME.
        {"XDG_CURRENT_DESKTOP", "sway:GNOME"},
        {"XDG_SESSION_TYPE", "wayland"},
        // No accessibility bus: one less service for D-Bus to start on a loaded machine.
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
        {"QT_ACCESSIBILITY", "0"},
    };
    if (!waylandDisplay.empty())
        env["WAYLAND_DISPLAY"] = waylandDisplay;
    if (!swaySocket.empty())
        env["SWAYSOCK"] = swaySocket;
    return env;
}

pid_t WaylandSession::spawn(const std::vector<std::string>& argv, const std::string& directory,
                            const std::map<std::string, std::string>& extra, int stdinFd, int stdoutFd) {
    std::map<std::string, std::string> env = environment();
    for (const auto& [key, value] : extra)
        env[key] = value;
    std::vector<std::string> entries;
    for (const auto& [key, value] : env)
        entries.push_back(key + "=" + value);
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (coversScreenshotFile && !coverScreenshotFile())
        ::_exit(126);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(stdinFd >= 0 ? stdinFd : devnull, 0);
    ::dup2(stdoutFd >= 0 ? stdoutFd : devnull, 1);
    ::dup2(devnull, 2);
    for (int fd = 3; fd < 1024; ++fd)
        ::close(fd);
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
        ::_exit(126);
    if (::chdir(directory.c_str()) != 0)
        ::_exit(126);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : entries)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

// Copies the program into the scratch folder, where the session's user can run it whatever the
// rights on the build folder. With helpers the layout is kept: /b/bin/prog becomes bin/prog under
// scratch, so its relative path to them still holds. Without helpers it lands directly in scratch.
std::string WaylandSession::runnable(const std::string& program) {
    // The program starts its helpers from beside it (bin/ and libexec/glyphwell/): they go along.
    fs::path helpers = fs::path(program).parent_path().parent_path() / GLYPHWELL_HELPER_DIR;
    bool withHelpers = fs::is_directory(helpers);
    std::string copy = scratchDir + (withHelpers ? "/bin/" : "/") + fs::path(program).filename().string();
    std::error_code failedCopy;
    if (withHelpers) {
        fs::create_directories(scratchDir + "/bin", failedCopy);
        fs::create_directories(scratchDir + "/" GLYPHWELL_HELPER_DIR, failedCopy);
        fs::copy(helpers, scratchDir + "/" GLYPHWELL_HELPER_DIR,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, failedCopy);
    }
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing, failedCopy);
    fs::permissions(copy, fs::perms(0755));
    return copy;
}

// Does nothing unless run as root, since the files then belong to the right user already. For a
// folder it covers the contents present at the time, so call it after writing them.
void WaylandSession::own(const std::string& path) {
    if (::getuid() != 0)
        return;
    if (::chown(path.c_str(), uid, gid) != 0)
        return;
    if (fs::is_directory(path))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            [[maybe_unused]] int ignored = ::chown(entry.path().c_str(), uid, gid);
}

// The pid is remembered so that the destructor ends the program. A pid does not prove that the
// program ran: a failed exec shows only once the child has exited.
pid_t WaylandSession::start(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory, const std::map<std::string, std::string>& environment) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t pid = spawn(argv, directory, environment, -1, -1);
    if (pid > 0)
        clients.push_back(pid);
    return pid;
}

// Works for children of this process only. Zero from waitpid means still running. An ended child
// is reaped by this call, so its exit status is gone afterwards, and later calls get an error and
// also give false.
bool WaylandSession::alive(pid_t pid) {
    int status;
    return pid > 0 && ::waitpid(pid, &status, WNOHANG) == 0;
}

// Runs a shell command inside the session, waits for it and returns its standard output. When no
// pipe can be made `exitCode` is left untouched, which is why callers start it at -1.
std::string WaylandSession::run(const std::string& commandLine, int* exitCode) {
    int out[2];
    if (::pipe(out) != 0)
        return {};
    pid_t pid = spawn({"/bin/sh", "-c", commandLine}, scratchDir, {}, -1, out[1]);
    ::close(out[1]);
    // Read to the end before waiting: a command that fills the pipe would block, and waiting for
    // it first would never finish.
    std::string text = readAll(out[0]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

// The nodes of sway's tree whose app id is `appId` (and name `title`, when given).
std::vector<QJsonObject> WaylandSession::windows(const std::string& appId, const std::string& title) {
    // Output that is not JSON gives an empty tree. Nodes without an app id, such as workspaces,
    // read as an empty string and so do not match a real one.
    QJsonDocument tree = QJsonDocument::fromJson(QByteArray::fromStdString(run("swaymsg -t get_tree")));
    std::vector<QJsonObject> nodes, found;
    collectNodes(tree.object(), nodes);
    for (const QJsonObject& n : nodes)
        if (n.value(QLatin1String("app_id")).toString().toStdString() == appId &&
            (title.empty() || n.value(QLatin1String("name")).toString().toStdString() == title))
            found.push_back(n);
    return found;
}

std::vector<QRect> WaylandSession::windowRects(const std::string& appId, const std::string& title) {
    std::vector<QRect> rects;
    for (const QJsonObject& n : windows(appId, title)) {
        QJsonObject r = n.value(QLatin1String("rect")).toObject();
        rects.emplace_back(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                           r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
    }
    return rects;
}

// The first match in tree order; an empty rectangle means no such window yet, which callers can
// poll for.
QRect WaylandSession::windowRect(const std::string& appId, const std::string& title) {
    std::vector<QRect> rects = windowRects(appId, title);
    return rects.empty() ? QRect() : rects.front();
}

// Empty both when there is no window and when it has no title.
std::string WaylandSession::windowTitle(const std::string& appId) {
    std::vector<QJsonObject> found = windows(appId);
    return found.empty() ? std::string() : found.front().value(QLatin1String("name")).toString().toStdString();
}

bool WaylandSession::focused(const std::string& appId, const std::string& title) {
    std::vector<QJsonObject> found = windows(appId, title);
    return !found.empty() && found.front().value(QLatin1String("focused")).toBool();
}

// Gives a picture the form that comparing needs: QImage's == also looks at the format, and
// screenshot() returns RGB32. Removing the colour space drops only the tag; the pixel values stay.
QImage plain(QImage image) {
    image = image.convertToFormat(QImage::Format_RGB32);
    image.setColorSpace(QColorSpace());
    return image;
}

// Returns 0 once the area at `at`, in logical pixels, equals `expected`; otherwise the number of
// pixels that differed in the last screenshot taken. `expected` has to be RGB32, as plain() makes
// it.
int WaylandSession::comesToShow(QPoint at, const QImage& expected) {
    QImage shown;
    const QRect area(at, expected.size());
    if (waitUntil([&] { return (shown = screenshot().copy(area)) == expected; }))
        return 0;
    return differingPixels(shown, expected);
}

QImage WaylandSession::screenshot(bool withPointer) {
    std::string path = scratchDir + "/screen.png";
    int exitCode = -1;
    run(std::string(withPointer ? "grim -c " : "grim ") + path, &exitCode);
    QImage image(QString::fromStdString(path));
    // Removed at once, so that a later grim that fails cannot leave this picture to be read as its
    // own.
    fs::remove(path);
    if (exitCode != 0 || image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_RGB32);
    if (scale == 1)
        return image;
    // Brings the picture back to logical size by taking the top left pixel of each block, without
    // blending, so colours stay exact. At scale 2, (3, 5) comes from (6, 10).
    QImage logical(image.size() / scale, QImage::Format_RGB32);
    for (int y = 0; y < logical.height(); ++y)
        for (int x = 0; x < logical.width(); ++x)
            logical.setPixel(x, y, image.pixel(x * scale, y * scale));
    return logical;
}

// One line out, one answer back. An "ok" means that the compositor has handled the input, not that
// the client has reacted to it, so tests still wait for the effect. Any other answer, such as
// "unknown", gives false.
bool WaylandSession::command(Device& device, const std::string& line) {
    std::string text = line + "\n";
    if (device.in < 0 || ::write(device.in, text.data(), text.size()) != ssize_t(text.size()))
        return false;
    return readLine(device.out, 5000) == "ok";
}

bool WaylandSession::pointerTo(QPoint at) {
    return command(pointer, "move " + std::to_string(at.x()) + " " + std::to_string(at.y()));
}

// The left button is the default: (true, false) sends "press", (false, true) sends "release
// right".
bool WaylandSession::pointerButton(bool down, bool right) {
    return command(pointer, std::string(down ? "press" : "release") + (right ? " right" : ""));
}

// `combination` is written as the device reads it, modifiers first: "shift+F10" holds shift around
// F10. A name it does not know gives false, and no key is pressed.
bool WaylandSession::keys(const std::string& combination) { return command(keyboard, "keys " + combination); }
