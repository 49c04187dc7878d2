// glyphwell-thumbnailer: the freedesktop thumbnailer of classic icons and of the icons inside
// Windows programs and libraries. GNOME and Tumbler run it as `glyphwell-thumbnailer IN OUT SIZE`.
#include "thumbnail_command.h"

#include <sys/resource.h>

// A thumbnail takes milliseconds: a process still busy after this is ended by the kernel.
constexpr rlim_t kCpuSeconds = 5;

int main(int argc, char** argv) {
    rlimit cpu{kCpuSeconds, kCpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    return runThumbnailer(argc, argv);
}
