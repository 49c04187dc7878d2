// The resource tables of NE and PE files, as far as icon groups go. Every offset a file declares
// is checked against the file through the source's views before it is used; loops are bounded by
// the counts the tables give, and a PE's directory is walked exactly three levels deep.
#include "icon_library.h"

#include "ascii_case.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>

namespace exe {
namespace {

constexpr std::uint16_t kIconType = 3;
constexpr std::uint16_t kGroupIconType = 14;
constexpr std::size_t kGroupHeader = 6;
constexpr std::size_t kGroupEntry = 14;
constexpr std::size_t kBitmapHeader = 40;
// A resource larger than this is no icon anyone drew; it also bounds what one entry reads.
constexpr std::uint32_t kLargestImage = 1u << 24;

// A resource's id or name, as the tables give it.
struct ResourceName {
    bool numbered = true;
    std::uint32_t id = 0;
    std::string text;
};

struct Resource {
    ResourceName name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct ResourceTable {
    std::vector<Resource> groups;
    std::vector<Resource> icons; // numbered only: groups name their images by number
};

// What a DOS path cannot spell becomes "_", so every group can be named and opened.
std::string dosNameOf(const ResourceName& name) {
    if (name.numbered)
        return std::to_string(name.id) + ".ICO";
    std::string out;
    for (unsigned char c : name.text)
        out += (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c)) ? '_' : char(c);
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '_');
    return out + ".ICO";
}

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// ---- NE: the resource table of a 16-bit Windows executable --------------------------------------
// Alignment shift, then for each type: its id, a count and that many 12-byte entries (offset and
// length in units of the alignment, flags, id); a type id of 0 ends it. An id with the top bit
// set is a number, otherwise the offset of a length-prefixed name within the table.

std::optional<ResourceName> neName(LibrarySource& source, std::uint64_t table, std::uint16_t field) {
    if (field & 0x8000)
        return ResourceName{true, std::uint32_t(field & 0x7FFF), {}};
    ByteView length = source.view(table + field, 1);
    if (!length.fits(0, 1))
        return std::nullopt;
    ByteView text = source.view(table + field + 1, length.u8(0));
    if (!text.fits(0, length.u8(0)))
        return std::nullopt;
    return ResourceName{false, 0, std::string(text.bytes.begin(), text.bytes.end())};
}

bool readNeTable(LibrarySource& source, std::uint64_t header, ResourceTable& out, bool firstOnly) {
    ByteView ne = source.view(header, 0x40);
    if (!ne.fits(0, 0x40))
        return false;
    const std::uint64_t table = header + ne.u16(0x24);
    // The resident names follow the resource table: where they start bounds it.
    const std::uint16_t end = ne.u16(0x26);
    const std::uint64_t tableEnd = end > ne.u16(0x24) ? header + end : table + 0x10000;
    ByteView alignment = source.view(table, 2);
    const unsigned shift = alignment.u16(0);
    if (!alignment.fits(0, 2) || shift > 31)
        return false;
    std::uint64_t at = table + 2;
    while (at + 2 <= tableEnd) {
        ByteView type = source.view(at, 8);
        if (!type.fits(0, 2) || type.u16(0) == 0)
            break;
        if (!type.fits(0, 8))
            return false;
        const std::uint16_t typeId = type.u16(0), count = type.u16(2);
        at += 8;
        const bool groups = typeId == (0x8000 | kGroupIconType), icons = typeId == (0x8000 | kIconType);
        if (groups && firstOnly && count > 0 && source.view(at, 12).fits(0, 12)) {
            out.groups.push_back({});
            return true;
        }
        if (!groups && !icons) {
            at += 12u * count;
            continue;
        }
        for (std::uint16_t i = 0; i < count && at + 12 <= tableEnd; ++i, at += 12) {
            ByteView entry = source.view(at, 12);
            if (!entry.fits(0, 12))
                return true;
            const std::uint64_t offset = std::uint64_t(entry.u16(0)) << shift, length = std::uint64_t(entry.u16(2)) << shift;
            std::optional<ResourceName> name = neName(source, table, entry.u16(6)); // a view of its own
            if (!name || (icons && !name->numbered))
                continue;
            Resource r{*name, offset, length};
            (groups ? out.groups : out.icons).push_back(std::move(r));
        }
    }
    return true;
}

// ---- PE: the resource directory of a 32- or 64-bit Windows executable ---------------------------
// Sections map the image's addresses to the file. The directory has three levels (type, name,
// language); its entries give their subdirectories' offsets from the directory's start, its data
// entries addresses in the image.

struct Section {
    std::uint32_t address, extent, fileOffset, fileSize;
};

struct PeImage {
    std::vector<Section> sections;
    std::uint64_t root = 0;     // the resource directory in the file
    std::uint64_t rootEnd = 0;  // where the section holding it ends in the file

