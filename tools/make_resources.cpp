// Writes the program's resource files (button faces, application icon, message box pictures,
// crosshair cursor) and the sample icons from the text grids of resources/.
// Usage: make_resources SOURCES OUT SAMPLES_OUT
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t r, g, b;
};

// The letters of the grids; see resources/README.md.
struct Letter {
    char letter;
    Rgb rgb;
};
constexpr Letter kLetters[] = {
    {'K', {0x00, 0x00, 0x00}}, {'R', {0x80, 0x00, 0x00}}, {'G', {0x00, 0x80, 0x00}}, {'Y', {0x80, 0x80, 0x00}},
    {'B', {0x00, 0x00, 0x80}}, {'P', {0x80, 0x00, 0x80}}, {'T', {0x00, 0x80, 0x80}}, {'D', {0x80, 0x80, 0x80}},
    {'.', {0xC0, 0xC0, 0xC0}}, {'r', {0xFF, 0x00, 0x00}}, {'g', {0x00, 0xFF, 0x00}}, {'y', {0xFF, 0xFF, 0x00}},
    {'b', {0x00, 0x00, 0xFF}}, {'m', {0xFF, 0x00, 0xFF}}, {'c', {0x00, 0xFF, 0xFF}}, {'W', {0xFF, 0xFF, 0xFF}},
};

// Palettes as letters, index by index. The faces use the VGA order (dark grey 7, light grey 8);
// icons use the order of the program's colour table (light grey 7, dark grey 8), so the browser
// shows an icon in the colours its palette names.
constexpr std::string_view kVgaOrder = "KRGYBPTD.rgybmcW";
constexpr std::string_view kTableOrder = "KRGYBPT.DrgybmcW";
constexpr std::string_view kMonoOrder = "KW";
// 8-colour pixels 1-7 are shown as the bright colours 9-15, 0 and 8 as black.
constexpr std::string_view kEightOrder = "KrgybmcWKrgybmcW";

// Walks the table from the start until a letter matches. An unknown letter throws, and main
// reports it like the other errors, so a palette string must hold just letters listed in kLetters.
Rgb rgbOf(char letter) {
    for (const Letter& l : kLetters)
        if (l.letter == letter)
            return l.rgb;
    throw std::logic_error("no colour for letter");
}

// A picture held as one string of letters, row after row. Cell (x, y) is at y * width + x, so in a
// grid 67 wide (2, 1) is cells[69]. at() does not check its arguments, so cells must hold width *
// height letters and callers must stay inside them.
struct Grid {
    int width = 0, height = 0;
    std::string cells; // top row first
    char at(int x, int y) const { return cells[std::size_t(y) * width + x]; }
    char& at(int x, int y) { return cells[std::size_t(y) * width + x]; }
};

Grid filled(int width, int height, char letter) {
    return Grid{width, height, std::string(std::size_t(width) * height, letter)};
}

// Lines starting with '#' are comments; the rest are `height` rows of `width` letters of `allowed`.
Grid readGrid(const fs::path& path, int width, int height, std::string_view allowed) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(path.string() + ": cannot be read");
    Grid grid{width, height, {}};
    std::string line;
    int lineNumber = 0, rows = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Drops the carriage return that is left when a file with CRLF line ends is read without
        // translation. It would otherwise count as one letter too many.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Comment lines still count in lineNumber, so messages point at the real line, but not in
        // rows. An empty line is not skipped: it fails below as a row of 0 letters.
        if (!line.empty() && line[0] == '#')
            continue;
        auto where = path.string() + ":" + std::to_string(lineNumber) + ": ";
        if (++rows > height)
            throw std::runtime_error(where + "more than " + std::to_string(height) + " rows");
        if (int(line.size()) != width)
            throw std::runtime_error(where + "row of " + std::to_string(line.size()) + " letters, not " +
                                     std::to_string(width));
        for (std::size_t i = 0; i < line.size(); ++i)
            if (allowed.find(line[i]) == std::string_view::npos)
                throw std::runtime_error(where + "letter '" + line[i] + "' in column " + std::to_string(i) +
                                         " is not one of \"" + std::string(allowed) + "\"");
        grid.cells += line;
    }
    // Too many rows were caught in the loop, so this finds grids that are too short. Past this
    // point cells has exactly width * height letters, which Grid::at relies on.
    if (rows != height)
        throw std::runtime_error(path.string() + ": " + std::to_string(rows) + " rows, not " +
                                 std::to_string(height));
    return grid;
}

