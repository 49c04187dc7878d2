// The resource tables of NE and PE files, as far as icon groups go. Every offset a file declares
// is checked against the file through the source's views before it is used; loops are bounded by
// the counts the tables give, and a PE's directory is walked exactly three levels deep.
#include "icon_library.h"

#include "ascii_case.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

namespace exe {
namespace {

constexpr std::uint16_t kIconType = 3;
constexpr std::uint16_t kGroupIconType = 14;
constexpr std::size_t kGroupHeader = 6;
constexpr std::size_t kGroupEntry = 14;
constexpr std::size_t kBitmapHeader = 40;
// A resource larger than this is no icon anyone drew; it also bounds what one entry reads.
constexpr std::uint32_t kLargestImage = 1u << 24;

// A resource's id or name, as the tables give it; a name in UTF-8.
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

// The group's name without ".ICO": what a DOS path cannot spell becomes "_", so every group can be
// named and opened.
std::string dosNameOf(const ResourceName& name) {
    if (name.numbered)
        return std::to_string(name.id);
    std::string out;
    for (unsigned char c : name.text)
        out += (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c)) ? '_' : char(c);
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '_');
    return out;
}

// `stem` cut to `most` bytes where a UTF-8 character starts.
std::string cutTo(std::string stem, std::size_t most) {
    if (stem.size() <= most)
        return stem;
    std::size_t at = most;
    while (at > 0 && (static_cast<unsigned char>(stem[at]) & 0xC0) == 0x80)
        --at;
    stem.resize(at);
    return stem;
}

