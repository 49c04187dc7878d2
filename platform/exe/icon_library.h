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

// A library file read through one window of a few KiB at a time, as its tables are small and lie
// together; nothing bounds what it reads in all but the counts of the tables read through it.
class FileSource final : public LibrarySource {
public:
    FileSource(int fd, std::uint64_t fileSize, std::size_t window = 4096) : fd_(fd), size_(fileSize), window_(window) {}
    ByteView view(std::uint64_t at, std::size_t count) override;
    std::uint64_t size() const override { return size_; }

private:
    int fd_;
    std::uint64_t size_;
    std::size_t window_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// What a library may cost, by counts: more groups than this and it is no library at all; of a
// group's entries the first kMostEntries are looked at, and all groups together keep kMostImages.
constexpr std::size_t kMostGroups = 16384;
constexpr std::size_t kMostEntries = 256;
constexpr std::size_t kMostImages = 65536;
// A group's file name, "NAME.ICO", is at most this long in bytes, as file systems allow.
constexpr std::size_t kLongestName = 255;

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

// The icon groups of an NE or PE file, in the order of its resource table, each with the distinct
// images it names that lie within the file; groups without one are left out, and a name that would
// clash (without regard to case) with one before it is made unique ("NAME~2.ICO"). Names are UTF-8
// (an NE file's are Windows-1252). None for anything else, for what cannot be read, and for more
// than kMostGroups groups. With `firstOnly` it stops at the first usable group: enough to tell a
// library from any other file by its headers and resource directory alone.
std::vector<IconGroup> readIconGroups(LibrarySource& source, bool firstOnly = false);

// The group as a one-image Windows 3.0 icon file: the image a VGA display takes (32 x 32 in 16
// colours, else in 2, else 32 x 16 in 2), copied as it is; empty when it has none of them whole.
std::vector<std::uint8_t> vgaIconFile(LibrarySource& source, const IconGroup& group);

// The group's image nearest 32 x 32 (the most colours among equals) as an icon file of that one
// image, for a reader of any icon; empty when the group has no image that lies in the file.
std::vector<std::uint8_t> nearestImageFile(LibrarySource& source, const IconGroup& group);

// The group's images, nearest 32 x 32 first (the most colours among equals): the order in which
// a reader of any icon tries them, the next when one cannot be read.
std::vector<std::size_t> imagesByNearness(const IconGroup& group);

// The group's image `index` as an icon file of that one image; empty when it does not lie in the file.
std::vector<std::uint8_t> imageFile(LibrarySource& source, const IconGroup& group, std::size_t index);

} // namespace exe
