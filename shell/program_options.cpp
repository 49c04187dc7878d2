// The program's own command-line option: --convert, pictures to classic icons with no window.
#include "launch_options.h"
#include "program_helpers.h"

namespace {

// The converter is a program of its own, which loads no widgets.
int convertPictures(commandline::Arguments after) { return commandline::runHelper("glyphwell-convert", "glyphwell", after); }

constexpr commandline::Option kProgramOptions[] = {
    {"--convert", "...",
     "make classic icons of pictures without a window (see --convert --help)", convertPictures},
};

} // namespace

std::span<const commandline::Option> commandline::ProgramOptions() { return kProgramOptions; }
