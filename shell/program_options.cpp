// The program's own command-line option: --convert, pictures to classic icons with no window;
// and the converter's rendition of library icons, for the DOS layer.
#include "command_line.h"
#include "convert_command.h"
#include "library_icons.h"

#include <vector>

namespace {

int convertPictures(commandline::Arguments after) {
    std::vector<char*> argv{const_cast<char*>("glyphwell")};
    argv.insert(argv.end(), after.begin(), after.end());
    return runConvert(int(argv.size()), argv.data());
}

constexpr commandline::Option kProgramOptions[] = {
    {"--convert", "...",
     "make classic icons of pictures without a window (see --convert --help)", convertPictures},
};

} // namespace

std::span<const commandline::Option> commandline::ProgramOptions() { return kProgramOptions; }

void commandline::InstallProgramServices() { installLibraryRendition(); }
