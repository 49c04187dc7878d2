// What the browser takes from the converter: its rendition of library icons, for the DOS layer.
#include "command_line.h"
#include "library_icons.h"

void commandline::InstallProgramServices() { installLibraryRendition(); }
