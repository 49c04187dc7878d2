// The program's helpers: the browser and the converter are programs of their own beside it, so
// that its command-line options start without loading what they do not use (Qt's widgets, the
// display connection).
#pragma once

#include <span>

namespace commandline {

// Runs the helper `name` in this process's place, with `argv0` and `arguments`: only returns on
// failure, having said why, with the exit code for it.
int runHelper(const char* name, const char* argv0, std::span<char* const> arguments);

} // namespace commandline
