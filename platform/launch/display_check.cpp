// The display check, before Qt starts: a missing display is one line, not Qt's abort. Only the
// browser asks it, once; the program that starts it opens no display connection of its own.
#include "launch_options.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace commandline {
namespace {

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Empty when an X server takes a connection on $DISPLAY; else why not.
std::string missingX11() {
    const char* display = environment("DISPLAY");
    if (!display)
        return "no X11 display (DISPLAY is not set)";
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers ? std::string() : "no X11 display (" + std::string(display) + " does not answer)";
}

// Empty when a compositor listens where libwayland looks: $WAYLAND_DISPLAY (by default
// "wayland-0") in $XDG_RUNTIME_DIR, or as a path of its own.
std::string missingWayland() {
    if (environment("WAYLAND_SOCKET"))
        return {}; // a connection handed down by whoever started us
    std::string socketPath = environment("WAYLAND_DISPLAY") ? environment("WAYLAND_DISPLAY") : "wayland-0";
    if (socketPath.front() != '/') {
        const char* runtime = environment("XDG_RUNTIME_DIR");
        if (!runtime)
            return "no Wayland display (XDG_RUNTIME_DIR is not set)";
        socketPath = std::string(runtime) + "/" + socketPath;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool answers = false;
    if (socketPath.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        answers = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    return answers ? std::string() : "no Wayland display (nothing listens at " + socketPath + ")";
}

} // namespace

std::vector<std::string> chosenPlatforms() {
    // QT_QPA_PLATFORM is Qt's list of platforms to try, each maybe with ":options"; unset, Qt
    // takes the session's, X11 or Wayland.
    const char* chosen = environment("QT_QPA_PLATFORM");
    if (!chosen)
        return {"xcb", "wayland"};
    std::vector<std::string> platforms;
    std::string_view list = chosen;
    while (!list.empty()) {
        std::string_view entry = list.substr(0, list.find(';'));
        list.remove_prefix(std::min(list.size(), entry.size() + 1));
        platforms.emplace_back(entry.substr(0, entry.find(':')));
    }
    return platforms;
}

std::string missingDisplay() {
    const std::vector<std::string> platforms = chosenPlatforms();
    std::string missing;
    for (const std::string& platform : platforms) {
        std::string why;
        if (platform == "xcb")
            why = missingX11();
        else if (platform.starts_with("wayland"))
            why = missingWayland();
        if (why.empty())
            return {}; // this one opens, or needs no display (offscreen, minimal and the like)
        if (missing.find(why) == std::string::npos)
            missing += (missing.empty() ? "" : " and ") + why;
    }
    return missing;
}

std::optional<int> refuseWithoutDisplay() {
    std::string missing = missingDisplay();
    if (missing.empty())
        return std::nullopt;
    std::fprintf(stderr, "glyphwell: cannot open the window: %s\n", missing.c_str());
    return 1;
}

} // namespace commandline
