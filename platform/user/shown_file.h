// The file named on the command line, shown as the user would show it: a click on its entry in
// the dialog's Files list.
#pragma once

#include "window.h"

#include <string>

namespace user {

// Clicks the entry `name` (a bare file name, as listed) in `dialog`'s lists. A file that the
// mask leaves out is listed first by its own extension, typed as "*.EXT" and Enter into the
// dialog's focused edit. False when no list holds the name even then.
bool showFileAsClicked(Window* dialog, const std::string& name);

} // namespace user
