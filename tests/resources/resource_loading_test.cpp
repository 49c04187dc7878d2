// LoadBitmap, LoadIcon, LoadCursor and DrawIcon: what they give for the program's resources, for
// names in any case, for names that are not there, and for damaged files fed to their readers.
#include "resource_files.h"
#include "resource_objects.h"
#include "resource_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

using Bytes = std::vector<BYTE>;

// Stores the low byte first, as the file formats want it. at() throws when the offset is outside
// the buffer, so a wrong offset in a test shows itself and does not overwrite other memory.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b.at(at) = BYTE(v), b.at(at + 1) = BYTE(v >> 8);
}
// The low word goes first. A value such as 0x80000000 is passed through unchanged, which the
// damage lists below use for extreme sizes.
void put32(Bytes& b, std::size_t at, DWORD v) {
    put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16);
}

// A BMP file of `bits` (1, 4 or 8) bits a pixel: `pixels` are palette indices, top row first.
Bytes makeBmp(int width, int height, int bits, const std::vector<COLORREF>& palette, const std::vector<int>& pixels,
              bool topDown = false) {
    // Rows are rounded up to whole 32-bit units. Three pixels of 4 bits are 12 bits and take 4
    // bytes; five pixels of 8 bits are 40 bits and take 8.
    const std::size_t rowBytes = (std::size_t(width) * bits + 31) / 32 * 4;
    const std::size_t bitsAt = 14 + 40 + palette.size() * 4;
    Bytes b(bitsAt + rowBytes * height, 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 2, DWORD(b.size()));
    put32(b, 10, DWORD(bitsAt));
    put32(b, 14, 40);
    put32(b, 18, DWORD(width));
    // A negative height is how the format marks rows stored top down. The conversion to DWORD
    // keeps its two's complement bits, which is what the file holds.
    put32(b, 22, DWORD(topDown ? -height : height));
    put16(b, 26, 1);
    put16(b, 28, unsigned(bits));
    // The number of colours is written out because the palettes here can be shorter than the bit
    // depth allows. A zero in this field would mean a full table.
    put32(b, 46, DWORD(palette.size()));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // The file stores blue, green, red and a spare byte, while a COLORREF has red in its
        // lowest byte, so the bytes are written in reverse. The spare byte keeps the zero it was
        // created with.
        b[54 + 4 * i] = BYTE(palette[i] >> 16);
        b[55 + 4 * i] = BYTE(palette[i] >> 8);
        b[56 + 4 * i] = BYTE(palette[i]);
    }
    for (int y = 0; y < height; ++y) {
        // In a bottom-up file image row 0 is the last one stored. For a height of 2, row 0 goes to
        // stored row 1 and row 1 to stored row 0.
        std::size_t row = bitsAt + std::size_t(topDown ? y : height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            std::size_t bit = std::size_t(x) * bits;
            // The leftmost pixel belongs in the highest bits of its byte. At 4 bits, x = 0 is
            // shifted by 4 and x = 1 by 0; at 1 bit, x = 8 opens the second byte with a shift of
            // 7. The value is combined by or, which relies on the buffer starting as zeros.
            b[row + bit / 8] |= BYTE(pixels.at(std::size_t(y) * width + x) << (8 - bits - bit % 8));
        }
    }
    return b;
}

// kPink is none of the sixteen colours of the standard table. A reader that rounded a file's
// palette to that table would fail the pixel comparisons that use it.
const COLORREF kRed = RGB(0xFF, 0, 0), kTeal = RGB(0, 0x80, 0x80), kPink = RGB(0xFF, 0x80, 0xC0),
               kWhite = RGB(0xFF, 0xFF, 0xFF);

const Surface& pixelsOf(HBITMAP bitmap) {
    // There is no null check here, so callers assert the handle first. They also finish with the
    // surface before they call DeleteObject.
    return *SurfaceOf(bitmap);
}

