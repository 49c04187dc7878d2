// The profile's location and text.
#include "profile_file.h"

#include "host_files.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace host {

std::string profileFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') // a relative value is to be ignored, as the XDG rules say
        return std::string(xdg) + "/glyphwell";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = (user && user->pw_dir) ? user->pw_dir : "/";
    }
    return std::string(home) + "/.config/glyphwell";
}

std::string profilePath() { return profileFolder() + "/win.ini"; }

std::string profileText() {
    std::string text;
    readWholeFile(profilePath(), text);
    return text;
}

} // namespace host
