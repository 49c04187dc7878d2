// NE libraries and icon images written byte by byte for tests.
#include "library_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Packs icon images into NE libraries, icon files, PNGs and PE libraries for tests, and reads
// their pixels back for comparison. FixtureImage, the raw image data with its directory fields,
// passes between the parts: imageOfIcon and deepImage make it, pixelsOf and indicesOf decode it,
// and the library makers store it. The NE writer settles every offset before it assembles the
// file, so its sizes and its order of appending have to agree. PE libraries are built by external
// tools, which toolMissingFor looks for first; sampleLibraryGroups and makeLayoutLibraries put
// together ready-made sets.
WORD wordAt(const Bytes& b, std::size_t at) { return WORD(b.at(at) | (b.at(at + 1) << 8)); }
DWORD dwordAt(const Bytes& b, std::size_t at) { return DWORD(wordAt(b, at)) | (DWORD(wordAt(b, at + 2)) << 16); }

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void appendWord(Bytes& out, WORD v) {
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}
void appendDword(Bytes& out, DWORD v) {
    appendWord(out, WORD(v));
    appendWord(out, WORD(v >> 16));
}
// The length goes into one byte, so a name can have 255 characters at most.
void appendName(Bytes& out, const std::string& name) {
    out.push_back(BYTE(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

// What an icon file's entry and a group's entry share: size, colours, planes, bits, bytes.
void appendEntryFields(Bytes& out, const FixtureImage& image) {
    // Twelve bytes in all. The caller adds what differs: a two-byte image number makes a group's
    // 14-byte entry, a four-byte file offset an icon file's 16-byte one.
    out.insert(out.end(), {image.width, image.height, image.colorCount, 0});
    appendWord(out, image.planes);
    appendWord(out, image.bitCount);
    appendDword(out, DWORD(image.bits.size()));
}

} // namespace

FixtureImage imageOfIcon(const Bytes& file) {
    FixtureImage image;
    image.width = file.at(6);
    image.height = file.at(7);
    image.colorCount = file.at(8);
    // Only the first directory entry is read. A file too short for it throws, but the range copied
    // next is not checked, so offset and size have to lie within the file.
    const DWORD size = dwordAt(file, 14), offset = dwordAt(file, 18);
    image.bits.assign(file.begin() + offset, file.begin() + offset + size);
    // Taken from the bitmap header, because makeIcon leaves the bit count in the directory entry
    // at zero.
    image.bitCount = wordAt(image.bits, 14);
    return image;
}

FixtureImage deepImage(int bits, int width, int height, const std::vector<std::uint32_t>& rgb) {
    if (bits != 8 && bits != 32)
        throw std::invalid_argument("8 or 32 bits");
    // Colours enter the palette in order of first appearance, until it holds 256. A later new
    // colour is then not found, and its index of 256 becomes 0 as a BYTE, so it is drawn in the
    // first colour.
    std::vector<std::uint32_t> palette;
    if (bits == 8)
        for (std::uint32_t c : rgb)
            if (std::find(palette.begin(), palette.end(), c) == palette.end() && palette.size() < 256)
                palette.push_back(c);
    // Bitmap rows are padded to four bytes: an 8-bit row of 18 pixels takes 20. The mask has one
    // bit a pixel, so 48 pixels need 6 bytes and take 8.
    const std::size_t rowBytes = bits == 8 ? (std::size_t(width) + 3) / 4 * 4 : std::size_t(width) * 4;
    const std::size_t maskRow = (std::size_t(width) + 31) / 32 * 4;
    FixtureImage image;
    // A size of 256 becomes 0 here, which is how an icon directory writes 256.
    image.width = BYTE(width);
    image.height = BYTE(height);
    image.colorCount = 0;
    image.bitCount = WORD(bits);
    Bytes& b = image.bits;
    // The 8-bit palette has its full 1024 bytes however few colours are used, so the pixels start
    // at 1064. The mask rows stay zero.
    b.assign(40 + (bits == 8 ? 1024 : 0) + (rowBytes + maskRow) * height, 0);
    putDword(b, 0, 40);
    putDword(b, 4, DWORD(width));
    putDword(b, 8, DWORD(2 * height));
    putWord(b, 12, 1);
    putWord(b, 14, WORD(bits));
    putDword(b, 20, DWORD((rowBytes + maskRow) * height));
    if (bits == 8)
        for (std::size_t i = 0; i < palette.size(); ++i)
            putDword(b, 40 + 4 * i, palette[i]); // blue, green, red, 0: 0x00RRGGBB little-endian
    std::size_t bitsAt = 40 + (bits == 8 ? 1024 : 0);
    for (int row = 0; row < height; ++row) {
        int y = height - 1 - row;
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = rgb.at(std::size_t(y) * width + x);
            // The index is looked up again for each pixel; for 32 bits the top byte is set to make
            // the pixel opaque.
            if (bits == 8)
                b[bitsAt + row * rowBytes + x] = BYTE(std::find(palette.begin(), palette.end(), c) - palette.begin());
            else
                putDword(b, bitsAt + row * rowBytes + 4 * x, c | 0xFF000000u);
        }
    }
    return image;
}

namespace {

// Calls `each(x, y, index or 0x00RRGGBB)` for every pixel; true colour for 32-bit bitmaps.
template <class Each>
void forEachPixel(const FixtureImage& image, Each each) {
    const Bytes& b = image.bits;
    const int width = int(dwordAt(b, 4)), height = int(dwordAt(b, 8)) / 2, bits = wordAt(b, 14);
    // The pixels start after the palette, so its length matters: the header's own count of
    // colours, or the full 2, 16 or 256 when that is zero. Above 8 bits no palette is expected.
    const std::size_t colours = bits <= 8 ? (dwordAt(b, 32) ? dwordAt(b, 32) : 1u << bits) : 0;
    // Rows are rounded up to 32 bits: 20 pixels of 4 bits are 80 bits and take 12 bytes.
    const std::size_t rowBytes = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t bitsAt = 40 + 4 * colours;
    for (int row = 0; row < height; ++row) {
        const BYTE* in = b.data() + bitsAt + row * rowBytes;
        for (int x = 0; x < width; ++x) {
            // Blue comes first in memory, so the three bytes join to 0x00RRGGBB and the fourth is
            // left out. In the 4-bit and 1-bit cases the leftmost pixel sits in the high bits. A
            // depth other than 32, 8 or 4 is read as 1 bit.
            std::uint32_t v = bits == 32  ? std::uint32_t(in[4 * x] | in[4 * x + 1] << 8 | in[4 * x + 2] << 16)
                              : bits == 8 ? in[x]
                              : bits == 4 ? (in[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                          : (in[x / 8] >> (7 - x % 8)) & 1;
            // The first stored row is the bottom one, so callers get y counted from the top.
            each(x, height - 1 - row, v);
        }
    }
}

} // namespace

// Gives colours whatever the depth, so images of different depths can be compared. The header's
// height is halved because it counts the mask rows too.
std::vector<std::uint32_t> pixelsOf(const FixtureImage& image) {
    const int width = int(dwordAt(image.bits, 4)), bits = wordAt(image.bits, 14);
    std::vector<std::uint32_t> out(std::size_t(width) * (dwordAt(image.bits, 8) / 2));
    forEachPixel(image, [&](int x, int y, std::uint32_t v) {
        // An index is turned into its palette colour, with the unused fourth byte masked off.
        out[std::size_t(y) * width + x] = bits == 32 ? v : dwordAt(image.bits, 40 + 4 * v) & 0xFFFFFF;
    });
    return out;
}

// The values are palette indices for up to 8 bits; a 32-bit image would give its colours instead.
std::vector<int> indicesOf(const FixtureImage& image) {
    const int width = int(dwordAt(image.bits, 4));
    std::vector<int> out(std::size_t(width) * (dwordAt(image.bits, 8) / 2));
    forEachPixel(image, [&](int x, int y, std::uint32_t v) { out[std::size_t(y) * width + x] = int(v); });
    return out;
}

// Takes the nearest source pixel, rounding down, and mixes no colours, so the result has no colour
// the source lacks. From 32 to 48, row 5 reads row 5 * 32 / 48 = 3; from 32 to 16, every second
// pixel is dropped.
std::vector<std::uint32_t> resampled(const std::vector<std::uint32_t>& rgb, int width, int height, int toWidth, int toHeight) {
    std::vector<std::uint32_t> out(std::size_t(toWidth) * toHeight);
    for (int y = 0; y < toHeight; ++y)
        for (int x = 0; x < toWidth; ++x)
            out[std::size_t(y) * toWidth + x] = rgb.at(std::size_t(y * height / toHeight) * width + x * width / toWidth);
    return out;
}

Bytes makeNeLibrary(const std::vector<FixtureGroup>& groups, unsigned shift) {
    // Images are numbered 1, 2, ... in the order of their groups; each group is a GRPICONDIR of
    // 14-byte entries naming its images by number.
    std::vector<const FixtureImage*> images;
    std::vector<Bytes> groupData;
    std::vector<std::size_t> groupResource; // each group's index in groupData
    // Images share one resource only when data and directory fields both match. 300 groups made
    // with layoutImage therefore need just five image resources.
    auto same = [](const FixtureImage& a, const FixtureImage& b) {
        return a.bits == b.bits && a.width == b.width && a.height == b.height && a.colorCount == b.colorCount &&
               a.planes == b.planes && a.bitCount == b.bitCount;
    };
    for (const FixtureGroup& g : groups) {
        Bytes dir;
        appendWord(dir, 0);
        appendWord(dir, 1);
        // The count is a WORD, so images times repeats can be 65,535 at most, which is just what
        // shared.icl uses.
        appendWord(dir, WORD(g.images.size() * g.repeats));
        Bytes entries;
        for (const FixtureImage& image : g.images) {
            auto at = std::find_if(images.begin(), images.end(), [&](const FixtureImage* i) { return same(*i, image); });
            if (at == images.end())
                at = images.insert(images.end(), &image);
            appendEntryFields(entries, image);
            // The position is taken after any insertion, through the iterator insert returned; the
            // old one would no longer be valid. Numbers start at 1.
            appendWord(entries, WORD(at - images.begin() + 1));
        }
        for (std::size_t r = 0; r < g.repeats; ++r)
            append(dir, entries);
        auto known = std::find(groupData.begin(), groupData.end(), dir);
        // Equal directories are stored once, though each group keeps its own table entry. In
        // shared.icl one directory of 6 + 14 * 65,535 = 917,496 bytes serves 400 groups. The index
        // is noted before push_back, which can invalidate the iterator.
        groupResource.push_back(std::size_t(known - groupData.begin()));
        if (known == groupData.end())
            groupData.push_back(std::move(dir));
    }

    // The resource table: shift, RT_ICON's entries, RT_GROUP_ICON's, the end, the names.
    Bytes table;
    appendWord(table, WORD(shift));
    const std::size_t entryCount = images.size() + groups.size();
    if (2 + 8 * 2 + 12 * entryCount + 2 > 0xFF00)
        throw std::invalid_argument("an NE resource table ends within 64 KiB of its header");
    // Two bytes of shift, two type headers of 8, 12 for each resource and 2 for the end. Five
    // images and 300 groups give 2 + 16 + 3,660 + 2 = 3,680.
    const std::size_t namesAt = 2 + 8 * 2 + 12 * entryCount + 2;
    std::vector<std::size_t> nameOffsets;
    std::size_t nameAt = namesAt;
    for (const FixtureGroup& g : groups) {
        // Unnamed groups get an offset too, which goes unused, so that the index stays in step
        // with the groups.
        nameOffsets.push_back(nameAt);
        if (!g.name.empty() && nameAt >= 0x8000)
            throw std::invalid_argument("an NE name lies below 0x8000 in its table: the top bit makes a number");
        if (!g.name.empty())
            nameAt += 1 + g.name.size();
    }
    // The extra byte is the zero length that ends the names.
    const std::size_t tableSize = nameAt + 1;
    if (tableSize > 0xFF00)
        throw std::invalid_argument("an NE resource table ends within 64 KiB of its header");
    // Resident names, module references, imported names, entry table: the least a loader reads.
    Bytes resident;
    // A counted name, a word for its ordinal, then a zero length to end the table. The
    // non-resident names take the same form.
    appendName(resident, "FIXTURE");
    appendWord(resident, 0);
    resident.push_back(0);
    const std::size_t tableFileAt = kNeResourceTableAt;
    const std::size_t residentAt = tableFileAt + tableSize;
    const std::size_t importsAt = residentAt + resident.size();
    // The steps of one and two bytes stand for the three zero bytes pushed after the resident
    // names; change both together.
    const std::size_t entriesAt = importsAt + 1;
    const std::size_t nonResidentAt = entriesAt + 2;
    Bytes nonResident;
    appendName(nonResident, "Glyphwell test library");
    appendWord(nonResident, 0);
    nonResident.push_back(0);
    const std::size_t align = std::size_t(1) << shift;
    // Data starts on a multiple of the alignment, since the table can only express such positions.
    // With a shift of 4, position 1,001 moves up to 1,008.
    std::size_t dataAt = (nonResidentAt + nonResident.size() + align - 1) / align * align;

    std::vector<std::pair<std::size_t, std::size_t>> placed; // offset and length, in bytes
    auto place = [&](std::size_t length) {
        placed.emplace_back(dataAt, length);
        dataAt += (length + align - 1) / align * align;
    };
    // Images come first, then group directories. The table entries and the final copying both
    // index `placed` in that order.
    for (const FixtureImage* image : images)
        place(image->bits.size());
    for (const Bytes& dir : groupData)
        place(dir.size());

    // Offset and length are stored in alignment units, the length rounded up: 744 bytes with a
    // shift of 4 become 47 units, which a reader sees as 752 bytes. The offset in units has to fit
    // 16 bits, so large files need a larger shift.
    auto entry = [&](std::size_t index, WORD id) {
        appendWord(table, WORD(placed[index].first >> shift));
        appendWord(table, WORD((placed[index].second + align - 1) >> shift));
        appendWord(table, 0x1C30); // moveable, pure, discardable
        appendWord(table, id);
        appendDword(table, 0);
    };
    appendWord(table, 0x8003);
    appendWord(table, WORD(images.size()));
    appendDword(table, 0);
    // The top bit marks a number instead of a name offset, so image 1 is written as 0x8001.
    for (std::size_t i = 0; i < images.size(); ++i)
        entry(i, WORD(0x8000 | (i + 1)));
    appendWord(table, 0x800E);
    appendWord(table, WORD(groups.size()));
    appendDword(table, 0);
    // Groups with equal directories get the same offset and length here, and differ only in name
    // or number.
    for (std::size_t i = 0; i < groups.size(); ++i)
        entry(images.size() + groupResource[i], groups[i].name.empty() ? WORD(0x8000 | groups[i].id) : WORD(nameOffsets[i]));
    appendWord(table, 0);
    // The same order, with the same skipping of unnamed groups, as when the offsets were worked
    // out; otherwise names would go to the wrong groups.
    for (const FixtureGroup& g : groups)
        if (!g.name.empty())
            appendName(table, g.name);
    table.push_back(0);

    Bytes file(kNeHeaderAt, 0);
    file[0] = 'M';
    file[1] = 'Z';
    putWord(file, 2, WORD(kNeHeaderAt % 512));
    putWord(file, 4, 1);
    putWord(file, 8, 4); // header paragraphs
    putWord(file, 0x18, 0x40);
    // Readers find the NE header through this field of the DOS header.
    putDword(file, 0x3C, DWORD(kNeHeaderAt));
    Bytes ne(0x40, 0);
    ne[0] = 'N';
    ne[1] = 'E';
    ne[2] = 5; // linker version
    // Most offsets in this header count from the header itself, not from the start of the file.
    putWord(ne, 0x04, WORD(entriesAt - kNeHeaderAt));
    putWord(ne, 0x06, 2);
    putWord(ne, 0x0C, 0x8302); // a library: single data, protected mode
    putWord(ne, 0x22, WORD(tableFileAt - kNeHeaderAt)); // no segments
    putWord(ne, 0x24, WORD(tableFileAt - kNeHeaderAt));
    putWord(ne, 0x26, WORD(residentAt - kNeHeaderAt));
    putWord(ne, 0x28, WORD(importsAt - kNeHeaderAt));
    putWord(ne, 0x2A, WORD(importsAt - kNeHeaderAt));
    // Unlike its neighbours, this offset counts from the start of the file and takes a full DWORD.
    putDword(ne, 0x2C, DWORD(nonResidentAt));
    putWord(ne, 0x20, WORD(nonResident.size()));
    putWord(ne, 0x32, WORD(shift));
    putWord(ne, 0x34, WORD(entryCount));
    ne[0x36] = 2; // Windows
    putWord(ne, 0x3E, 0x0300);
    // From here each part lands where it was placed only if the order is kept, and only if
    // kNeResourceTableAt lies 0x40 bytes past kNeHeaderAt, the length of `ne`.
    append(file, ne);
    append(file, table);
    append(file, resident);
    file.push_back(0); // no imported names
    file.push_back(0); // an empty entry table
    file.push_back(0);
    append(file, nonResident);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Bytes& data = i < images.size() ? images[i]->bits : groupData[i - images.size()];
        // Fills the gap up to the next aligned position with zeros. Positions only grow, so
        // nothing already written is cut off.
        file.resize(placed[i].first, 0);
        append(file, data);
    }
    // The last length was rounded up to whole units, so the file has to reach that far as well.
    file.resize((file.size() + align - 1) / align * align, 0);
    return file;
}

Bytes makeIconFile(const std::vector<FixtureImage>& images) {
    Bytes file;
    appendWord(file, 0);
    appendWord(file, 1);
    appendWord(file, WORD(images.size()));
    // The data follows the header and all the entries: with two images the first lies at 6 + 32 =
    // 38.
    std::size_t at = 6 + 16 * images.size();
    for (const FixtureImage& image : images) {
        appendEntryFields(file, image);
        appendDword(file, DWORD(at));
        at += image.bits.size();
    }
    for (const FixtureImage& image : images)
        append(file, image.bits);
    return file;
}

Bytes classicFileOf(const FixtureImage& image) {
    const bool mono = image.bitCount == 1;
    // The row sizes are those of an image 32 pixels wide, of 1 or 4 bits. At 32 x 32 that makes 40
    // + 64 + 512 + 128 = 744 bytes in colour and 40 + 8 + 128 + 128 = 304 in mono. The image must
    // hold at least that many, since they are copied unchecked.
    const std::size_t size = 40 + (mono ? 8 : 64) + (mono ? 4 : 16) * image.height + 4 * image.height;
    Bytes file(22, 0);
    putWord(file, 2, 1);
    putWord(file, 4, 1);
    file[6] = image.width;
    file[7] = image.height;
    // A count of 8 is kept; other colour images are entered as 16.
    file[8] = mono ? 2 : image.colorCount == 8 ? 8 : 16;
    putDword(file, 14, DWORD(size));
    putDword(file, 18, 22);
    file.insert(file.end(), image.bits.begin(), image.bits.begin() + long(size));
    return file;
}

namespace {

// PNG stores its numbers high byte first, the reverse of appendDword.
void appendBigDword(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(BYTE(v >> shift));
}

void appendChunk(Bytes& png, const char* type, const Bytes& data) {
    appendBigDword(png, std::uint32_t(data.size()));
    // The checksum covers the type and the data but not the length, so those two are joined first.
    Bytes chunk(type, type + 4);
    append(chunk, data);
    append(png, chunk);
    appendBigDword(png, std::uint32_t(crc32(0, chunk.data(), uInt(chunk.size()))));
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 16-colour image of `rgb` drawn in the sixteen colours of `like`'s palette.
FixtureImage fourBitImage(const FixtureImage& like, int width, int height, const std::vector<std::uint32_t>& rgb) {
    // A colour missing from the palette stays at index 0. When the palette holds a colour twice,
    // the later index wins.
    std::vector<int> indices(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i)
        for (int k = 0; k < 16; ++k)
            if ((dwordAt(like.bits, 40 + 4 * k) & 0xFFFFFF) == rgb[i])
                indices[i] = k;
    Bytes icon = makeIcon(16, width, height, indices);
    // Replaces the palette makeIcon made up with the sixteen entries of `like`, which must
    // therefore have that many. Without this the indices would stand for other colours.
    std::copy(like.bits.begin() + 40, like.bits.begin() + 104, icon.begin() + 22 + 40);
    return imageOfIcon(icon);
}

} // namespace

Bytes makePng(int width, int height, const std::vector<std::uint32_t>& rgb) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    appendBigDword(header, std::uint32_t(width));
    appendBigDword(header, std::uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    appendChunk(png, "IHDR", header);
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        // Each row opens with its filter type; 0 leaves the bytes as they are.
        rows.push_back(0);
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = rgb.at(std::size_t(y) * width + x);
            rows.insert(rows.end(), {BYTE(c >> 16), BYTE(c >> 8), BYTE(c)});
        }
    }
    // An upper limit to allocate by. compress2 then sets the real length, to which the buffer is
    // cut.
    uLongf packedSize = compressBound(uLong(rows.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9);
    packed.resize(packedSize);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

std::vector<SampleGroup> sampleLibraryGroups(const std::string& samplesDir) {
    auto sample = [&](const char* name) { return imageOfIcon(readFile(samplesDir + "/" + name)); };
    const FixtureImage house = sample("house.ico"), floppy = sample("floppy.ico"), smiley = sample("smiley.ico"),
                       arrow = sample("arrow.ico"), folder = sample("folder.ico"), colours = sample("colours.ico");
    // The samples are taken to be 32 x 32; a smaller one would make resampled throw.
    auto scaled = [](const FixtureImage& from, int size) { return resampled(pixelsOf(from), 32, 32, size, size); };
    FixtureImage png;
    png.bits = makePng(256, 256, scaled(house, 256));
    // A PNG has no bitmap header to take the depth from, so it is set by hand.
    png.bitCount = 32;

    return {
        {{"HOUSE", 0, {house}}, 0, 0},
        {{"FLOPPY", 0, {fourBitImage(floppy, 16, 16, scaled(floppy, 16)), deepImage(8, 48, 48, scaled(floppy, 48)), floppy}}, 2, 2},
        {{"SMILEY", 0, {deepImage(8, 32, 32, pixelsOf(smiley)), smiley}}, 1, 0},
        {{"", 7, {arrow}}, 0, 0},
        {{"DEEP", 0, {deepImage(8, 48, 48, scaled(folder, 48))}}, -1, 0},
        {{"TRUE", 0, {deepImage(32, 16, 16, scaled(colours, 16)), deepImage(32, 32, 32, pixelsOf(colours))}}, -1, 1},
        {{"PNG", 0, {png}}, -1, 0},
        {{"", 200, {colours}}, 0, 0},
    };
}

const FixtureImage& sampleImage(const std::string& samplesDir, const std::string& group) {
    // Built on the first call and kept, which keeps the returned references valid. A different
    // samplesDir in a later call has no effect.
    static const std::vector<SampleGroup> samples = sampleLibraryGroups(samplesDir);
    // A group without a name is asked for by its number, as in "7". A negative vgaImage selects
    // the first image.
    for (const SampleGroup& s : samples)
        if ((s.group.name.empty() ? std::to_string(s.group.id) : s.group.name) == group)
            return s.group.images[std::size_t(std::max(s.vgaImage, 0))];
    throw std::invalid_argument("no sample group " + group);
}

std::string toolMissingFor(const std::string& name) {
    auto endsWith = [&](const char* end) {
        const std::size_t n = std::strlen(end);
        return name.size() >= n && name.compare(name.size() - n, n, end) == 0;
    };
    // The end of the name picks the compiler: "x64.dll" needs the 64-bit tools, a name in "32.dll"
    // the 32-bit ones. Other names need none, and an empty result means nothing is missing.
    const char* prefix = endsWith("32.dll") ? "i686-w64-mingw32-" : endsWith("64.dll") ? "x86_64-w64-mingw32-" : nullptr;
    if (!prefix)
        return {};
    for (const char* tool : {"windres", "gcc"}) {
        const std::string program = prefix + std::string(tool);
        if (std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) != 0)
            return program + " is not installed";
    }
    return {};
}

namespace {

// Runs `command`, a shell's line, and gives what it printed; throws when it fails.
std::string outputOf(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    char chunk[4096];
    // Everything is read before the pipe is closed, so the command can finish writing. Error
    // output is caught only if the command redirects it, as the compiler calls do with 2>&1.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error(command + " failed:\n" + out);
    return out;
}

} // namespace

std::string makePeLibrary(const std::string& folder, const std::string& name, const std::vector<FixtureGroup>& groups,
                          const std::string& otherResources, bool program) {
    // Only the ending of this name counts: it asks for the 64-bit tools, whatever `name` is.
    // Without them the caller gets an empty path.
    if (!toolMissingFor("x64.dll").empty())
        return {};
    std::string rc = otherResources;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const FixtureGroup& g = groups[i];
        const std::string icon = name + "-" + std::to_string(i) + ".ico";
        std::ofstream(folder + "/" + icon, std::ios::binary).write(
            reinterpret_cast<const char*>(makeIconFile(g.images).data()), std::streamsize(makeIconFile(g.images).size()));
        // The icon is named without its folder, so windres has to run inside that folder.
        rc += (g.name.empty() ? std::to_string(g.id) : g.name) + " ICON \"" + icon + "\"\n";
    }
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before windres reads it.
    std::ofstream(folder + "/" + name + ".rc") << rc;
    std::ofstream(folder + "/" + name + ".c") << "int __stdcall entry(void* a, unsigned b, void* c) { return 1; }\n";
    const std::string in = "cd '" + folder + "' && ";
    outputOf(in + "x86_64-w64-mingw32-windres '" + name + ".rc' -O coff -o '" + name + ".o' 2>&1");
    // No standard library is linked, so the little C function serves as the entry point. The names
    // stand in single quotes and must not contain one.
    outputOf(in + "x86_64-w64-mingw32-gcc " + (program ? "" : "-shared ") + "-nostdlib -Wl,-e,entry -o '" + name + "' '" +
             name + ".c' '" + name + ".o' 2>&1");
    return folder + "/" + name;
}

std::vector<std::string> wrestoolGroups(const std::string& library) {
    std::vector<std::string> names;
    const std::string listing = outputOf("wrestool -l -t 14 '" + library + "' 2>/dev/null");
    for (std::size_t at = 0; (at = listing.find("--name=", at)) != std::string::npos;) {
        at += 7;
        std::string name;
        if (listing[at] == '\'') {
            // A quoted name may itself hold a quote, so the end is a quote followed by the next
            // option, if that comes on the same line, or else by the bracket.
            const std::size_t end = listing.find("' --", at + 1) != std::string::npos &&
                                            listing.find("' --", at + 1) < listing.find('\n', at)
                                        ? listing.find("' --", at + 1)
                                        : listing.find("' [", at + 1);
            name = listing.substr(at + 1, end - at - 1);
        } else {
            name = listing.substr(at, listing.find(' ', at) - at);
        }
        names.push_back(name + ".ICO");
    }
    return names;
}

// Five different pictures in turn: index 7 gives the same one as index 2.
FixtureImage layoutImage(std::size_t index) { return imageOfIcon(makeIcon(16, 32, 32, iconPattern(32, 32, int(index % 5)))); }

std::vector<std::string> makeLayoutLibraries(const std::string& folder) {
    auto groupsOf = [](std::size_t count, const std::function<std::string(std::size_t)>& nameOf) {
        std::vector<FixtureGroup> groups;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = nameOf(i);
            // Unnamed groups are numbered from 1 by their position, so the number 0 stays with the
            // named ones.
            groups.push_back({name, WORD(name.empty() ? i + 1 : 0), {layoutImage(i)}});
        }
        return groups;
    };
    auto named = [](const char* prefix) {
        // Starting from 1000 keeps the names equally long and in order: N1000 to N1399 for 400
        // groups.
        return [prefix](std::size_t i) { return prefix + std::to_string(1000 + i); };
    };
    auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   std::streamsize(bytes.size()));
        return name;
    };
    std::vector<std::string> made = {
        write("named300.icl", makeNeLibrary(groupsOf(300, named("ICON_NAMED_")))),
        write("named400.icl", makeNeLibrary(groupsOf(400, named("N")))),
        // A name's offset in the table is below 0x8000, which leaves room for a hundred after 2,600 entries.
        write("mixed2600.icl", makeNeLibrary(groupsOf(2600, [](std::size_t i) { return i % 26 ? "" : "M" + std::to_string(i); }))),
    };
    // 400 groups whose one resource names the same image 65,535 times.
    std::vector<FixtureGroup> shared = groupsOf(400, named("SHARED"));
    for (FixtureGroup& g : shared) {
        g.images = {layoutImage(0)};
        g.repeats = 65535;
    }
    made.push_back(write("shared.icl", makeNeLibrary(shared)));
    // Without the compiler, callers get the four NE libraries only.
    if (!toolMissingFor("x64.dll").empty())
        return made;
    std::string rcdata;
    // Written before the PE builds because the resource script reads it. Its name is not added to
    // the result, as it is no library.
    write("data.bin", Bytes(100, 0x5A));
    for (int i = 0; i < 400; ++i)
        rcdata += "DATA" + std::to_string(1000 + i) + " RCDATA \"data.bin\"\n";
    const std::vector<FixtureGroup> mainIcon = {{"MAINICON", 0, {layoutImage(0)}}};
    // The first DLL has long names, numbered520.dll has only numbers from 1 to 520, and mixed.dll
    // names every third group, 200 of its 600. rcdata.exe is the one program, with a single icon
    // group among 400 data resources.
    for (auto& [name, groups, other, program] :
         std::vector<std::tuple<std::string, std::vector<FixtureGroup>, std::string, bool>>{
             {"named30.dll", groupsOf(30, named("GROUP_WITH_A_LONGER_NAME_")), "", false},
             {"rcdata.exe", mainIcon, rcdata, true},
             {"numbered520.dll", groupsOf(520, [](std::size_t) { return std::string(); }), "", false},
             {"mixed.dll", groupsOf(600, [](std::size_t i) { return i % 3 ? "" : "MIXED" + std::to_string(i); }), "", false},
         })
        made.push_back(fs::path(makePeLibrary(folder, name, groups, other, program)).filename().string());
    return made;
}