class BitmapReading : public testing::Test {
protected:
    // Taken while the fixture is being built, before the test body runs. TearDown compares against
    // it, so each test in this suite must delete every bitmap it was given. A test that stops
    // early at a fatal assertion can report a leftover bitmap as well.
    int liveBefore = LiveGdiObjects();
    void TearDown() override { EXPECT_EQ(LiveGdiObjects(), liveBefore) << "a bitmap was left behind"; }
};

TEST_F(BitmapReading, ReadsEachDepthAndRowOrder) {
    struct Case {
        const char* name;
        int width, height, bits;
        bool topDown;
    } cases[] = {
        {"4-bit 3 x 2, bottom up, odd width", 3, 2, 4, false},
        {"4-bit 3 x 2, top down", 3, 2, 4, true},
        {"1-bit 9 x 2: a row crosses a byte", 9, 2, 1, false},
        {"8-bit 5 x 3", 5, 3, 8, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<COLORREF> palette = {kRed, kTeal, kPink, kWhite};
        // One bit can name only two colours, so the palette is cut to match and the pixel values
        // below are taken modulo its size.
        palette.resize(k.bits == 1 ? 2 : 4);
        // Adding the row number keeps the pattern from simply running on from row to row. With 3 x
        // 2 pixels and four colours the rows are 0 3 2 and 2 1 0, so a reader that turned the row
        // order round would be noticed.
        std::vector<int> pixels;
        for (int i = 0; i < k.width * k.height; ++i)
            pixels.push_back((i * 7 + i / k.width) % int(palette.size()));
        HBITMAP bitmap = bitmapFromBmp(makeBmp(k.width, k.height, k.bits, palette, pixels, k.topDown));
        ASSERT_NE(bitmap, nullptr);
        const Surface& s = pixelsOf(bitmap);
        ASSERT_EQ(s.width, k.width);
        ASSERT_EQ(s.height, k.height);
        for (int y = 0; y < k.height; ++y)
            for (int x = 0; x < k.width; ++x)
                EXPECT_EQ(s.at(x, y), palette[pixels[std::size_t(y) * k.width + x]]) << x << "," << y;
        DeleteObject(bitmap);
    }
}

// One way to spoil a file. The function changes the bytes in place and may shorten them; the
// caller gives it a new copy each time, so damages never add up.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
};

TEST_F(BitmapReading, DamagedFilesGiveNoBitmap) {
    // The offsets fit the file made below: 74 bytes, with three palette entries from 54 and two
    // rows of 4 bytes from 66. The missing last byte is only padding, so a reader has to insist on
    // whole padded rows. In the last case the byte at 70 starts the final stored row, and 0xF0
    // makes its first pixel index 15 where the palette ends at 2.
    const Damage damages[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"only the magic", [](Bytes& b) { b.resize(2); }},
        {"file header only", [](Bytes& b) { b.resize(14); }},
        {"header cut short", [](Bytes& b) { b.resize(40); }},
        {"last row byte missing", [](Bytes& b) { b.pop_back(); }},
        {"not BM", [](Bytes& b) { b[1] = 'A'; }},
        {"RLE4 compressed", [](Bytes& b) { put32(b, 30, 2); }},
        {"24 bits a pixel", [](Bytes& b) { put16(b, 28, 24); }},
        {"2 planes", [](Bytes& b) { put16(b, 26, 2); }},
        {"width 0", [](Bytes& b) { put32(b, 18, 0); }},
        {"height 0", [](Bytes& b) { put32(b, 22, 0); }},
        {"width 2^31 - 1", [](Bytes& b) { put32(b, 18, 0x7FFFFFFF); }},
        {"height -2^31", [](Bytes& b) { put32(b, 22, 0x80000000); }},
        {"header size 2^32 - 1", [](Bytes& b) { put32(b, 14, 0xFFFFFFFF); }},
        {"core header (12 bytes)", [](Bytes& b) { put32(b, 14, 12); }},
        {"bits offset past the end", [](Bytes& b) { put32(b, 10, DWORD(b.size())); }},
        {"bits offset 2^32 - 1", [](Bytes& b) { put32(b, 10, 0xFFFFFFFF); }},
        {"bits offset 0", [](Bytes& b) { put32(b, 10, 0); }},
        {"more colours than 4 bits have", [](Bytes& b) { put32(b, 46, 17); }},
        {"palette past the end", [](Bytes& b) { put32(b, 46, 16), b.resize(60); }},
        {"pixel beyond the palette", [](Bytes& b) { b[b.size() - 4] = 0xF0; }},
    };
    const Bytes good = makeBmp(3, 2, 4, {kRed, kTeal, kPink}, {0, 1, 2, 2, 1, 0});
    // Without this control the test could pass for the wrong reason, since a mistake in makeBmp
    // would make each damaged file unreadable anyway.
    HBITMAP control = bitmapFromBmp(good);
    ASSERT_NE(control, nullptr) << "the undamaged file reads";
    DeleteObject(control);
    for (const Damage& d : damages) {
        Bytes b = good;
        d.apply(b);
        EXPECT_EQ(bitmapFromBmp(b), nullptr) << d.name;
    }
}

