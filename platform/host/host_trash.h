// The desktop's trash in the freedesktop.org layout that file managers share; dos::remove sends a
// file to it through the handler that start-up installs (tests keep their own).
#pragma once

#include <string>

namespace host {

enum class TrashResult {
    Moved,   // the file is in the trash, with its info
    Refused, // its disk has a trash that did not take it: the file stays
    NoTrash, // its disk has no trash that could be used: the file is deleted instead
};

// Moves the host file at `hostPath` to the trash of its disk.
using TrashHandler = TrashResult (*)(const char* hostPath);

// The desktop's trash: the home trash ($XDG_DATA_HOME/Trash) for a file on the disk of the data
// home, else $topdir/.Trash/$uid or $topdir/.Trash-$uid of the file's mount.
TrashResult moveToDesktopTrash(const char* hostPath);

// A host path as a .trashinfo's Path holds it: every byte but letters, digits, "-._~" and "/" as %XX.
std::string trashInfoPath(const std::string& path);

} // namespace host
