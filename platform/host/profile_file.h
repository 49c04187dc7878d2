// Where the profile (win.ini) lives and what it holds: the kernel's profile calls read and write
// it, and the DOS layer reads its [Drives] section from it.
#pragma once

#include <string>

namespace host {

// $XDG_CONFIG_HOME/glyphwell, or ~/.config/glyphwell; read at every call, so a test (or a user)
// can point the program elsewhere at any time.
std::string profileFolder();

// The folder's win.ini.
std::string profilePath();

// The profile's text; empty when there is none or it cannot be read.
std::string profileText();

} // namespace host