TEST_F(BitmapReading, EveryShortenedFaceFileGivesNoBitmap) {
    FileBytes face = readBytes(committedResource("editup.bmp"));
    // Tries every length from 0 up to one byte short of the whole. The assertion is fatal so that
    // a broken length check reports one length and not hundreds.
    for (std::size_t length = 0; length < face.size(); ++length)
        ASSERT_EQ(bitmapFromBmp(std::span(face.data(), length)), nullptr) << length << " bytes";
    // The complete file must still read, which shows that the cut alone caused the refusals above.
    HBITMAP whole = bitmapFromBmp(face);
    EXPECT_NE(whole, nullptr);
    DeleteObject(whole);
}

TEST_F(BitmapReading, EachFaceLoadsAsItsFileShowsIt) {
    for (const char* name : kFaceNames) {
        SCOPED_TRACE(name);
        HBITMAP bitmap = LoadBitmap(nullptr, name);
        ASSERT_NE(bitmap, nullptr);
        // Exactly one new object may exist after a load, so a helper object left over from the
        // reading is caught here and not only in TearDown.
        EXPECT_EQ(LiveGdiObjects(), liveBefore + 1);
        BITMAP info{};
        ASSERT_NE(GetObject(bitmap, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, 67);
        EXPECT_EQ(info.bmHeight, 23);
        // The expected colours come from the committed file through FaceFile, so the loaded bitmap
        // is checked against the file and not against a second load.
        FaceFile file(name);
        const Surface& s = pixelsOf(bitmap);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 67; ++x)
                ASSERT_EQ(s.at(x, y), file.colour(x, y)) << x << "," << y;
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

TEST_F(BitmapReading, NamesMatchInAnyCaseAndTypesApart) {
    HBITMAP upper = LoadBitmap(nullptr, "EDITUP");
    ASSERT_NE(upper, nullptr);
    for (const char* name : {"editup", "EditUp", "eDiTuP"}) {
        HBITMAP bitmap = LoadBitmap(nullptr, name);
        ASSERT_NE(bitmap, nullptr) << name;
        // Equal pixels but different handles: a bitmap is made anew on each load. Icons and
        // cursors behave differently, as their tests below expect the same handle again.
        EXPECT_EQ(pixelsOf(bitmap).pixels, pixelsOf(upper).pixels) << name;
        EXPECT_NE(bitmap, upper) << "each load is a bitmap of its own, freed by its caller";
        DeleteObject(bitmap);
    }
    DeleteObject(upper);
    // These names come close without matching: one has an extension, one is a stem without its
    // ending, one is empty, and glphwl and crosshair belong to an icon and a cursor.
    for (const char* name : {"nosuch", "editup.bmp", "edit", "glphwl", "crosshair", "about", ""})
        EXPECT_EQ(LoadBitmap(nullptr, name), nullptr) << '"' << name << '"';
    EXPECT_EQ(LoadBitmap(nullptr, nullptr), nullptr);
    // Windows programs pass a resource number as a very small pointer value. The lookup has to
    // recognise it before it treats the pointer as a string, or it would read from address 1.
    EXPECT_EQ(LoadBitmap(nullptr, reinterpret_cast<const char*>(std::uintptr_t(1))), nullptr) << "a number";
}

TEST(ResourceTable, FindsEachTypeByNameInAnyCase) {
    // The sizes are those worked out in the resource file tests: 946 for a face, 766 for the icon
    // and 326 for the cursor. The table therefore holds whole files with their headers.
    struct Case {
        const char* type;
        const char* name;
        std::size_t size;
    } cases[] = {{"BITMAP", "cutdn", 946}, {"ICON", "GlPhWl", 766}, {"CURSOR", "crosshair", 326}};
    for (const Case& k : cases) {
        std::span<const BYTE> found = findResource(k.type, k.name);
        EXPECT_EQ(found.size(), k.size) << k.name;
    }
    // Every dialog template of resources/ is there as it is written, and nothing else is a dialog.
    std::size_t templates = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GLYPHWELL_SOURCE_DIR "/resources")) {
        if (entry.path().extension() != ".dlg")
            continue;
        ++templates;
        // The file name without its extension is the resource name, so adding a template to the
        // folder is enough to have it checked here.
        std::string name = entry.path().stem().string();
        FileBytes text = readBytes(entry.path().string());
        std::span<const BYTE> dialog = findResource("DIALOG", name.c_str());
        ASSERT_EQ(dialog.size(), text.size()) << name;
        EXPECT_TRUE(std::equal(dialog.begin(), dialog.end(), text.begin())) << name;
        // Reads one byte past the span on purpose. The zero is not counted in the size, so it has
        // to be looked up through the pointer.
        EXPECT_EQ(dialog.data()[dialog.size()], 0) << name << ": a template ends in a zero, so it reads as a string";
    }
    // The loop has shown that each template is in the table. An entry without a file would push
    // this count above the number of files.
    EXPECT_EQ(std::count_if(resourceTable, resourceTable + resourceCount,
                            [](const ResourceEntry& e) { return std::string(e.type) == "DIALOG"; }),
              std::ptrdiff_t(templates));
    // The type must match as well as the name, and the name must match as a whole: one letter more
    // or one letter less finds nothing.
    EXPECT_TRUE(findResource("ICON", "cutdn").empty());
    EXPECT_TRUE(findResource("BITMAP", "cutdnx").empty());
    EXPECT_TRUE(findResource("BITMAP", "cutd").empty());
}