    std::optional<std::uint64_t> fileOffsetOf(std::uint32_t address, std::uint32_t size) const {
        for (const Section& s : sections) {
            if (address < s.address || address - s.address >= s.extent)
                continue;
            std::uint64_t within = address - s.address;
            if (within + size > s.fileSize)
                return std::nullopt;
            return std::uint64_t(s.fileOffset) + within;
        }
        return std::nullopt;
    }
};

std::optional<PeImage> readPeImage(LibrarySource& source, std::uint64_t header) {
    ByteView coff = source.view(header, 24);
    if (!coff.fits(0, 24))
        return std::nullopt;
    const std::uint16_t sectionCount = coff.u16(6), optionalSize = coff.u16(20);
    ByteView optional = source.view(header + 24, optionalSize);
    if (!optional.fits(0, 2) || sectionCount > 96)
        return std::nullopt;
    const std::uint16_t magic = optional.u16(0);
    const std::size_t countAt = magic == 0x20B ? 108 : magic == 0x10B ? 92 : 0;
    if (!countAt || !optional.fits(countAt + 4 + 3 * 8, 0) || optional.u32(countAt) < 3)
        return std::nullopt;
    const std::uint32_t resources = optional.u32(countAt + 4 + 2 * 8);
    PeImage image;
    ByteView table = source.view(header + 24 + optionalSize, 40u * sectionCount);
    if (!table.fits(0, 40u * sectionCount))
        return std::nullopt;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t s = 40 * i;
        const std::uint32_t virtualSize = table.u32(s + 8), rawSize = table.u32(s + 16);
        image.sections.push_back({table.u32(s + 12), std::max(virtualSize, rawSize), table.u32(s + 20), rawSize});
    }
    for (const Section& s : image.sections)
        if (resources >= s.address && resources - s.address < std::min(s.extent, s.fileSize)) {
            image.root = std::uint64_t(s.fileOffset) + (resources - s.address);
            image.rootEnd = std::uint64_t(s.fileOffset) + s.fileSize;
            return image;
        }
    return std::nullopt;
}

struct DirectoryEntry {
    std::uint32_t name, target;
    bool isDirectory() const { return target & 0x80000000u; }
    std::uint32_t offset() const { return target & 0x7FFFFFFFu; }
};

// A directory's entries, named ones first as the file keeps them.
std::vector<DirectoryEntry> peDirectory(LibrarySource& source, const PeImage& image, std::uint32_t offset) {
    std::vector<DirectoryEntry> entries;
    ByteView head = source.view(image.root + offset, 16);
    if (!head.fits(0, 16))
        return entries;
    const std::size_t count = std::size_t(head.u16(12)) + head.u16(14);
    const std::uint64_t first = image.root + offset + 16;
    if (first + 8 * count > image.rootEnd)
        return entries;
    ByteView all = source.view(first, 8 * count);
    if (!all.fits(0, 8 * count))
        return entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({all.u32(8 * i), all.u32(8 * i + 4)});
    return entries;
}

std::optional<ResourceName> peName(LibrarySource& source, const PeImage& image, std::uint32_t field) {
    if (!(field & 0x80000000u))
        return ResourceName{true, field & 0xFFFF, {}};
    const std::uint64_t at = image.root + (field & 0x7FFFFFFFu);
    ByteView length = source.view(at, 2);
    if (!length.fits(0, 2))
        return std::nullopt;
    const std::size_t units = length.u16(0);
    ByteView text = source.view(at + 2, 2 * units);
    if (!text.fits(0, 2 * units))
        return std::nullopt;
    ResourceName name{false, 0, {}};
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = text.u16(2 * i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units && text.u16(2 * i + 2) >= 0xDC00 && text.u16(2 * i + 2) < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text.u16(2 * (++i)) - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = '_';
        appendUtf8(name.text, c);
    }
    return name;
}

