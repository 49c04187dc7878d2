// The program's command line, read before Qt starts: `glyphwell [FOLDER | FILE]`, `--help`, `--version`,
// and the check that a display is there for the window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace commandline {

using Arguments = std::span<char* const>;

struct Option {
    std::string_view name;
    std::string_view arguments; // how its arguments read in the usage, empty for none
    std::string_view help;
    // Runs the option with the arguments after it; the program's exit code.
    int (*run)(Arguments after);
};

// The options the program adds to the stand-in's own (--help, --version); defined by the program,
// as WinMain is.
std::span<const Option> ProgramOptions();

// What the program hands the stand-in before WinMain runs (how the DOS layer makes classic icons
// of library images that only the program's converter reads); defined by the program too.
void InstallProgramServices();

// Answers the options and changes to a named folder (so the browser opens there, as if started in
// it). The program's exit code when it ends here; nothing when the browser is to open.
std::optional<int> handleCommandLine(int argc, char** argv, std::span<const Option> programOptions = {});

// The bare name of the FILE named, in the folder that handleCommandLine made current; empty when
// none was named.
const std::string& fileToShow();

// What is missing for Qt to open a window on the platform it will take, in a few words; empty
// when a display answers or the platform needs none (offscreen, minimal). The browser's alone
// (display_check.cpp, which links libxcb): the program that starts it loads nothing of X.
std::string missingDisplay();
// The platforms Qt will try in turn (QT_QPA_PLATFORM's names; X11's and Wayland's when unset).
std::vector<std::string> chosenPlatforms();
// Says what is missing, in one line, and gives the exit code for it; nothing when a window can open.
std::optional<int> refuseWithoutDisplay();

} // namespace commandline