// An .ico of one 4-bit 32 x 32 image: `colour(x, y)` a palette index, `clear(x, y)` its AND bit.
Bytes makeIco(const std::function<int(int, int)>& colour, const std::function<bool(int, int)>& clear) {
    // The layout is the same as that of the program's own icon: palette at 62, colours from 126
    // and AND mask from 638. The buffer starts as zeros, so only non-zero fields and set bits are
    // written.
    Bytes b(22 + 40 + 64 + 512 + 128, 0);
    put16(b, 2, 1);
    put16(b, 4, 1);
    b[6] = 32, b[7] = 32, b[8] = 16;
    put32(b, 14, DWORD(b.size() - 22));
    put32(b, 18, 22);
    put32(b, 22, 40);
    put32(b, 26, 32);
    put32(b, 30, 64);
    put16(b, 34, 1);
    put16(b, 36, 4);
    // The highest level is 16 * 15 = 240, so all sixteen entries fit a byte and differ from each
    // other. A pixel with a wrong index therefore always shows.
    for (int i = 0; i < 16; ++i) // index i is grey level 16 * i
        b[62 + 4 * i] = b[63 + 4 * i] = b[64 + 4 * i] = BYTE(16 * i);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Both the colours and the mask are stored bottom up, so image row 0 goes to stored
            // row 31.
            std::size_t row = std::size_t(31 - y);
            // Two pixels share a byte, the even x in the high half and the odd x in the low half.
            b[126 + row * 16 + x / 2] |= BYTE(colour(x, y) << (x % 2 ? 0 : 4));
            if (clear(x, y))
                b[638 + row * 4 + x / 8] |= BYTE(0x80 >> (x % 8));
        }
    return b;
}

