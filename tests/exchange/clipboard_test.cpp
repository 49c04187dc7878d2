// The clipboard stand-in on Qt's clipboard, and Copy and Paste driven through the browser's
// buttons: what lands on the clipboard, what the preview shows and what the image bits hold.
#include "exchange_fixture.h"
#include "control_ids.h"

#include <QFile>
#include <QImageWriter>
#include <QPainter>

#include <set>

namespace {

// A 7 x 5 bitmap of colours that are not in the table, each its own.
HBITMAP distinctBitmap() {
    // The odd width of 7 matters: it is no multiple of 4 or 8, so a mistake in row padding shows
    // up as shifted pixels.
    HBITMAP b = CreateCompatibleBitmap(nullptr, 7, 5);
    Surface& s = *SurfaceOf(b);
    // No channel overflows its byte: the last pixel, (6, 4), is RGB(181, 162, 27). Since red
    // depends on x alone and green on y alone, a swapped row or column changes the result.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            s.at(x, y) = RGB(BYTE(x * 30 + 1), BYTE(y * 40 + 2), BYTE(x * y + 3));
    return b;
}

// Counts the differing pixels and reports them as one failure instead of one for each pixel. The
// sizes are asserted first because the loop runs over the surface and reads `expected` at the same
// points. A failed ASSERT leaves only this helper; the calling test goes on.
void expectBitmapIs(HBITMAP b, const QImage& expected) {
    ASSERT_NE(b, nullptr);
    const Surface& s = *SurfaceOf(b);
    ASSERT_EQ(s.width, expected.width());
    ASSERT_EQ(s.height, expected.height());
    int wrong = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            wrong += s.at(x, y) != colorRefOf(expected.pixel(x, y));
    EXPECT_EQ(wrong, 0) << "pixels differ";
}

// Leaves the clipboard open on purpose, also when there is no bitmap. The caller compares the
// bitmap first and then calls CloseClipboard, which frees what was read from another program's
// picture; without that call the next OpenClipboard would fail.
HBITMAP readClipboard() {
    EXPECT_TRUE(OpenClipboard(nullptr));
    HBITMAP b = GetClipboardData(CF_BITMAP);
    return b;
}

using ClipboardStandIn = ExchangeTest;

TEST_F(ClipboardStandIn, AHandedBitmapIsOfferedAndReadBackWithItsSizeAndPixels) {
    // Counted before the bitmap is made, so the count can come back to this value only if the
    // clipboard frees the bitmap it was handed.
    int live = LiveGdiObjects();
    HBITMAP b = distinctBitmap();
    // The pixels are copied out now because the handle belongs to the clipboard once
    // SetClipboardData has taken it.
    QImage expected = qtwin::imageOf(*SurfaceOf(b));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_BITMAP, b), b);
    EXPECT_TRUE(CloseClipboard());

    QImage offered = QGuiApplication::clipboard()->image();
    ASSERT_EQ(offered.size(), QSize(7, 5));
    EXPECT_EQ(offered.convertToFormat(QImage::Format_RGB32), expected);
    expectBitmapIs(readClipboard(), expected);
    CloseClipboard();

    // Emptied, the clipboard frees its bitmap; taken over by another program, too.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(LiveGdiObjects(), live);
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
    ASSERT_TRUE(OpenClipboard(nullptr));
    // This handle is kept nowhere in the test: the clipboard is its sole owner, so the count below
    // tells whether it was freed.
    SetClipboardData(CF_BITMAP, distinctBitmap());
    CloseClipboard();
    QGuiApplication::clipboard()->setText(QStringLiteral("another program's text"));
    EXPECT_EQ(LiveGdiObjects(), live);
}

TEST_F(ClipboardStandIn, CallsOutsideAnOpenClipboardDoNothingAndLoseNoBitmap) {
    int live = LiveGdiObjects();
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    // Ownership passes even when the call fails: the result is null and the bitmap is freed, so a
    // caller must not delete it again.
    EXPECT_EQ(SetClipboardData(CF_BITMAP, distinctBitmap()), nullptr);
    EXPECT_EQ(LiveGdiObjects(), live) << "a bitmap the clipboard could not take is freed, not leaked";
    EXPECT_FALSE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(nullptr));
    // A refused open does not nest: the single CloseClipboard below matches the first open.
    EXPECT_FALSE(OpenClipboard(nullptr)) << "it is open already";
    EXPECT_TRUE(CloseClipboard());
}

