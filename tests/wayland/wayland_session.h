// A headless Wayland desktop for tests of the real program: a session bus, sway on its headless
// backend with the pixman renderer, pipewire, and the screenshot portal that D-Bus starts (its
// wlroots backend, with the GTK one for Access), all run as an unprivileged user, since sway
// refuses to run as root. Clients run on it as that user too.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QRect>

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// A picture as plain RGB, whatever colour space its file named: what comparisons of pixels take.
QImage plain(QImage image);

class WaylandSession {
public:
    // Why the desktop cannot run on this machine (a tool missing), or empty.
    static std::string missingTools();

    // A screen of width x height device pixels at a whole `scale`, or `outputs` of them side by
    // side (the second to the right of the first): clients and every point and picture here are in
    // the layout's logical pixels.
    explicit WaylandSession(int width = 1024, int height = 768, int scale = 1, int outputs = 1);
    ~WaylandSession(); // ends every program started here, then the desktop
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Empty once the compositor and the screenshot portal run; otherwise what failed.
    const std::string& failure() const { return failed; }
    // A folder the session's user owns, for the test's files.
    const std::string& scratch() const { return scratchDir; }
    // A copy of `program` that the session's user may run.
    std::string runnable(const std::string& program);
    // Makes `path` (under scratch()) the session user's.
    void own(const std::string& path);

    // Starts `program` as a client of the desktop in `directory`, `environment` added.
    pid_t start(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
                const std::map<std::string, std::string>& environment = {});
    bool alive(pid_t pid);
    // Runs a shell command line on the desktop; its standard output.
    std::string run(const std::string& commandLine, int* exitCode = nullptr);

    // The window of `appId` (title matching `title` when given) on the screen, empty if none.
    QRect windowRect(const std::string& appId, const std::string& title = "");
    // Every such window.
    std::vector<QRect> windowRects(const std::string& appId, const std::string& title = "");
    std::string windowTitle(const std::string& appId);
    // Whether the compositor gives the keyboard to the window of `appId`.
    bool focused(const std::string& appId, const std::string& title = {});
    // grim's picture of the whole screen, one device pixel of each logical one; the pointer drawn
    // in where asked.
    QImage screenshot(bool withPointer = false);
    // Waits until the screen shows `expected` with its top left at `at`: the pixels that still
    // differ when the wait ends, 0 when it came to show it.
    int comesToShow(QPoint at, const QImage& expected);

    // The pointer, through a virtual pointer device: to (x, y) of the screen, left (or right)
    // button down, up.
    bool pointerTo(QPoint at);
    bool pointerButton(bool down, bool right = false);
    bool click(QPoint at, bool right = false) {
        return pointerTo(at) && pointerButton(true, right) && pointerButton(false, right);
    }
    // The session's keyboard (US layout): modifiers held around one key, e.g. "shift+F10", "Menu".
    bool keys(const std::string& combination);

private:
    std::map<std::string, std::string> environment() const;
    std::vector<QJsonObject> windows(const std::string& appId, const std::string& title = "");
    pid_t spawn(const std::vector<std::string>& argv, const std::string& directory,
                const std::map<std::string, std::string>& extra, int stdinFd, int stdoutFd);
    // A helper process that drives an input device: lines in, "ok" out.
    struct Device {
        pid_t pid = -1;
        int in = -1, out = -1;
    };
    bool startDevice(Device& device, const std::vector<std::string>& argv);
    bool command(Device& device, const std::string& line);
    void startDesktop(int width, int height, int outputs);
    int scale = 1;

    uid_t uid = 0;
    gid_t gid = 0;
    std::string scratchDir, runtimeDir, home, waylandDisplay, swaySocket;
    std::string failed;
    std::vector<pid_t> desktop; // the bus, the compositor, pipewire: ended last to first
    std::vector<pid_t> clients; // ended before the desktop
    void ownScreenshotFile();
    bool coverScreenshotFile() const;
    std::string ownScreenshot() const { return scratchDir + "/out.png"; }
    bool coversScreenshotFile = false;
    Device pointer, keyboard;
};