// Must stay in step with the palette that makeIco writes, since the drawing test takes its
// expected colours from here.
COLORREF grey(int i) { return RGB(BYTE(16 * i), BYTE(16 * i), BYTE(16 * i)); }

TEST(IconReading, DrawIconPaintsOnlyTheOpaquePixels) {
    auto colour = [](int x, int y) { return (x + 3 * y) % 16; };
    // Three kinds of transparent pixels are mixed: a strip on the left, the bottom row and
    // scattered diagonals. The strip and the row would show a mask that is mirrored or read upside
    // down.
    auto clear = [](int x, int y) { return x < 4 || y == 31 || (x + y) % 5 == 0; };
    std::unique_ptr<IconResource> icon = iconFromIco(makeIco(colour, clear));
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->image.width, 32);
    ASSERT_EQ(icon->image.height, 32);

    // This colour is not a grey, so it cannot be mistaken for any pixel of the icon.
    const COLORREF background = RGB(1, 2, 3);
    // The icon covers x 5 to 36 and y 3 to 34, which leaves a margin on all four sides where
    // painting too far would be seen.
    Surface screen(40, 40, background);
    screen.trueColor = true; // the icon's own colours, not the display's nearest
    HDC dc = CreateSurfaceDC(&screen, 0, 0);
    EXPECT_TRUE(DrawIcon(dc, 5, 3, icon.get()));
    ReleaseSurfaceDC(dc);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            int ix = x - 5, iy = y - 3;
            bool inside = ix >= 0 && iy >= 0 && ix < 32 && iy < 32;
            // Transparent pixels have colour indices of their own in this icon and must still
            // leave the background alone. For an opaque one, icon pixel (5, 1) has index 8 and
            // must appear at (10, 4) as grey level 128.
            COLORREF want = inside && !clear(ix, iy) ? grey(colour(ix, iy)) : background;
            ASSERT_EQ(screen.at(x, y), want) << x << "," << y;
        }
}

TEST(IconReading, ApplicationIconIsTheFilesPictureAndOpaque) {
    HICON icon = LoadIcon(nullptr, "glphwl");
    ASSERT_NE(icon, nullptr);
    // The handle is shared between loads, whatever the case of the name, and this test does not
    // free it.
    EXPECT_EQ(LoadIcon(nullptr, "GLPHWL"), icon) << "the same resource, the same handle";
    IconFile file(committedResource("glphwl.ico"));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(icon->image.at(x, y), file.colour(x, y)) << x << "," << y;
            // The transparency flags are one flat array, row after row from the top, 32 to a row.
            ASSERT_FALSE(icon->transparent[std::size_t(y) * 32 + x]) << x << "," << y;
        }
    EXPECT_EQ(LoadIcon(nullptr, "nosuch"), nullptr);
    EXPECT_EQ(LoadIcon(nullptr, "editup"), nullptr) << "a bitmap is not an icon";
    EXPECT_EQ(LoadIcon(nullptr, "crosshair"), nullptr) << "nor is a cursor";
}