// The data of a name-level entry: its first language that is data, not a further directory.
std::optional<Resource> peResource(LibrarySource& source, const PeImage& image, const DirectoryEntry& named) {
    if (!named.isDirectory())
        return std::nullopt;
    for (const DirectoryEntry& language : peDirectory(source, image, named.offset())) {
        if (language.isDirectory())
            continue; // deeper than three levels: no resource of any compiler
        ByteView data = source.view(image.root + language.offset(), 16);
        if (!data.fits(0, 16))
            continue;
        const std::uint32_t size = std::min(data.u32(4), kLargestImage);
        std::optional<std::uint64_t> at = image.fileOffsetOf(data.u32(0), size);
        if (!at)
            continue;
        std::optional<ResourceName> name = peName(source, image, named.name);
        if (!name)
            return std::nullopt;
        return Resource{*name, *at, size};
    }
    return std::nullopt;
}

bool readPeTable(LibrarySource& source, std::uint64_t header, ResourceTable& out, bool firstOnly) {
    std::optional<PeImage> image = readPeImage(source, header);
    if (!image)
        return false;
    for (const DirectoryEntry& type : peDirectory(source, *image, 0)) {
        const bool groups = type.name == kGroupIconType, icons = type.name == kIconType;
        if ((!groups && !icons) || !type.isDirectory() || (firstOnly && !groups))
            continue;
        for (const DirectoryEntry& named : peDirectory(source, *image, type.offset())) {
            if (icons && (named.name & 0x80000000u))
                continue;
            std::optional<Resource> r = peResource(source, *image, named);
            if (!r)
                continue;
            (groups ? out.groups : out.icons).push_back(std::move(*r));
            if (firstOnly)
                return true;
        }
    }
    return true;
}

ResourceTable readTable(LibrarySource& source, bool firstOnly) {
    ResourceTable table;
    ByteView mz = source.view(0, 0x40);
    if (!mz.fits(0, 0x40) || mz.u16(0) != 0x5A4D) // "MZ"
        return table;
    const std::uint32_t header = mz.u32(0x3C);
    ByteView signature = source.view(header, 4);
    if (signature.u16(0) == 0x454E) // "NE"
        readNeTable(source, header, table, firstOnly);
    else if (signature.u32(0) == 0x00004550) // "PE\0\0"
        readPeTable(source, header, table, firstOnly);
    return table;
}

// The image's bitmap header, when it has one the classic formats use.
struct ImageHeader {
    std::int32_t width = 0, height = 0;
    std::uint16_t planes = 0, bitCount = 0;
};

std::optional<ImageHeader> headerOf(LibrarySource& source, const LibraryImage& image) {
    ByteView h = source.view(image.offset, kBitmapHeader);
    if (image.size < kBitmapHeader || !h.fits(0, kBitmapHeader) || h.u32(0) != kBitmapHeader)
        return std::nullopt;
    return ImageHeader{h.s32(4), h.s32(8), h.u16(12), h.u16(14)};
}

// `image`'s first `size` bytes behind a header of one entry; `entry` gives its fields but the offset.
std::vector<std::uint8_t> iconFileOf(LibrarySource& source, const LibraryImage& image, const LibraryImage& entry,
                                     std::uint32_t size) {
    ByteView bytes = source.view(image.offset, size);
    if (!bytes.fits(0, size))
        return {};
    std::vector<std::uint8_t> file(22 + size);
    ByteWriter w{file};
    w.u16(2, 1);
    w.u16(4, 1);
    w.u8(6, entry.width);
    w.u8(7, entry.height);
    w.u8(8, entry.colorCount);
    w.u16(10, entry.planes);
    w.u16(12, entry.bitCount);
    w.u32(14, size);
    w.u32(18, 22);
    std::memcpy(file.data() + 22, bytes.bytes.data(), size);
    return file;
}

} // namespace

bool hasLibraryExtension(std::string_view name) {
    if (name.size() < 5 || name[name.size() - 4] != '.')
        return false;
    std::string_view extension = name.substr(name.size() - 3);
    for (const char* known : {"exe", "dll", "icl", "cpl", "scr", "drv"})
        if (host::sameIgnoringCase(extension, known))
            return true;
    return false;
}

