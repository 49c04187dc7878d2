// glyphwell-convert: the converter on its own, as `glyphwell --convert` runs it.
#include "convert_command.h"

int main(int argc, char** argv) { return runConvert(argc, argv); }