// Collects a file in memory, low byte first as the Windows formats need. u32 is built on u16 and
// u16 on u8, so 0x1234 is stored as 34 12. Calls joined by commas run from left to right, so bytes
// land in the written order.
struct Writer {
    Bytes bytes;
    void u8(unsigned v) { bytes.push_back(std::uint8_t(v)); }
    void u16(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void palette(std::string_view order) {
        for (char letter : order) {
            Rgb c = rgbOf(letter);
            // A palette entry is stored as blue, green, red and a zero byte, the reverse of the
            // order in Rgb.
            u8(c.b), u8(c.g), u8(c.r), u8(0);
        }
    }
    // Writes the 40-byte BITMAPINFOHEADER. The positive height means rows run from the bottom up,
    // as packRows writes them. Icons and cursors pass twice the picture's height, because the XOR
    // and AND parts are counted together.
    void infoHeader(int width, int height, int bitCount, std::uint32_t imageSize) {
        u32(40);
        u32(std::uint32_t(width));
        u32(std::uint32_t(height));
        u16(1);
        u16(unsigned(bitCount));
        u32(0); // BI_RGB
        u32(imageSize);
        // Resolution and colour counts. Zero colours used means a full palette, 2 entries for 1
        // bit and 16 for 4 bits, so the order given to palette() must have that length. This is
        // why the 8-colour order repeats its letters to reach 16.
        u32(0), u32(0), u32(0), u32(0);
    }
};

// Gives the palette index of a letter, taking the first match where an order repeats letters, so
// 8-colour pixels get 0 to 7. A letter missing from the order gives npos, which is no index;
// callers must pass letters the order contains.
std::size_t indexIn(std::string_view order, char letter) {
    return order.find(letter);
}

// 1 or 4 bits a pixel, left pixel in the high bits, bottom row first, rows `rowBytes` long.
void packRows(Writer& out, const Grid& grid, std::string_view order, int bitCount, std::size_t rowBytes) {
    for (int y = grid.height - 1; y >= 0; --y) {
        // Each row starts as zeros because pixels are OR-ed in, and bytes past the last pixel stay
        // zero as padding. A 67-pixel face fills 34 of its 36 bytes.
        Bytes row(rowBytes, 0);
        for (int x = 0; x < grid.width; ++x) {
            auto v = std::uint8_t(indexIn(order, grid.at(x, y)));
            // With 1 bit, pixel 10 goes to byte 1, shifted left by 5. With 4 bits, pixel 4 takes
            // the high half of byte 2 and pixel 5 the low half.
            if (bitCount == 1)
                row[x / 8] |= std::uint8_t(v << (7 - x % 8));
            else
                row[x / 2] |= std::uint8_t(v << (x % 2 ? 0 : 4));
        }
        out.bytes.insert(out.bytes.end(), row.begin(), row.end());
    }
}

// ---- Button faces -------------------------------------------------------------------------------

constexpr int kFaceWidth = 67, kFaceHeight = 23;
// What an up face shows inside its frame; the down face shows it 2 right and 1 down.
constexpr int kContentLeft = 4, kContentRight = 62, kContentTop = 3, kContentBottom = 19;

// Gives the letter an up face must have at a frame position: a black outline, white along the top
// and left, dark grey along the bottom and right. The white is two pixels thick at the top and
// three at the left.
char raisedFrame(int x, int y) {
    if (x == 0 || y == 0 || x == kFaceWidth - 1 || y == kFaceHeight - 1)
        return 'K';
    bool highlight = y <= 2 || x <= 3;
    bool shadow = x >= 63 || y >= 20;
    // In the top right corner (64, 1) sums to 65 and is white, while (65, 1) sums to 66 and is
    // dark. In the bottom left (2, 20) sums to 22 and is white, while (3, 20) is dark.
    if (highlight && shadow) // the corners where they meet on a diagonal
        return x + y <= (y <= 2 ? 65 : 22) ? 'W' : 'D';
    if (highlight)
        return 'W';
    return shadow ? 'D' : '.';
}

// The frame of a down face: a black outline and one dark grey line inside it. That leaves columns
// 2 to 64 and rows 2 to 20 light grey, just enough for the content after its shift.
char pressedFrame(int x, int y) {
    if (x == 0 || y == 0 || x == kFaceWidth - 1 || y == kFaceHeight - 1)
        return 'K';
    if (x == 1 || y == 1 || x == kFaceWidth - 2 || y == kFaceHeight - 2)
        return 'D';
    return '.';
}

bool inContent(int x, int y) {
    return x >= kContentLeft && x <= kContentRight && y >= kContentTop && y <= kContentBottom;
}

// Bright colours pressed into their dark partners; the rest stay.
char pressedColour(char c) {
    switch (c) {
    case 'g': return 'G';
    case 'y': return 'Y';
    case 'b': return 'B';
    case 'm': return 'P';
    // Cyan becomes dark blue rather than dark cyan, so bright blue and cyan areas are the same
    // colour once pressed.
    case 'c': return 'B';
    default: return c;
    }
}

// Compares every cell outside the content area with raisedFrame and throws at the first
// difference. pressedFace copies the content area alone, so anything drawn over the frame would be
// missing from the down face.
void checkRaisedFrame(const Grid& up, const fs::path& path) {
    for (int y = 0; y < kFaceHeight; ++y)
        for (int x = 0; x < kFaceWidth; ++x)
            if (!inContent(x, y) && up.at(x, y) != raisedFrame(x, y))
                throw std::runtime_error(path.string() + ": the frame at column " + std::to_string(x) + ", row " +
                                         std::to_string(y) + " should be '" + raisedFrame(x, y) + "'");
}

// `darkRedRows`: how many of the lowest rows of magenta turn dark red rather than purple.
Grid pressedFace(const Grid& up, int darkRedRows) {
    Grid down = filled(kFaceWidth, kFaceHeight, '.');
    for (int y = 0; y < kFaceHeight; ++y)
        for (int x = 0; x < kFaceWidth; ++x)
            down.at(x, y) = pressedFrame(x, y);
    // Row of the lowest magenta pixel. Rows are scanned downwards, so the last assignment wins. It
    // stays -1 when the face has no magenta, and then the test for 'm' below never succeeds.
    int lowestMagenta = -1;
    for (int y = kContentTop; y <= kContentBottom; ++y)
        for (int x = kContentLeft; x <= kContentRight; ++x)
            if (up.at(x, y) == 'm')
                lowestMagenta = y;
    for (int y = kContentTop; y <= kContentBottom; ++y)
        for (int x = kContentLeft; x <= kContentRight; ++x) {
            char c = up.at(x, y);
            // Content columns 4 to 62 and rows 3 to 19 land on 6 to 64 and 4 to 20, inside the
            // pressed frame. If the lowest magenta row is 17 and darkRedRows is 3, magenta in rows
            // 15 to 17 turns dark red. With 0 no row qualifies.
            down.at(x + 2, y + 1) = c == 'm' && y > lowestMagenta - darkRedRows ? 'R' : pressedColour(c);
        }
    return down;
}

Bytes bmpFile(const Grid& grid) {
    // BMP rows are padded to a multiple of 4 bytes: 67 pixels are 268 bits, which round up to 9
    // groups of 32 bits, or 36 bytes.
    const std::size_t rowBytes = (std::size_t(grid.width) * 4 + 31) / 32 * 4;
    const std::size_t bitsSize = rowBytes * grid.height;
    // File header, info header and 16 palette entries of 4 bytes make 118, where the pixels start.
    // A face of 23 rows adds 828 bytes, for a file of 946.
    const std::uint32_t bitsOffset = 14 + 40 + 16 * 4;
    Writer out;
    out.u8('B'), out.u8('M');
    out.u32(bitsOffset + std::uint32_t(bitsSize));
    out.u16(0), out.u16(0);
    out.u32(bitsOffset);
    out.infoHeader(grid.width, grid.height, 4, std::uint32_t(bitsSize));
    out.palette(kVgaOrder);
    packRows(out, grid, kVgaOrder, 4, rowBytes);
    return out.bytes;
}

// ---- Icons and cursors --------------------------------------------------------------------------

// A single-image icon as Windows 3.0 writes it: directory, entry, header, palette, XOR bits, AND mask.
// Pixels of the letter `transparent` are black with AND 1, so the screen shows through.
Bytes icoFile(const Grid& grid, int colours, char transparent = 0) {
    const bool mono = colours == 2;
    const std::string_view order = mono ? kMonoOrder : colours == 8 ? kEightOrder : kTableOrder;
    // Icon rows must also be multiples of 4 bytes, and these sums do not pad. The width of 32 used
    // throughout gives 16 bytes for 4-bit rows and 4 for 1-bit rows, so it holds.
    const std::size_t xorRow = mono ? (grid.width + 7) / 8 : (grid.width + 1) / 2;
    const std::size_t andRow = (grid.width + 7) / 8;
    const std::size_t bitsSize = (xorRow + andRow) * grid.height;
    // Counts everything after the directory. A 32 x 32 icon in 16 colours has 40 + 64 + 640 = 744
    // bytes, and a 32 x 16 one in 2 colours has 40 + 8 + 128 = 176.
    const std::size_t imageSize = 40 + order.size() * 4 + bitsSize;
    Writer out;
    out.u16(0), out.u16(1), out.u16(1);
    out.u8(unsigned(grid.width)), out.u8(unsigned(grid.height)), out.u8(unsigned(colours)), out.u8(0);
    out.u16(0), out.u16(0);
    out.u32(std::uint32_t(imageSize));
    // The image starts after the 6-byte directory and its single 16-byte entry.
    out.u32(22);
    out.infoHeader(grid.width, grid.height * 2, mono ? 1 : 4, std::uint32_t(bitsSize));
    out.palette(order);
    // Splits the grid into two pictures of the same size. The mask starts as 'K', index 0 in
    // kMonoOrder, which means opaque. Transparent cells must become 'K' in the colour picture,
    // since their letter is in no palette. The default of 0 for `transparent` turns this off.
    Grid coloursOnly = grid, andBits = filled(grid.width, grid.height, 'K');
    for (std::size_t i = 0; i < grid.cells.size(); ++i)
        if (transparent && grid.cells[i] == transparent) {
            coloursOnly.cells[i] = 'K';
            andBits.cells[i] = 'W';
        }
    packRows(out, coloursOnly, order, mono ? 1 : 4, xorRow);
    packRows(out, andBits, kMonoOrder, 1, andRow);
    return out.bytes;
}

// A monochrome cursor: every pixel has AND 1, and the drawn ones XOR 1, so they invert the screen.
Bytes curFile(const Grid& grid) {
    // -1 means no hot spot found yet. Exactly one 'H' is required, and its position counts from
    // the top left even though the rows are stored from the bottom up.
    int hotX = -1, hotY = -1;
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            if (grid.at(x, y) == 'H') {
                if (hotX >= 0)
                    throw std::runtime_error("the cursor has more than one hot spot");
                hotX = x, hotY = y;
            }
    if (hotX < 0)
        throw std::runtime_error("the cursor has no hot spot");
    const std::size_t row = (grid.width + 31) / 32 * 4;
    const std::size_t bitsSize = 2 * row * grid.height;
    Writer out;
    out.u16(0), out.u16(2), out.u16(1);
    out.u8(unsigned(grid.width)), out.u8(unsigned(grid.height)), out.u8(0), out.u8(0);
    // In a cursor's entry the hot spot takes the place of the two fields that icoFile writes as
    // zero.
    out.u16(unsigned(hotX)), out.u16(unsigned(hotY));
    out.u32(std::uint32_t(40 + 8 + bitsSize));
    out.u32(22);
    out.infoHeader(grid.width, grid.height * 2, 1, std::uint32_t(bitsSize));
    out.palette("KW");
    Grid xorBits = grid;
    // The hot spot's 'H' becomes white like the other drawn letters, so that pixel inverts the
    // screen too.
    for (char& c : xorBits.cells)
        c = c == '.' ? 'K' : 'W';
    packRows(out, xorBits, "KW", 1, row);
    // Appends the AND part, one row of set bits for each row of the picture. It must follow the
    // XOR rows. For 32 x 32 both parts take 128 bytes.
    out.bytes.resize(out.bytes.size() + row * grid.height, 0xFF);
    return out.bytes;
}

// ---- Samples ------------------------------------------------------------------------------------

struct Sample {
    const char* source; // resources/samples/<source>.txt
    const char* file;
    int colours, width, height;
    const char* about;
};
constexpr Sample kSamples[] = {
    {"smiley", "smiley.ico", 2, 32, 32, "a smiling face, 2 colours, 32 x 32"},
    {"arrow", "arrow.ico", 2, 32, 16, "a wide arrow, 2 colours, 32 x 16"},
    {"house", "house.ico", 8, 32, 32, "a house under a blue sky, 8 colours, 32 x 32"},
    {"floppy", "floppy.ico", 16, 32, 32, "a floppy disk, 16 colours, 32 x 32"},
    {"folder", "folder.ico", 16, 32, 32, "a folder, 16 colours, 32 x 32"},
    {"colours", "colours.ico", 16, 32, 32, "the sixteen colours, two columns each, 16 colours, 32 x 32"},
};

// The letters a sample may use for its colour count. For 8 colours they are the first half of
// kEightOrder, so dark colours are refused while reading and each letter has an index from 0 to 7.
std::string_view lettersFor(int colours) {
    return colours == 2 ? kMonoOrder : colours == 8 ? std::string_view("KrgybmcW") : kTableOrder;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    // Binary mode keeps bytes as they are, including the "\r\n" of the text files, on every
    // platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One test covers a failed open and a failed write, since the stream stays in its failed
    // state. Flushing first brings out errors that buffering would hide.
    if (!out.flush())
        throw std::runtime_error(path.string() + ": cannot be written");
}

void writeText(const fs::path& path, std::string_view text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

void makeSamples(const fs::path& sources, const fs::path& out, const Bytes& cursor) {
    fs::create_directories(out);
    std::string readme = "Sample icons to try Glyphwell on. Each shows as the list says.\r\n\r\n";
    Bytes tooLarge;
    for (const Sample& s : kSamples) {
        Grid grid = readGrid(sources / "samples" / (std::string(s.source) + ".txt"), s.width, s.height,
                             lettersFor(s.colours));
        Bytes icon = icoFile(grid, s.colours);
        writeFile(out / s.file, icon);
        readme += std::string(s.file) + ": " + s.about + ".\r\n";
        // Keeps a copy of the first 16-colour sample, the floppy disk, as the base for
        // toolarge.ico. kSamples must hold at least one such icon, because the bytes are patched
        // by index below.
        if (s.colours == 16 && tooLarge.empty())
            tooLarge = icon;
    }
    // Files the program refuses, each named for the reason.
    writeText(out / "notanicon.ico", "This is a text file with an icon's name, not an icon.\r\n");
    readme += "notanicon.ico: text, not an icon; refused.\r\n";
    // The size field is at 6 bytes of directory plus 8 into the entry. 4096 is 0x1000, stored low
    // byte first as 00 10 00 00. The image itself remains 744 bytes.
    tooLarge[14] = 0x00, tooLarge[15] = 0x10, tooLarge[16] = 0x00, tooLarge[17] = 0x00; // dwBytesInRes 4096
    writeFile(out / "toolarge.ico", tooLarge);
    readme += "toolarge.ico: an icon whose image claims 4096 bytes, more than the 2047 Glyphwell reads; refused.\r\n";
    writeFile(out / "cursor.ico", cursor);
    readme += "cursor.ico: a cursor file (type 2) named like an icon; refused.\r\n";
    writeText(out / "README.txt", readme);
}

struct Face {
    const char* name;
    int darkRedRows; // the Cut face's magenta bar ends in dark red when pressed
};
constexpr Face kFaces[] = {{"edit", 0}, {"copy", 0}, {"paste", 0}, {"save", 0},
                           {"exit", 0}, {"del", 0},  {"cut", 3}};

// Every letter with a colour, for faces, which may use all sixteen. The callers' temporary string
// lives until the readGrid call ends, so the view passed there stays valid.
std::string allLetters() {
    std::string s;
    for (const Letter& l : kLetters)
        s += l.letter;
    return s;
}

// Makes everything in one pass and lets exceptions through to main. Files written before an error
// stay on disk.
void run(const fs::path& sources, const fs::path& out, const fs::path& samplesOut) {
    fs::create_directories(out);
    for (const Face& face : kFaces) {
        fs::path source = sources / "faces" / (std::string(face.name) + "up.txt");
        Grid up = readGrid(source, kFaceWidth, kFaceHeight, allLetters());
        // Comes before both writes, so a face with a wrong frame produces neither its up nor its
        // down bitmap.
        checkRaisedFrame(up, source);
        writeFile(out / (std::string(face.name) + "up.bmp"), bmpFile(up));
        writeFile(out / (std::string(face.name) + "dn.bmp"), bmpFile(pressedFace(up, face.darkRedRows)));
    }
    writeFile(out / "glphwl.ico", icoFile(readGrid(sources / "glphwl.txt", 32, 32, kTableOrder), 16));
    // The message boxes' pictures, on the box's face where they are transparent.
    for (const char* picture : {"exclamation", "question", "stop"})
        writeFile(out / (std::string(picture) + ".ico"),
                  icoFile(readGrid(sources / (std::string(picture) + ".txt"), 32, 32, std::string(kTableOrder) + "_"),
                          16, '_'));
    // The cursor is built once and its bytes are used twice: as the program's cursor and as the
    // sample that is named like an icon.
    Bytes cursor = curFile(readGrid(sources / "crosshair.txt", 32, 32, ".XH"));
    writeFile(out / "crosshair.cur", cursor);
    makeSamples(sources, samplesOut, cursor);
}

} // namespace

int main(int argc, char** argv) {
    // A wrong argument count returns 2, and a failure while making the files returns 1, so a build
    // script can tell them apart.
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_resources SOURCES OUT SAMPLES_OUT\n");
        return 2;
    }
    try {
        run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_resources: %s\n", e.what());
        return 1;
    }
    return 0;
}