// One picture as another program might offer it. `format` is the pixel layout before encoding,
// which decides whether the file carries alpha, a palette or grey levels; `mimeType` is the type
// it is offered under.
struct ForeignPicture {
    const char* name;
    const char* writerFormat;
    const char* mimeType;
    QImage::Format format;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const ForeignPicture& p, std::ostream* out) { *out << p.name; }

class ForeignPictures : public ExchangeTest, public testing::WithParamInterface<ForeignPicture> {};

TEST_P(ForeignPictures, AreBitmapsWithTheirSizeAndColours) {
    // Taller than the rows converted at a time, with colours in and out of the table.
    QImage source(300, 130, QImage::Format_RGB32);
    // The left half has blocks of table colours, 9 x 7 pixels each; the right half is a mix of
    // many colours. For example (200, 10) becomes qRgb(50, 10, 208), as 2000 & 0xFF is 208.
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, x < 150 ? rgbOf(ColorTable[(x / 9 + y / 7) % 16]) : qRgb(x - 150, y, (x * y) & 0xFF));
    // This step may lose colours, as for a palette or grey. That is why the expected picture below
    // is built from the decoded bytes and not from `source`.
    QImage picture = source.convertToFormat(GetParam().format);
    if (picture.hasAlphaChannel()) {
        picture.setPixel(3, 4, qRgba(0x40, 0x50, 0x60, 0x80)); // half of it over the white page
        picture.setPixel(5, 6, qRgba(0x10, 0x20, 0x30, 0));    // the white page
    }
    QByteArray bytes = encoded(picture, GetParam().writerFormat);
    ASSERT_FALSE(bytes.isEmpty());
    QImage decoded = QImage::fromData(bytes);
    ASSERT_EQ(decoded.size(), picture.size());
    QImage expected(decoded.size(), QImage::Format_RGB32);
    // The expected picture is the decoded one painted over white, so transparent parts show the
    // white page and opaque ones are unchanged.
    expected.fill(Qt::white);
    QPainter(&expected).drawImage(0, 0, decoded);

    // Taken before the picture is offered, so that the one bitmap made by reading it can be told
    // apart below.
    int live = LiveGdiObjects();
    offerOnClipboard(bytes, GetParam().mimeType);
    HBITMAP b = readClipboard();
    ASSERT_NE(b, nullptr);
    const Surface& s = *SurfaceOf(b);
    int wrong = 0;
    // Compares red, green and blue separately, so `wrong` counts channels and not pixels. Only a
    // difference of 2 or more in a channel counts.
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) // Qt's painter rounds its blend its own way: within 1
            for (int shift : {0, 8, 16})
                wrong += std::abs(int((s.at(x, y) >> shift) & 0xFF) - int((colorRefOf(expected.pixel(x, y)) >> shift) & 0xFF)) > 1;
    EXPECT_EQ(wrong, 0) << "pixels differ";
    if (picture.hasAlphaChannel()) {
        // These two pixels are checked exactly, without the tolerance above. With alpha 0x80, red
        // 0x40 gives 64 * 128 / 255 + 127, about 159, which is 0x9F.
        EXPECT_EQ(s.at(5, 6), 0x00FFFFFFu) << "a transparent pixel is white";
        EXPECT_EQ(s.at(3, 4), RGB(0x9F, 0xA7, 0xAF)) << "half transparent: half the colour, half white";
    } else {
        // Nothing is blended in an opaque picture, so here the match must be exact.
        expectBitmapIs(b, decoded);
    }
    // Reading makes exactly one bitmap, and it belongs to the clipboard: the test must not delete
    // it.
    EXPECT_EQ(LiveGdiObjects(), live + 1);
    CloseClipboard();
    EXPECT_EQ(LiveGdiObjects(), live) << "what was read from another program's picture goes at CloseClipboard";
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, ForeignPictures,
    testing::Values(ForeignPicture{"PngRgb", "PNG", "image/png", QImage::Format_RGB32},
                    ForeignPicture{"PngWithAlpha", "PNG", "image/png", QImage::Format_ARGB32},
                    ForeignPicture{"PngPalette", "PNG", "image/png", QImage::Format_Indexed8},
                    ForeignPicture{"PngGrey", "PNG", "image/png", QImage::Format_Grayscale8},
                    ForeignPicture{"Bmp24", "BMP", "image/bmp", QImage::Format_RGB32},
                    ForeignPicture{"BmpPalette", "BMP", "image/bmp", QImage::Format_Indexed8},
                    ForeignPicture{"Ppm", "PPM", "image/x-portable-pixmap", QImage::Format_RGB32}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A PNG's first bytes: signature and a header chunk declaring `w` x `h`, and nothing after it.
QByteArray pngHeaderOnly(quint32 w, quint32 h) {
    // 33 bytes are the 8-byte signature and the 25-byte header chunk: length, type, 13 bytes of
    // data and checksum.
    QByteArray png = encoded(QImage(1, 1, QImage::Format_RGB32), "PNG").left(33);
    // PNG stores numbers with the high byte first, the width at byte 16 and the height at byte 20.
    // A width of 1000 becomes 00 00 03 E8.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(w >> (24 - 8 * i));
        png[20 + i] = char(h >> (24 - 8 * i));
    }
    return png;
}