std::vector<IconGroup> readIconGroups(LibrarySource& source, bool firstOnly) {
    ResourceTable table = readTable(source, firstOnly);
    std::vector<IconGroup> groups;
    if (firstOnly) {
        if (!table.groups.empty())
            groups.push_back({});
        return groups;
    }
    std::unordered_map<std::uint32_t, const Resource*> icons;
    for (const Resource& icon : table.icons)
        icons.emplace(icon.name.id, &icon); // the first of an id, as a loader would find it
    std::set<std::string> taken;
    for (const Resource& g : table.groups) {
        ByteView head = source.view(g.offset, kGroupHeader);
        if (g.size < kGroupHeader || !head.fits(0, kGroupHeader) || head.u16(2) != 1)
            continue;
        const std::size_t count = std::min<std::size_t>(head.u16(4), (g.size - kGroupHeader) / kGroupEntry);
        ByteView entries = source.view(g.offset + kGroupHeader, count * kGroupEntry);
        if (!entries.fits(0, count * kGroupEntry))
            continue;
        IconGroup group{dosNameOf(g.name), {}};
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = i * kGroupEntry;
            auto icon = icons.find(entries.u16(e + 12));
            if (icon == icons.end() || icon->second->offset >= source.size())
                continue;
            // The entry's size where the resource holds it: NE resources are padded to their alignment.
            const std::uint64_t declared = entries.u32(e + 8), held = std::min<std::uint64_t>(icon->second->size, kLargestImage);
            const std::uint32_t size = std::uint32_t(std::min(declared && declared <= held ? declared : held,
                                                              source.size() - icon->second->offset));
            group.images.push_back({entries.u8(e), entries.u8(e + 1), entries.u8(e + 2), entries.u16(e + 4),
                                    entries.u16(e + 6), icon->second->offset, size});
        }
        std::string folded = group.name;
        for (char& c : folded)
            c = host::asciiLower(c);
        if (!group.images.empty() && taken.insert(folded).second)
            groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<std::uint8_t> vgaIconFile(LibrarySource& source, const IconGroup& group) {
    struct Wanted {
        int height, bits;
    };
    for (Wanted want : {Wanted{32, 4}, Wanted{32, 1}, Wanted{16, 1}}) {
        for (const LibraryImage& image : group.images) {
            std::optional<ImageHeader> h = headerOf(source, image);
            if (!h || h->width != 32 || h->height != 2 * want.height || h->planes != 1 || h->bitCount != want.bits)
                continue;
            const std::uint32_t rowBytes = want.bits == 4 ? 16 : 4;
            const std::uint32_t size = kBitmapHeader + 4u * (1u << want.bits) + (rowBytes + 4) * want.height;
            if (image.size < size)
                continue;
            // As Windows 3.0 wrote them: planes and bit count in the entry are 0. A 16-colour
            // image drawn in the 8 colours keeps the count its group gives it.
            const std::uint8_t colors = want.bits == 1 ? 2 : image.colorCount == 8 ? 8 : 16;
            LibraryImage entry{32, std::uint8_t(want.height), colors, 0, 0, 0, 0};
            std::vector<std::uint8_t> file = iconFileOf(source, image, entry, size);
            if (!file.empty())
                return file;
        }
    }
    return {};
}

std::vector<std::uint8_t> nearestImageFile(LibrarySource& source, const IconGroup& group) {
    const LibraryImage* best = nullptr;
    auto distance = [](const LibraryImage& i) {
        auto side = [](int s) { return std::abs((s ? s : 256) - 32); }; // 0 stands for 256
        return side(i.width) + side(i.height);
    };
    auto colours = [](const LibraryImage& i) {
        return i.bitCount ? std::int64_t(i.bitCount) * std::max<std::int64_t>(i.planes, 1) : std::int64_t(i.colorCount);
    };
    for (const LibraryImage& image : group.images) {
        if (!source.view(image.offset, image.size).fits(0, image.size) || image.size == 0)
            continue;
        if (!best || distance(image) < distance(*best) ||
            (distance(image) == distance(*best) && colours(image) > colours(*best)))
            best = &image;
    }
    if (!best)
        return {};
    return iconFileOf(source, *best, *best, best->size);
}

} // namespace exe
