// glyphwell --convert: pictures to classic 16-, 8- and 2-colour icons, with no window.
#pragma once

// `argv[0]` is the program; a first argument "--convert" is skipped. Returns the exit code: 0 when
// every input was converted, 1 when any failed (each named on standard error), 2 for a usage error.
int runConvert(int argc, char** argv);