TEST_F(ClipboardStandIn, NoPictureIsNoBitmap) {
    QByteArray png = encoded(QImage(40, 40, QImage::Format_RGB32), "PNG");
    // The cases go from no picture at all to bytes that claim to be one. Those offered as
    // image/png have a picture type on the clipboard, so the type alone must not lead to a bitmap.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"empty clipboard", [] { QGuiApplication::clipboard()->clear(); }},
        {"text only", [] { QGuiApplication::clipboard()->setText(QStringLiteral("text")); }},
        {"no bytes", [] { offerOnClipboard(QByteArray(), "image/png"); }},
        {"not an image", [] { offerOnClipboard(QByteArray("hello, world"), "image/png"); }},
        {"cut short", [&] { offerOnClipboard(png.left(png.size() / 2), "image/png"); }},
        {"declares 1000 x 1000, holds none", [] { offerOnClipboard(pngHeaderOnly(1000, 1000), "image/png"); }},
        {"declares 20000 x 20000", [] { offerOnClipboard(pngHeaderOnly(20000, 20000), "image/png"); }},
    };
    int live = LiveGdiObjects();
    for (const auto& [name, put] : cases) {
        put();
        // Null is expected, but the clipboard is open all the same and has to be closed before the
        // next case.
        EXPECT_EQ(readClipboard(), nullptr) << name;
        CloseClipboard();
        EXPECT_EQ(LiveGdiObjects(), live) << name;
    }
}

// A BMP of `picture` as Qt writes it (bottom-up, 24 bits, its pixels right after the 54 bytes of
// headers), changed by `change`.
QByteArray changedBmp(const QImage& picture, const std::function<void(QByteArray&)>& change) {
    QByteArray bmp = encoded(picture, "BMP");
    change(bmp);
    return bmp;
}

// Writes the low byte first, as BMP headers need it. The value is made unsigned before the shift,
// so a negative one keeps its two's complement bytes: -5 becomes FB FF FF FF.
void putU32(QByteArray& b, int at, qint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(quint32(v) >> (8 * i));
}

// Top-down: the rows in the file's order, the height negative.
void topDown(QByteArray& bmp) {
    // BMP rows are padded to a multiple of 4 bytes: 7 pixels of 3 bytes are 21, rounded up to 24.
    // Both numbers fit only the 7 x 5 picture of the test below.
    const int height = 5, rowBytes = (7 * 3 + 3) / 4 * 4;
    // A copy of the rows, since the loop overwrites them in place. Without it, row 4 would be
    // filled from a row 0 that had already been replaced.
    QByteArray rows = bmp.mid(54);
    for (int y = 0; y < height; ++y)
        bmp.replace(54 + y * rowBytes, rowBytes, rows.mid((height - 1 - y) * rowBytes, rowBytes));
    // The height is at byte 22 of the file. Turning the rows and negating the height cancel out,
    // so the picture shown stays the same.
    putU32(bmp, 22, -height);
}

