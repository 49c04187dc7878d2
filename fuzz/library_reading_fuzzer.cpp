// Differential fuzz target: a library read as the browser and the converter read it, from a file
// through the reader's windows (their size from the first byte, so that small inputs cross
// window ends), against the same bytes read whole from memory. Any difference in the groups, their
// images or the icon files they give is a finding.
#include "fuzz_input.h"
#include "icon_library.h"

#include <string>

#include <sys/mman.h>
#include <unistd.h>

using fuzzing::fail;

namespace {

std::string describe(const std::vector<exe::IconGroup>& groups) {
    std::string out;
    for (const exe::IconGroup& g : groups) {
        out += g.name + ":";
        for (const exe::LibraryImage& i : g.images)
            out += " " + std::to_string(i.offset) + "+" + std::to_string(i.size) + "/" + std::to_string(i.width) + "x" +
                   std::to_string(i.height) + "x" + std::to_string(i.bitCount);
        out += "\n";
    }
    return out;
}

// The bytes as an unnamed file; -1 when the system has none to give.
int fileOf(const std::uint8_t* data, std::size_t size) {
    int fd = ::memfd_create("library-reading-fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += std::size_t(n);
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t window = std::size_t(1) << (4 + data[0] % 9); // 16 bytes to 4 KiB
    ++data;
    --size;
    int fd = fileOf(data, size);
    if (fd < 0)
        return 0;
    exe::MemorySource memory(std::span<const std::uint8_t>(data, size));
    exe::FileSource file(fd, size, window);
    const std::vector<exe::IconGroup> whole = exe::readIconGroups(memory), windowed = exe::readIconGroups(file);
    if (describe(whole) != describe(windowed))
        fail("read whole:\n" + describe(whole) + "read through " + std::to_string(window) + "-byte windows:\n" +
             describe(windowed));
    exe::FileSource probe(fd, size, window);
    if (exe::readIconGroups(probe, true).empty() != whole.empty())
        fail("telling it a library differs from listing its groups");
    for (const exe::IconGroup& group : whole) {
        if (exe::vgaIconFile(memory, group) != exe::vgaIconFile(file, group))
            fail("the VGA image of " + group.name + " differs");
        if (exe::nearestImageFile(memory, group) != exe::nearestImageFile(file, group))
            fail("the nearest image of " + group.name + " differs");
    }
    ::close(fd);
    return 0;
}
