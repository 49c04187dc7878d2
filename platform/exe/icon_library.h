// Icon libraries: the icon groups of 16-bit (NE) and 32-bit (PE) Windows programs and libraries,
// read through bounds-checked views, and each group made into a one-image classic icon file.
#pragma once

#include "byte_view.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace exe {

// Where a library's bytes come from: a file read in small windows, or bytes in memory.
class LibrarySource {
public:
    virtual ~LibrarySource() = default;
    // The `count` bytes at `at`, or an empty view when they are not all there. Valid until the
    // next call.
    virtual ByteView view(std::uint64_t at, std::size_t count) = 0;
    virtual std::uint64_t size() const = 0;
};

class MemorySource final : public LibrarySource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_{bytes} {}
    ByteView view(std::uint64_t at, std::size_t count) override {
        return at > bytes_.bytes.size() ? ByteView{} : bytes_.sub(std::size_t(at), count);
    }
    std::uint64_t size() const override { return bytes_.bytes.size(); }

private:
    ByteView bytes_;
};

// One image of a group: what its directory entry says, and where its bytes lie in the file.
struct LibraryImage {
    std::uint8_t width = 0, height = 0, colorCount = 0;
    std::uint16_t planes = 0, bitCount = 0;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

struct IconGroup {
    std::string name; // "NAME.ICO" for a named group, "N.ICO" for a numbered one
    std::vector<LibraryImage> images;
};

// .exe .dll .icl .cpl .scr .drv, in any case: the only names whose contents are looked at.
bool hasLibraryExtension(std::string_view name);

// The icon groups of an NE or PE file, in the order of its resource table, each with the images
// that lie within the file; names that would clash (without regard to case) after the first, and
// groups without an image, are left out. None for anything else or what cannot be
// read. With `firstOnly` it stops at the first group and reads no images' entries: enough to
// tell a library from any other file.
std::vector<IconGroup> readIconGroups(LibrarySource& source, bool firstOnly = false);

// The group as a one-image Windows 3.0 icon file: the image a VGA display takes (32 x 32 in 16
// colours, else in 2, else 32 x 16 in 2), copied as it is; empty when it has none of them whole.
std::vector<std::uint8_t> vgaIconFile(LibrarySource& source, const IconGroup& group);

// The group's image nearest 32 x 32 (the most colours among equals) as an icon file of that one
// image, for a reader of any icon; empty when the group has no image that lies in the file.
std::vector<std::uint8_t> nearestImageFile(LibrarySource& source, const IconGroup& group);

} // namespace exe
