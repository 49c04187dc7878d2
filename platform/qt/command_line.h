// The program's command line, read before Qt starts: `glyphwell [FOLDER]`, `--help`, `--version`,
// and the check that a display is there for the window.
#pragma once

#include <optional>
#include <string>

namespace commandline {

// Answers the options, changes to a named folder (so the browser opens there, as if started in
// it) and checks for a display. The program's exit code when it ends here; nothing when the
// browser is to open.
std::optional<int> handleCommandLine(int argc, char** argv);

// What is missing for Qt to open a window on the platform it will take, in a few words; empty
// when a display answers or the platform needs none (offscreen, minimal).
std::string missingDisplay();

} // namespace commandline