// Windows-1252 as UTF-8; its five unassigned bytes become "_".
std::string utf8OfWindows1252(std::string_view text) {
    static constexpr std::uint16_t k80[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                              0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    std::string out;
    for (unsigned char c : text) {
        const std::uint32_t u = c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
        appendUtf8(out, u ? u : '_');
    }
    return out;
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
    const std::uint8_t count = length.u8(0); // before the next view replaces the one it lies in
    ByteView text = source.view(table + field + 1, count);
    if (!text.fits(0, count))
        return std::nullopt;
    return ResourceName{false, 0, utf8OfWindows1252({reinterpret_cast<const char*>(text.bytes.data()), text.bytes.size()})};
}

// Every group and numbered icon of the table: it is all read, as it is small (it ends within 64 KiB
// of the header, where the resident names' offset can point) and bounded by its counts.
bool readNeTable(LibrarySource& source, std::uint64_t header, std::vector<Resource>& groups,
                 std::unordered_map<std::uint32_t, Resource>& icons) {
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
        const bool isGroups = typeId == (0x8000 | kGroupIconType), isIcons = typeId == (0x8000 | kIconType);
        if (!isGroups && !isIcons) {
            at += 12u * count;
            continue;
        }
        for (std::uint16_t i = 0; i < count && at + 12 <= tableEnd; ++i, at += 12) {
            ByteView entry = source.view(at, 12);
            if (!entry.fits(0, 12))
                return true;
            const std::uint64_t offset = std::uint64_t(entry.u16(0)) << shift, length = std::uint64_t(entry.u16(2)) << shift;
            std::optional<ResourceName> name = neName(source, table, entry.u16(6)); // a view of its own
            if (!name || (isIcons && !name->numbered))
                continue;
            Resource r{*name, offset, length};
            if (isIcons)
                icons.emplace(r.name.id, std::move(r)); // the first of an id, as a loader would find it
            else if (groups.size() < kMostGroups)
                groups.push_back(std::move(r));
            else
                return false;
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

// A library's groups and icons as its table gives them: an NE table's all read, a PE directory's
// entries read once and each resource resolved only when it is asked for, so that telling a library
// reads little more than its directory.
struct ResourceTable {
    std::optional<PeImage> pe;
    std::vector<Resource> neGroups;
    std::unordered_map<std::uint32_t, Resource> neIcons;
    std::vector<DirectoryEntry> peGroups;
    std::unordered_map<std::uint32_t, DirectoryEntry> peIcons;
    std::unordered_map<std::uint32_t, std::optional<Resource>> peFound;

    std::size_t groupCount() const { return pe ? peGroups.size() : neGroups.size(); }
    std::optional<Resource> group(LibrarySource& source, std::size_t i) const {
        return pe ? peResource(source, *pe, peGroups[i]) : std::optional<Resource>(neGroups[i]);
    }
    const Resource* icon(LibrarySource& source, std::uint32_t id) {
        if (!pe) {
            auto at = neIcons.find(id);
            return at == neIcons.end() ? nullptr : &at->second;
        }
        auto known = peFound.find(id);
        if (known == peFound.end()) {
            auto entry = peIcons.find(id);
            known = peFound.emplace(id, entry == peIcons.end() ? std::nullopt : peResource(source, *pe, entry->second)).first;
        }
        return known->second ? &*known->second : nullptr;
    }
};

bool readPeTable(LibrarySource& source, std::uint64_t header, ResourceTable& out) {
    out.pe = readPeImage(source, header);
    if (!out.pe)
        return false;
    bool groupsSeen = false, iconsSeen = false;
    for (const DirectoryEntry& type : peDirectory(source, *out.pe, 0)) {
        if (!type.isDirectory())
            continue;
        if (type.name == kGroupIconType && !groupsSeen) {
            groupsSeen = true;
            out.peGroups = peDirectory(source, *out.pe, type.offset());
            if (out.peGroups.size() > kMostGroups)
                return false;
        } else if (type.name == kIconType && !iconsSeen) {
            iconsSeen = true;
            for (const DirectoryEntry& named : peDirectory(source, *out.pe, type.offset()))
                if (!(named.name & 0x80000000u))
                    out.peIcons.emplace(named.name & 0xFFFF, named); // the first of an id
        }
    }
    return true;
}

bool readTable(LibrarySource& source, ResourceTable& table) {
    ByteView mz = source.view(0, 0x40);
    if (!mz.fits(0, 0x40) || mz.u16(0) != 0x5A4D) // "MZ"
        return false;
    const std::uint32_t header = mz.u32(0x3C);
    ByteView signature = source.view(header, 4);
    if (signature.u16(0) == 0x454E) // "NE"
        return readNeTable(source, header, table.neGroups, table.neIcons);
    if (signature.u32(0) == 0x00004550) // "PE\0\0"
        return readPeTable(source, header, table);
    return false;
}

// The group's file name: its name cut to what a file system holds, made unique against `taken`
// (names folded to lower case) with "~2", "~3" ... after the first of a name.
class GroupNames {
public:
    std::string add(const ResourceName& resource) {
        const std::string stem = cutTo(dosNameOf(resource), kLongestName - 4);
        std::string name = stem;
        for (unsigned& suffix = next_[folded(stem)]; !taken_.insert(folded(name)).second;) {
            const std::string tail = "~" + std::to_string(1 + ++suffix); // the first of a name is its 1
            name = cutTo(stem, kLongestName - 4 - tail.size()) + tail;
        }
        return name + ".ICO";
    }

private:
    static std::string folded(std::string s) {
        for (char& c : s)
            c = host::asciiLower(c);
        return s;
    }
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, unsigned> next_{};
};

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
    std::vector<std::uint8_t> file(22 + std::size_t(size));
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
    ResourceTable table;
    std::vector<IconGroup> groups;
    if (!readTable(source, table))
        return groups;
    GroupNames names;
    std::size_t images = 0;
    for (std::size_t i = 0; i < table.groupCount() && images < kMostImages; ++i) {
        std::optional<Resource> g = table.group(source, i);
        if (!g)
            continue;
        ByteView head = source.view(g->offset, kGroupHeader);
        if (g->size < kGroupHeader || !head.fits(0, kGroupHeader) || head.u16(2) != 1)
            continue;
        const std::size_t count = std::min({std::size_t(head.u16(4)), std::size_t((g->size - kGroupHeader) / kGroupEntry),
                                            kMostEntries, kMostImages - images});
        // Copied: finding the images moves the source's window.
        ByteView view = source.view(g->offset + kGroupHeader, count * kGroupEntry);
        if (!view.fits(0, count * kGroupEntry))
            continue;
        const std::vector<std::uint8_t> bytes(view.bytes.begin(), view.bytes.end());
        const ByteView entries{bytes};
        IconGroup group;
        std::unordered_set<std::uint16_t> named; // an image named again is the same image
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t e = k * kGroupEntry;
            if (!named.insert(entries.u16(e + 12)).second)
                continue;
            const Resource* icon = table.icon(source, entries.u16(e + 12));
            if (!icon || icon->offset >= source.size() || icon->size == 0)
                continue;
            // The entry's size where the resource holds it: NE resources are padded to their alignment.
            const std::uint64_t declared = entries.u32(e + 8), held = std::min<std::uint64_t>(icon->size, kLargestImage);
            const std::uint32_t size = std::uint32_t(std::min(declared && declared <= held ? declared : held,
                                                              source.size() - icon->offset));
            group.images.push_back({entries.u8(e), entries.u8(e + 1), entries.u8(e + 2), entries.u16(e + 4),
                                    entries.u16(e + 6), icon->offset, size});
        }
        if (group.images.empty())
            continue;
        images += group.images.size();
        if (firstOnly) {
            groups.push_back(std::move(group));
            return groups;
        }
        group.name = names.add(g->name);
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

std::vector<std::size_t> imagesByNearness(const IconGroup& group) {
    auto distance = [](const LibraryImage& i) {
        auto side = [](int s) { return std::abs((s ? s : 256) - 32); }; // 0 stands for 256
        return side(i.width) + side(i.height);
    };
    auto colours = [](const LibraryImage& i) {
        return i.bitCount ? std::int64_t(i.bitCount) * std::max<std::int64_t>(i.planes, 1) : std::int64_t(i.colorCount);
    };
    std::vector<std::size_t> order(group.images.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const LibraryImage &x = group.images[a], &y = group.images[b];
        return distance(x) != distance(y) ? distance(x) < distance(y) : colours(x) > colours(y);
    });
    return order;
}

std::vector<std::uint8_t> imageFile(LibrarySource& source, const IconGroup& group, std::size_t index) {
    if (index >= group.images.size() || group.images[index].size == 0)
        return {};
    const LibraryImage& image = group.images[index];
    return iconFileOf(source, image, image, image.size);
}

std::vector<std::uint8_t> nearestImageFile(LibrarySource& source, const IconGroup& group) {
    for (std::size_t index : imagesByNearness(group))
        if (std::vector<std::uint8_t> file = imageFile(source, group, index); !file.empty())
            return file;
    return {};
}

ByteView FileSource::view(std::uint64_t at, std::size_t count) {
    if (at > size_ || count > size_ - at)
        return {};
    if (at < start_ || at + count > start_ + bytes_.size()) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(std::max(count, window_), size_ - at));
        bytes_.resize(length);
        std::size_t done = 0;
        while (done < length) {
            ssize_t got = ::pread(fd_, bytes_.data() + done, length - done, off_t(at + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        bytes_.resize(done);
        start_ = at;
    }
    return ByteView{bytes_}.sub(std::size_t(at - start_), count);
}

} // namespace exe
