// Fuzz target: any bytes as the thumbnailer's input file, through its whole command (file read,
// icon or library, image picked and decoded, scaled, PNG written). It gives a PNG of at most the
// size asked, or no file and status 1.
#include "fuzz_input.h"
#include "png_codec.h"
#include "thumbnail_command.h"

#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using fuzzing::fail;

namespace {

int memoryFile(const char* name) {
    int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        fail("memfd_create failed");
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int input = memoryFile("thumbnail-input"), output = memoryFile("thumbnail-output");
    if (::ftruncate(input, 0) != 0 || ::pwrite(input, data, size, 0) != ssize_t(size))
        fail("the input could not be written");
    std::string in = "/proc/self/fd/" + std::to_string(input), out = "/proc/self/fd/" + std::to_string(output);
    for (const char* side : {"32", "128"}) {
        if (::ftruncate(output, 0) != 0)
            fail("the output could not be emptied");
        std::string sideArg = side;
        char* argv[] = {const_cast<char*>("glyphwell-thumbnailer"), in.data(), out.data(), sideArg.data(), nullptr};
        const int status = runThumbnailer(4, argv);
        struct stat st {};
        ::fstat(output, &st);
        if (status == 1 && st.st_size == 0)
            continue;
        if (status != 0)
            fail("status " + std::to_string(status) + " for a well-formed command line");
        std::vector<std::uint8_t> png(std::size_t(st.st_size));
        if (::pread(output, png.data(), png.size(), 0) != ssize_t(png.size()))
            fail("the output could not be read");
        thumbnail::Picture picture = thumbnail::decodePng(png);
        const int asked = std::stoi(side);
        if (picture.empty() || picture.width > asked || picture.height > asked)
            fail("a thumbnail of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + " for " + side);
    }
    return 0;
}
