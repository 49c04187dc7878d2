// A real X display for tests of the real program: Xvfb on a free display number, the program
// started on it, and the X tools (xdotool, xclip, import) run against it.
#pragma once

#include <QImage>
#include <QRect>

#include "windows.h"

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// The pixels of an icon: table colours from `seed` on, changing every third pixel.
std::vector<int> iconPattern(int seed = 5);
// A colour of the stand-in as the screen shows it.
QRgb rgbOf(COLORREF colour);
// An icon's pixels as the screen shows them: each of `indices` (top row first) the table colour it
// stands for, or for 2 colours black (0) and white (1).
QImage shownIcon(const std::vector<int>& indices, int width, int height, bool twoColours);
// Table colours that change from each pixel to the next, so that any shift or turn shows.
QImage knownPicture(int width, int height);

// The pixels in which two pictures differ; -1 for pictures of different sizes.
int differingPixels(const QImage& a, const QImage& b);
// `picture` squeezed to 32 x 32 as an icon takes it: for each of the icon's pixels, the picture's
// pixel at the same place.
QImage sampledTo32(const QImage& picture);

// Whether `tool` is found on PATH.
bool onPath(const std::string& tool);
// Ends a program started by a test and reaps it: SIGTERM, then SIGKILL after two seconds.
void endProcess(pid_t pid);

// Dialog units of the program's templates as pixels on the 96 DPI test screen.
int dialogX(int units);
int dialogY(int units);

// The real program as one test opened it.
struct OpenedProgram {
    pid_t pid = -1;
    unsigned long window = 0; // the browser's
    int left = 0, top = 0;    // its client area's top-left corner on the screen
    int width = 0, height = 0; // its client area's size, in the screen's pixels
};

class XvfbSession {
public:
    // Whether Xvfb and the tools the tests call are installed.
    static bool available(std::vector<std::string> tools = {"xdotool", "import"});

    explicit XvfbSession(int width = 1024, int height = 768);
    // `monitors` of width x height side by side, the first the primary: Xvfb cannot show its screen
    // as several monitors, so this is Xorg with its dummy driver, split by RandR monitors.
    XvfbSession(int width, int height, int monitors);
    // Whether Xorg's dummy driver and xrandr are installed for several monitors.
    static bool monitorsAvailable();
    ~XvfbSession(); // ends every program started here, then the server
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool running() const { return serverPid > 0; }
    const std::string& display() const { return displayName; }

    // Starts `program` with `arguments` in `directory`, with DISPLAY set and `environment` added.
    pid_t start(const std::string& program, const std::vector<std::string>& arguments, const std::string& directory,
                const std::map<std::string, std::string>& environment = {});
    // Starts the program in `folder` with its profile under `config`, its data home (the trash) in
    // config/data, and `environment` added, and waits for the browser; a window of 0 when it did
    // not open.
    OpenedProgram openGlyphwell(const std::string& folder, const std::string& config,
                                const std::map<std::string, std::string>& environment = {});
    // Sets the server's X resources (what xrdb would), e.g. "Xft.dpi:\t192\n"; false on failure.
    bool setResources(const std::string& resources);
    // Starts a window manager (openbox, icewm) and waits until it manages the screen.
    bool startWindowManager(const std::string& program);
    // Runs a shell command line against the display; its standard output, or empty on failure.
    std::string run(const std::string& commandLine, int* exitCode = nullptr);
    // Feeds `input` to a command line's standard input.
    int runWithInput(const std::string& commandLine, const std::string& input);

    // The id of the first visible window but `except` whose name matches `pattern` (a regular
    // expression), 0 if none in time.
    unsigned long waitForWindow(const std::string& pattern, int milliseconds = 10000, unsigned long except = 0);
    std::string windowName(unsigned long window);
    // Whether some client holds the pointer, or the keyboard, grabbed (a popup menu, the
    // capture): a grab of the test's own is then refused.
    bool pointerGrabbed();
    bool keyboardGrabbed();
    // The window that has the keyboard focus; 0 for none.
    unsigned long focusWindow();
    // The window's top-left corner on the screen, and its size.
    bool windowPosition(unsigned long window, int& x, int& y);
    // The window's area on the screen; empty when it is not there.
    QRect windowArea(unsigned long window);
    bool windowGeometry(unsigned long window, int& x, int& y, int& width, int& height);
    // The screen's pixels as plain RGB (Format_RGB32, no colour space), whatever the grab names.
    QImage screenshot();
    // The clipboard's picture as another program reads it (xclip, as `mimeType`), plain RGB.
    QImage clipboardPicture(const std::string& mimeType = "image/png");
    // Whether a program started here is still running.
    bool alive(pid_t pid);

    // Clicks `program`'s browser at a point given in dialog units, moved by (dx, dy) pixels.
    void clickAt(const OpenedProgram& program, int unitsX, int unitsY, int dx = 0, int dy = 0);
    // Clicks the centre of the browser's 38 x 14 unit button whose top left is (unitsX, unitsY).
    void clickButton(const OpenedProgram& program, int unitsX, int unitsY);

private:
    void startServer(const std::vector<std::string>& argv, const std::string& name);
    std::string displayName;
    std::string serverConfig; // Xorg's, removed with the session
    pid_t serverPid = -1;
    std::vector<pid_t> programs;
};

// Waits for `condition`, polling every 20 ms, for at most `milliseconds`.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10000);
