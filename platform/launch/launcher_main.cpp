// The program's start: the command line, with nothing of Qt or X loaded; the options are answered
// here, and a window is the browser's, started in this process's place on the folder entered (it
// checks the display itself, before Qt opens it).
#include "launch_options.h"
#include "program_helpers.h"

#include <vector>

int main(int argc, char** argv) {
    if (std::optional<int> ended = commandline::handleCommandLine(argc, argv, commandline::ProgramOptions()))
        return *ended;
    // The browser reads the command line again: it is in the folder now, and the file is named
    // as it is there.
    std::vector<char*> arguments;
    const std::string& file = commandline::fileToShow();
    if (!file.empty())
        arguments = {const_cast<char*>("--"), const_cast<char*>(file.c_str())};
    return commandline::runHelper("glyphwell", argc > 0 ? argv[0] : "glyphwell", arguments);
}