// Whatever else Qt's reader would take, a BMP is a picture only where its pixels lie after its
// headers and are all there; top-down, it is the picture it shows, as --convert reads it. The same
// for a paste and for a dropped file.
TEST_F(ClipboardStandIn, BmpsArePicturesOnlyWhereTheirPixelsAreThere) {
    QImage picture(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            picture.setPixel(x, y, rgbOf(ColorTable[(x + 3 * y) % 16]));
    // The header changes aim at the pixel offset, stored at byte 10, which must be 54 here. The
    // file has 54 + 5 * 24 = 174 bytes: offset 30 falls inside the headers, offset 190 past the
    // end, and without the last 10 bytes the final row is incomplete.
    const struct {
        const char* name;
        std::function<void(QByteArray&)> change;
        bool taken;
    } cases[] = {
        {"bottom-up, as written", [](QByteArray&) {}, true},
        {"top-down (negative height)", topDown, true},
        {"pixel offset 0", [](QByteArray& b) { putU32(b, 10, 0); }, false},
        {"pixel offset inside the header", [](QByteArray& b) { putU32(b, 10, 30); }, false},
        {"pixel offset past the end", [](QByteArray& b) { putU32(b, 10, qint32(b.size()) + 16); }, false},
        {"pixels cut short", [](QByteArray& b) { b.chop(10); }, false},
    };
    int live = LiveGdiObjects();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bmp = changedBmp(picture, c.change);
        offerOnClipboard(bmp, "image/bmp");
        // The same bytes go in by two ways, the clipboard and a file, and both must come to the
        // same decision.
        HBITMAP pasted = readClipboard();
        const std::string file = folder.host + "/dropped.bmp";
        {
            // The inner block closes the file, which flushes it, before it is read. WriteOnly also
            // truncates, so nothing of an earlier, longer case is left behind.
            QFile out(QString::fromStdString(file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bmp);
        }
        HBITMAP dropped = qtwin::pictureFromFile(QString::fromStdString(file));
        if (c.taken) {
            expectBitmapIs(pasted, picture);
            expectBitmapIs(dropped, picture);
        } else {
            EXPECT_EQ(pasted, nullptr) << "pasted";
            EXPECT_EQ(dropped, nullptr) << "dropped";
        }
        // The two bitmaps have different owners: the pasted one goes with CloseClipboard, the
        // dropped one has to be deleted here. Both must happen before the count, and after the
        // comparisons above.
        CloseClipboard();
        if (dropped)
            DeleteObject(dropped);
        EXPECT_EQ(LiveGdiObjects(), live);
    }
}

// ---- Copy and Paste in the browser ---------------------------------------------------------------

QImage iconImage(const std::vector<int>& p, int w, int h) {
    // `p` holds indices into ColorTable, row by row from the top, and must have at least w * h of
    // them.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, rgbOf(ColorTable[p[std::size_t(y) * std::size_t(w) + std::size_t(x)]]));
    return image;
}

QImage clipboardImage() { return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32); }

using CopyAndPaste = ExchangeTest;

TEST_F(CopyAndPaste, CopyWithNoIconShownPutsTheDefault32x32) {
    run([&](HWND d) {
        drive::click(d, kCopyButtonId);
        QImage copied = clipboardImage();
        ASSERT_EQ(copied.size(), QSize(32, 32));
        QImage black(32, 32, QImage::Format_RGB32);
        black.fill(qRgb(0, 0, 0));
        EXPECT_EQ(copied, black) << "a new working bitmap starts black";
        // Copy without an icon also has a lasting effect: it installs a working bitmap with a 32 x
        // 32 entry of 16 colours.
        EXPECT_EQ(iconWorkspace.hasWorkingBitmap, 1);
        EXPECT_EQ(iconWorkspace.iconEntry.bWidth, 32);
        EXPECT_EQ(iconWorkspace.iconEntry.bHeight, 32);
        EXPECT_EQ(iconWorkspace.iconEntry.bColorCount, 16);
        drive::click(d, kCancelId);
    });
}

TEST_F(CopyAndPaste, CopyPutsTheShownIconAndASecondCopyReplacesTheFirst) {
    run([&](HWND d) {
        show(d, "m2.icn");
        drive::click(d, kCopyButtonId);
        // The two-colour icon keeps only the lowest bit of each pattern value: 7 is odd and shows
        // as entry 15, 6 is even and shows as entry 0.
        std::vector<int> mono = shownPattern(32, 16, 1);
        for (int& v : mono)
            v = (v & 1) ? 15 : 0;
        EXPECT_EQ(clipboardImage(), iconImage(mono, 32, 16));
        // Counted while the first copy is on the clipboard. The second copy adds a bitmap, so the
        // count stays equal only if the first one goes.
        int live = LiveGdiObjects();

        show(d, "other.ico");
        drive::click(d, kCopyButtonId);
        EXPECT_EQ(clipboardImage(), iconImage(shownPattern(32, 32, 7), 32, 32));
        EXPECT_EQ(LiveGdiObjects(), live) << "the first copy was freed when the second replaced it";
        drive::click(d, kCancelId);
    });
}