TEST(IconReading, ShortenedOrMistypedFilesGiveNothing) {
    FileBytes ico = readBytes(committedResource("glphwl.ico"));
    FileBytes cur = readBytes(committedResource("crosshair.cur"));
    // Every shorter length is tried for both formats, so a cut inside the headers, the palette or
    // either mask has to be noticed before the data is used.
    for (std::size_t length = 0; length < ico.size(); ++length)
        ASSERT_EQ(iconFromIco(std::span(ico.data(), length)), nullptr) << length << " bytes";
    for (std::size_t length = 0; length < cur.size(); ++length)
        ASSERT_EQ(cursorFromCur(std::span(cur.data(), length)), nullptr) << length << " bytes";
    // Icon and cursor files share their layout and differ in the type word at offset 2. Each
    // reader must refuse the other's type, although the file is complete.
    EXPECT_EQ(iconFromIco(cur), nullptr) << "type 2 is a cursor";
    EXPECT_EQ(cursorFromCur(ico), nullptr) << "type 1 is an icon";

    // The header's height counts both masks, 64 for 32 rows, so an odd 63 cannot be split in two.
    // In the last case the directory entry claims 616 bytes of the 744, which leaves no room for
    // the AND mask even though its bytes are in the file.
    const Damage damages[] = {
        {"no images", [](Bytes& b) { put16(b, 4, 0); }},
        {"image offset past the end", [](Bytes& b) { put32(b, 18, DWORD(b.size())); }},
        {"image size 2^32 - 1", [](Bytes& b) { put32(b, 14, 0xFFFFFFFF); }},
        {"odd height: no AND mask", [](Bytes& b) { put32(b, 30, 63); }},
        {"image size without the AND mask", [](Bytes& b) { put32(b, 14, DWORD(b.size() - 22 - 128)); }},
    };
    for (const Damage& d : damages) {
        Bytes b(ico.begin(), ico.end());
        d.apply(b);
        EXPECT_EQ(iconFromIco(b), nullptr) << d.name;
    }
}

TEST(CursorReading, CrosshairHasItsHotSpotAndInvertsOnlyItsLines) {
    HCURSOR cursor = LoadCursor(nullptr, "crosshair");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(LoadCursor(nullptr, "CROSSHAIR"), cursor);
    EXPECT_FALSE(cursor->stockArrow);
    EXPECT_EQ(cursor->width, 32);
    EXPECT_EQ(cursor->height, 32);
    EXPECT_EQ(cursor->hotX, 16);
    EXPECT_EQ(cursor->hotY, 15);
    // These sizes are asserted before the loops index both masks as rows of 32.
    ASSERT_EQ(cursor->andMask.size(), 32u * 32);
    ASSERT_EQ(cursor->xorMask.size(), 32u * 32);
    int inverted = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            std::size_t i = std::size_t(y) * 32 + x;
            // Each AND value must be set, so no pixel of the cursor is painted in a solid colour.
            EXPECT_TRUE(cursor->andMask[i]) << x << "," << y;
            inverted += cursor->xorMask[i];
        }
    // The row has x 0 to 13 and 19 to 31, 27 pixels, and the hot spot makes 28. The column has y 0
    // to 12 and 18 to 31, another 27.
    EXPECT_EQ(inverted, 28 + 27) << "row 15 less its gap, column 16 less its gap";
    // The points lie on both sides of each end of the gaps, such as x 13 and 14 or y 17 and 18, so
    // a gap that is one pixel off is found. (15, 14) is on neither line.
    struct Pixel {
        int x, y;
        bool drawn;
    } pixels[] = {{16, 15, true},  {0, 15, true},   {31, 15, true},  {13, 15, true},  {14, 15, false},
                  {15, 15, false}, {17, 15, false}, {18, 15, false}, {19, 15, true},  {16, 0, true},
                  {16, 31, true},  {16, 12, true},  {16, 13, false}, {16, 14, false}, {16, 16, false},
                  {16, 17, false}, {16, 18, true},  {15, 14, false}};
    for (const Pixel& p : pixels)
        EXPECT_EQ(cursor->xorMask[std::size_t(p.y) * 32 + p.x], p.drawn) << p.x << "," << p.y;
}

TEST(CursorReading, TheStockArrowComesWithoutAnInstance) {
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    // stockArrow tells the system's arrow from a cursor read out of the resources; the crosshair
    // test expects it to be false.
    EXPECT_TRUE(arrow->stockArrow);
    EXPECT_EQ(LoadCursor(nullptr, IDC_ARROW), arrow);
    EXPECT_EQ(LoadCursor(nullptr, "nosuch"), nullptr);
    EXPECT_EQ(LoadCursor(nullptr, "editup"), nullptr);
}

} // namespace
