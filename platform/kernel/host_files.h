// Small host-side helpers that the profile and the DOS stand-in share: names compared without
// regard to ASCII case, symlinks followed to the file they name, the mode of a new file.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace host {

char lowerAscii(char c);
bool sameIgnoringCase(std::string_view a, std::string_view b);

// The path of the file that `path` names, through any chain of symlinks (at most 40).
std::string followLinks(std::string path);

// 0666 less the process's umask: what a newly created file gets.
mode_t newFileMode();

} // namespace host