TEST_F(CopyAndPaste, PasteOfTheProgramsOwnCopyGivesTheIconBack) {
    run([&](HWND d) {
        show(d, "c16.ico");
        // Copied out because showing the other icon below replaces what imageBits holds.
        std::vector<BYTE> bits(iconWorkspace.imageBits, iconWorkspace.imageBits + kImageBitsSize);
        drive::click(d, kCopyButtonId);
        // A different icon is shown in between, so that the paste has to bring the first one back
        // and cannot pass by doing nothing.
        show(d, "other.ico");
        drive::click(d, kPasteButtonId);
        EXPECT_EQ(preview(d, 32, 32), iconImage(shownPattern(32, 32, 0), 32, 32));
        // Only the colour bits are compared: they start at 104 for this icon and take 32 * 32 / 2
        // = 512 bytes, two pixels to a byte.
        EXPECT_TRUE(std::equal(bits.begin() + 104, bits.begin() + 104 + 512, iconWorkspace.imageBits + 104));
        drive::click(d, kCancelId);
    });
}

// `xorOffset` is where the colour bits start in imageBits. The bytes before it must come through a
// paste unchanged.
struct PasteCase {
    const char* name;
    const char* icon;
    int width, height, colours;
    std::size_t xorOffset;
};

void PrintTo(const PasteCase& c, std::ostream* out) { *out << c.name; }

class Paste : public ExchangeTest, public testing::WithParamInterface<PasteCase> {};

// 100 x 50: table colours, and two bands of colours that are not in the table (dark blue and
// white on the display).
QImage hundredByFifty() {
    QImage picture(100, 50, QImage::Format_RGB32);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            QRgb c = rgbOf(ColorTable[(x / 7 + (y / 5) * 3) % 16]);
            // The right band wins where the two meet: pixel (90, 46) is dark blue, not nearly
            // white.
            if (x >= 88)
                c = qRgb(0x12, 0x34, 0x56);
            else if (y >= 44)
                c = qRgb(0xFF, 0xFF, 0xFE);
            picture.setPixel(x, y, c);
        }
    return picture;
}

TEST_P(Paste, ScalesTheWholePictureToTheIconAndEncodesItInItsColours) {
    const PasteCase& c = GetParam();
    QImage picture = hundredByFifty();
    run([&](HWND d) {
        show(d, c.icon);
        ICONDIRENTRY before = iconWorkspace.iconEntry;
        // Saved after the icon is shown and before the paste, so it holds this icon's own header.
        std::vector<BYTE> header(iconWorkspace.imageBits, iconWorkspace.imageBits + c.xorOffset);
        offerOnClipboard(encoded(picture, "PNG"), "image/png");
        drive::click(d, kPasteButtonId);

        // Nearest pixels of the whole picture, squeezed to the icon's size without keeping its shape.
        QImage shown = preview(d, c.width, c.height);
        int wrong = 0;
        std::vector<int> indices;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Integer division picks the source pixel. At 32 x 32, icon column 28 reads source
                // column 87 and column 29 reads 90, so the last three columns fall in the dark
                // blue band.
                COLORREF source = colorRefOf(picture.pixel(x * 100 / c.width, y * 50 / c.height));
                int index = nearestDisplayIndex(source);
                // Kept for the check of the bits below, which uses these indices directly, while
                // the preview can show another colour for the same index.
                indices.push_back(index);
                COLORREF expected = ColorTable[index];
                // With 2 colours, index 0 shows as entry 0 and any other index as entry 15. With 8
                // colours, 0 and 8 both show as entry 0 and the rest as their bright partner: 4
                // shows as 12.
                if (c.colours == 2)
                    expected = ColorTable[index == 0 ? 0 : 15];
                else if (c.colours == 8)
                    expected = ColorTable[index == 0 || index == 8 ? 0 : index | 8]; // how 8-colour bits are shown
                wrong += colorRefOf(shown.pixel(x, y)) != expected;
            }
        EXPECT_EQ(wrong, 0) << "preview pixels differ";

        // The bits, bottom row first, at the entry's XOR bits position; the header before them kept.
        const BYTE* bits = iconWorkspace.imageBits + c.xorOffset;
        int wrongBytes = 0;
        for (int row = 0; row < c.height; ++row) {
            // Stored row 0 is the lowest row of the picture, so for a height of 32 it is compared
            // with y = 31.
            int y = c.height - 1 - row;
            const int* line = indices.data() + std::size_t(y) * std::size_t(c.width);
            // One bit for each pixel, the leftmost in the highest bit, set for any index but 0.
            // Indices 0 3 0 0 0 0 0 9 give 0x41. A row of 32 pixels fills 4 whole bytes, so no
            // padding is skipped.
            if (c.colours == 2) {
                for (int x = 0; x < c.width; x += 8) {
                    BYTE b = 0;
                    for (int n = 0; n < 8; ++n)
                        b = BYTE(b | ((line[x + n] != 0) << (7 - n)));
                    wrongBytes += *bits++ != b;
                }
            } else {
                // Two pixels to a byte, the left one in the high half: 9 and 12 give 0x9C. Icons
                // of 8 colours come here too, so their bits hold the full index from 0 to 15.
                for (int x = 0; x < c.width; x += 2)
                    wrongBytes += *bits++ != BYTE((line[x] << 4) | line[x + 1]);
            }
        }
        EXPECT_EQ(wrongBytes, 0);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), iconWorkspace.imageBits));
        // The picture is fitted to the icon and not the other way round: size and colour count
        // stay as they were.
        EXPECT_EQ(iconWorkspace.iconEntry.bWidth, before.bWidth);
        EXPECT_EQ(iconWorkspace.iconEntry.bHeight, before.bHeight);
        EXPECT_EQ(iconWorkspace.iconEntry.bColorCount, before.bColorCount);
        drive::click(d, kCancelId);
    });
}

