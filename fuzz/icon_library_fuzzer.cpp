// Fuzz target: any bytes as an NE or PE icon library. The reader lists groups or none, every
// group it lists has images that lie in the bytes, and each gives a well-formed icon file or none.
#include "fuzz_input.h"
#include "icon_library.h"

#include <string>

using fuzzing::fail;

namespace {

// An icon file of one image: a header that says so, an entry pointing just behind it.
void checkIconFile(const std::vector<std::uint8_t>& file, const char* what) {
    if (file.empty())
        return;
    ByteView v{file};
    if (file.size() < 22 || v.u16(2) != 1 || v.u16(4) != 1 || v.u32(18) != 22 || v.u32(14) != file.size() - 22)
        fail(std::string(what) + " is not an icon file of one image");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    exe::MemorySource source(std::span<const std::uint8_t>(data, size));
    std::vector<exe::IconGroup> groups = exe::readIconGroups(source);
    if (!groups.empty() && exe::readIconGroups(source, true).empty())
        fail("groups listed, but the first alone not found");
    for (const exe::IconGroup& group : groups) {
        if (group.images.empty() || group.name.size() < 5)
            fail("a group without images or a name: " + group.name);
        for (const exe::LibraryImage& image : group.images)
            if (image.offset >= size || image.size > size - image.offset)
                fail("an image past the end of the bytes");
        std::vector<std::uint8_t> vga = exe::vgaIconFile(source, group);
        checkIconFile(vga, "the VGA image");
        if (!vga.empty() && vga.size() - 22 >= 2048)
            fail("a VGA image the loader would refuse");
        checkIconFile(exe::nearestImageFile(source, group), "the nearest image");
    }
    return 0;
}
