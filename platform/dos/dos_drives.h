// The DOS drive table behind windows.h's dos:: calls: which drives there are, each one's current
// directory, and the host path that a DOS path names.
#pragma once

#include "host_trash.h"

#include <string>
#include <vector>

namespace dos {

// Reads the drive table again from the profile's [Drives] section and starts afresh: the drive
// holding the host's working directory becomes current there, every other drive at its root.
void loadDosDrives();

// The host path that a DOS path names (components matched without regard to case), or empty when
// the path cannot name anything (an unknown drive, an empty path).
std::string hostPathOf(const char* dosPath);

// The same with every name as typed, looked up nowhere: what an exact match would resolve to.
std::string hostPathAsTyped(const char* dosPath);

// The host folder of the current drive's current directory.
std::string currentHostDirectory();

// The letters of the drives there are, upper case, sorted.
std::vector<char> existingDrives();

// Where remove sends a file: the handler that start-up installs (tests keep their own). Null: every
// file is deleted.
void setTrashHandler(host::TrashHandler handler);

} // namespace dos