INSTANTIATE_TEST_SUITE_P(Icons, Paste,
                         testing::Values(PasteCase{"Colours16_32x32", "c16.ico", 32, 32, 16, 104},
                                         PasteCase{"Colours8_32x32", "c8.ico", 32, 32, 8, 104},
                                         PasteCase{"Colours2_32x16", "m2.icn", 32, 16, 2, 48}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Pictures of a true-colour desktop, pasted into a 32 x 32 icon of 16 colours.
struct TrueColourPicture {
    const char* name;
    const char* format;
    const char* mimeType;
    // A function, so the picture is made when the test runs and not while the list of parameters
    // is built.
    std::function<QImage()> picture;
    // It is given the decoded picture, so that a lossy format is measured by what its bytes really
    // hold.
    std::function<COLORREF(const QImage& decoded, int x, int y)> shown; // at (x, y) of the icon
    int coloursAtLeast;                                                // different colours shown
};

void PrintTo(const TrueColourPicture& p, std::ostream* out) { *out << p.name; }

class TrueColourPaste : public ExchangeTest, public testing::WithParamInterface<TrueColourPicture> {};

QImage gradient64() {
    QImage picture(64, 64, QImage::Format_RGB32);
    // The channels stay in range: red and green end at 252, and blue falls from 255 to 129.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 4, 255 - x * 2));
    return picture;
}

// Red, green and blue bands, 32 pixels wide each.
QImage rgbBands() {
    QImage picture(96, 32, QImage::Format_RGB32);
    const QRgb bands[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x)
            picture.setPixel(x, y, bands[x / 32]);
    return picture;
}

COLORREF bandShown(const QImage&, int x, int) {
    // A COLORREF has red in its lowest byte, so 0x000000FF is red, the reverse of QRgb.
    const COLORREF table[3] = {0x000000FF, 0x0000FF00, 0x00FF0000}; // red 9, green 10, blue 12
    // Of the 32 icon columns, 0 to 10 are red, 11 to 21 green and 22 to 31 blue: 10 * 3 / 32 is 0
    // and 11 * 3 / 32 is 1.
    return table[x * 3 / 32];
}

// JPEG blurs the colours next to a band's edge; whatever it decodes there shows its nearest.
COLORREF jpegBandShown(const QImage& decoded, int x, int y) {
    // The 96 columns shrink to 32, so icon column x reads source column 3x. Columns 10 and 11 read
    // 30 and 33, both within two pixels of the first edge, and are judged by the decoded colour;
    // column 22 reads 66 and must be plain blue.
    int sx = 3 * x;
    if (sx % 32 < 2 || sx % 32 >= 30)
        return nearestDisplayColor(colorRefOf(decoded.pixel(sx, y)));
    return bandShown(decoded, x, y);
}

// A red square on a 4-pixel border that is fully transparent (black under its alpha).
QImage redOnTransparent() {
    QImage picture(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The border covers 0 to 3 and 28 to 31 in both directions, leaving a red square of 24
            // x 24. Code that ignored the alpha would show the border black.
            bool border = x < 4 || y < 4 || x >= 28 || y >= 28;
            picture.setPixel(x, y, border ? qRgba(0, 0, 0, 0) : qRgba(255, 0, 0, 255));
        }
    return picture;
}

TEST_P(TrueColourPaste, ShowsTheNearestDisplayColours) {
    const TrueColourPicture& c = GetParam();
    QByteArray bytes = encoded(c.picture(), c.format);
    // Decoded from the same bytes that are offered, so the expected colours include whatever the
    // encoding changed.
    QImage decoded = QImage::fromData(bytes);
    run([&](HWND d) {
        show(d, "c16.ico");
        offerOnClipboard(bytes, c.mimeType);
        drive::click(d, kPasteButtonId);
        QImage shown = preview(d, 32, 32);
        int wrong = 0;
        // Collects the different colours shown, so the gradient case also has to keep a range of
        // them and not only match pixel by pixel.
        std::set<QRgb> colours;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                wrong += colorRefOf(shown.pixel(x, y)) != c.shown(decoded, x, y);
                colours.insert(shown.pixel(x, y));
            }
        EXPECT_EQ(wrong, 0) << "preview pixels differ";
        EXPECT_GE(int(colours.size()), c.coloursAtLeast);
        drive::click(d, kCancelId);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TrueColourPaste,
    testing::Values(
        TrueColourPicture{"Gradient64BecomesASixteenColourGradient", "PNG", "image/png", gradient64,
                          [](const QImage& p, int x, int y) { return nearestDisplayColor(colorRefOf(p.pixel(2 * x, 2 * y))); },
                          6},
        TrueColourPicture{"JpegRedGreenBlueBands", "JPEG", "image/jpeg", rgbBands, jpegBandShown, 3},
        TrueColourPicture{"PngRedGreenBlueBands", "PNG", "image/png", rgbBands, bandShown, 3},
        TrueColourPicture{"TransparentBorderIsWhite", "PNG", "image/png", redOnTransparent,
                          [](const QImage&, int x, int y) -> COLORREF {
                              // The picture is as large as the icon, so the border test can use
                              // the icon's own coordinates.
                              return x < 4 || y < 4 || x >= 28 || y >= 28 ? 0x00FFFFFF : 0x000000FF;
                          },
                          2}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CopyAndPaste, NothingToPasteChangesNeitherPreviewNorBits) {
    // The last case begins with a real PNG signature and goes on with text, so it can be
    // recognised as a PNG but not decoded.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"empty clipboard", [] { QGuiApplication::clipboard()->clear(); }},
        {"text only", [] { QGuiApplication::clipboard()->setText(QStringLiteral("just words")); }},
        {"broken picture", [] { offerOnClipboard(QByteArray("\x89PNG\r\n\x1a\n broken"), "image/png"); }},
    };
    run([&](HWND d) {
        // Set up before the first click, so the check at the end covers every Paste in this test,
        // the one without an icon included.
        MessageBoxAnswerer answers;
        // With no icon shown yet, Paste still installs the default icon first.
        drive::click(d, kPasteButtonId);
        EXPECT_EQ(iconWorkspace.hasWorkingBitmap, 1);
        EXPECT_EQ(iconWorkspace.iconEntry.bWidth, 32);

        show(d, "c16.ico");
        // Taken once, ahead of all the cases: each one is compared with the icon as first shown,
        // so small changes cannot add up unseen.
        QImage shownBefore = preview(d, 32, 32);
        std::vector<BYTE> bits(iconWorkspace.imageBits, iconWorkspace.imageBits + kImageBitsSize);
        for (const auto& [name, put] : cases) {
            put();
            drive::click(d, kPasteButtonId);
            EXPECT_EQ(preview(d, 32, 32), shownBefore) << name;
            // Compares the whole buffer, header and any bytes behind the icon's own bits included.
            EXPECT_TRUE(std::equal(bits.begin(), bits.end(), iconWorkspace.imageBits)) << name;
        }
        EXPECT_TRUE(answers.seen.empty()) << "Paste ends quietly";
        drive::click(d, kCancelId);
    });
}

} // namespace
