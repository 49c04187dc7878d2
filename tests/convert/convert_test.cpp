// glyphwell --convert run as a user runs it: the files it writes, what it says and its exit code.
#include "convert_fixture.h"
#include "library_fixtures.h"

#include "icon_format.h"

#include <QImage>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

// What a command run by runShell gave. `errors` holds all that arrived on the pipe, which is
// standard error alone only because convert() sends the converter's standard output elsewhere;
// under onTerminal() further down it is whatever the terminal showed.
struct Outcome {
    // -1 when the shell did not exit normally, a value none of the tests expects.
    int exitCode;
    std::string errors; // standard error
};

// Makes one word of any bytes for the shell. Single quotes keep everything literal except a single
// quote itself, so each one closes the quoting, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. Newlines and bytes that are not UTF-8 pass through unchanged, which the tests
// of odd names need.
std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A shell command's exit code and what it writes.
Outcome runShell(const std::string& command) {
    // The pipe carries the command's standard output and nothing else, so a caller that wants its
    // messages has to redirect standard error inside the command.
    FILE* out = ::popen(command.c_str(), "r");
    Outcome run{-1, {}};
    std::array<char, 4096> buffer;
    // Reads to the end of the pipe before pclose waits for the shell: a command with much to say
    // would otherwise block on a full pipe. Appending by count keeps any NUL bytes in the text.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), out)) > 0;)
        run.errors.append(buffer.data(), n);
    int status = ::pclose(out);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The converter run by the shell, after `before` (a ulimit, say) and with `prefix` (taskset).
Outcome convert(const std::vector<std::string>& args, const std::string& before = "", const std::string& prefix = "",
                const std::string& output = "/dev/null") {
    // `before` and `prefix` are joined unquoted so that they can hold shell syntax. `before` must
    // bring its own separator ("ulimit -f 1; " or "cat list | ") and `prefix` its trailing space.
    std::string command = before + prefix + shellQuoted(GLYPHWELL_CONVERT);
    for (const std::string& a : args)
        command += " " + shellQuoted(a);
    // The order of the redirections matters: exec first points the shell's standard error at the
    // pipe, then the `>` at the end moves just the converter's standard output to `output`. The
    // pipe so gets the messages without the icon's bytes. After a `before` that ends in a pipe,
    // the `>` still belongs to the converter, the last command.
    return runShell("exec 2>&1; " + command + " >" + shellQuoted(output));
}

// Red rises from 0 to 255 from left to right while blue falls, and green rises from top to bottom,
// so a picture mirrored or turned gives other colours. Both sides must be at least 2, because the
// code divides by w - 1 and h - 1.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), 255 - x * 255 / (w - 1)));
    return image;
}

// GoogleTest makes a new fixture object for each test, so each has its own folder and may reuse
// names such as x.ico. The read and write of `folder` are given names inside it, while the
// converter's command line needs the full path that at() builds.
class ConvertCommand : public testing::Test {
protected:
    TempFolder folder;
    std::string at(const std::string& name) const { return folder.host + "/" + name; }
};

// The mean of the 2 x 2 pixels of `picture` that icon pixel (x, y) covers.
COLORREF blockMean(const QImage& picture, int x, int y) {
    int r = 0, g = 0, b = 0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            QRgb c = picture.pixel(2 * x + dx, 2 * y + dy);
            r += qRed(c), g += qGreen(c), b += qBlue(c);
        }
    // Adding 2 before dividing by 4 rounds to the nearest value, halves up: a sum of 6 (a mean of
    // 1.5) gives 8 / 4 = 2. Plain division would give 1 and could tip a pixel to another table
    // colour.
    return RGB(BYTE((r + 2) / 4), BYTE((g + 2) / 4), BYTE((b + 2) / 4));
}

// A picture of 64 x 64 puts exactly 2 x 2 pixels under each icon pixel, so blockMean() can work
// out the expected average without weighing pixels that are partly covered.
TEST_F(ConvertCommand, AGradientTakesTheNearestColourOfEachAveragedPixel) {
    QImage picture = gradient(64, 64);
    ASSERT_EQ(convert({savePicture(folder, "g.png", picture), "-o", at("g.ico")}).exitCode, 0);
    Bytes icon = folder.read("g.ico");
    // 126 bytes of template, 32 rows of 16 bytes of colour and 32 rows of 4 bytes of mask: 126 +
    // 512 + 128 = 766. Checked with ASSERT, since iconIndexAt() reads with at(), which throws on
    // an icon cut short.
    ASSERT_EQ(icon.size(), 766u);
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            wrong += iconIndexAt(icon, x, y) != nearestDisplayIndex(blockMean(picture, x, y));
    EXPECT_EQ(wrong, 0);
}

// A PNG is read by libpng whatever it holds: palette, grey, 16 bits a channel, alpha. Four
// quadrants of the display's greys: black, dark grey, light grey, white (transparent with alpha).
TEST_F(ConvertCommand, EveryKindOfPngGivesItsColours) {
    const QRgb greys[4] = {qRgb(0, 0, 0), qRgb(0x80, 0x80, 0x80), qRgb(0xC0, 0xC0, 0xC0), qRgb(255, 255, 255)};
    QImage quadrants(32, 32, QImage::Format_ARGB32);
    // The quadrant's number is twice its row plus its column: (20, 4) gives 0 * 2 + 1 = 1, dark
    // grey, and (4, 20) gives 1 * 2 + 0 = 2, light grey.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            quadrants.setPixel(x, y, greys[(y / 16) * 2 + x / 16]);
    // setPixel gives the copy its own pixels, so `quadrants` keeps its white corner. The
    // transparent pixels are stored as black: if alpha were ignored they would come out as index 0
    // and not as the white, 15, that is expected below.
    QImage transparent = quadrants;
    for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x)
            transparent.setPixel(x, y, qRgba(0, 0, 0, 0));
    struct Case {
        const char* name;
        QImage picture;
    } cases[] = {
        {"rgb", quadrants.convertToFormat(QImage::Format_RGB32)},
        {"rgba, the white quadrant transparent", transparent},
        {"palette", quadrants.convertToFormat(QImage::Format_Indexed8, QList<QRgb>(std::begin(greys), std::end(greys)))},
        {"grey", quadrants.convertToFormat(QImage::Format_Grayscale8)},
        {"grey, 16 bits", quadrants.convertToFormat(QImage::Format_Grayscale16)},
        {"rgba, 16 bits", transparent.convertToFormat(QImage::Format_RGBA64)},
    };
    for (const Case& c : cases) {
        std::string in = savePicture(folder, "kind.png", c.picture);
        Outcome run = convert({in, "-o", at("kind.ico")});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.errors;
        Bytes icon = folder.read("kind.ico");
        // The four points lie well inside their quadrants, so smoothing at an edge could not reach
        // them. The table indexes are 0 for black, 8 for dark grey, 7 for light grey and 15 for
        // white; the two greys are not in order of brightness.
        EXPECT_EQ(iconIndexAt(icon, 4, 4), 0) << c.name;
        EXPECT_EQ(iconIndexAt(icon, 20, 4), 8) << c.name;
        EXPECT_EQ(iconIndexAt(icon, 4, 20), 7) << c.name;
        EXPECT_EQ(iconIndexAt(icon, 20, 20), 15) << c.name;
    }
}

// The squared distance between the average colour of each 4 x 4 block of the icon and of the
// 32 x 32 picture, largest over all blocks.
int worstBlockDistance(const Bytes& icon, const QImage& picture) {
    int worst = 0;
    for (int by = 0; by < 32; by += 4)
        for (int bx = 0; bx < 32; bx += 4) {
            // Sums over the block's 16 pixels, one for each channel. Both colours are taken as
            // COLORREF, red in the lowest byte, so k = 0, 1, 2 is red, green and blue on both
            // sides.
            std::array<int, 3> shown{}, source{};
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x)
                    for (int k = 0; k < 3; ++k) {
                        shown[k] += int((kDisplayPalette[std::size_t(iconIndexAt(icon, x, y))] >> (8 * k)) & 0xFF);
                        source[k] += int((colorOfRgb(picture.pixel(x, y)) >> (8 * k)) & 0xFF);
                    }
            // The sums are turned into a difference of averages before squaring: sums 800 apart in
            // one channel are 800 / 16 = 50 apart on average and add 2500. No root is taken, so
            // limits have to be squared as well.
            int d = 0;
            for (int k = 0; k < 3; ++k)
                d += (shown[k] - source[k]) / 16 * ((shown[k] - source[k]) / 16);
            worst = std::max(worst, d);
        }
    return worst;
}

// The picture already has the icon's size, so no averaging takes place and the distances measure
// the choice of colours alone.
TEST_F(ConvertCommand, DitherKeepsTheAverageColourOfEveryBlock) {
    QImage picture = gradient(32, 32);
    std::string in = savePicture(folder, "g.png", picture);
    ASSERT_EQ(convert({in, "--dither", "-o", at("dithered.ico")}).exitCode, 0);
    ASSERT_EQ(convert({in, "-o", at("nearest.ico")}).exitCode, 0);
    int dithered = worstBlockDistance(folder.read("dithered.ico"), picture);
    int nearest = worstBlockDistance(folder.read("nearest.ico"), picture);
    // Sixteen colours spread far apart: within 50 (an eighth of the colour cube's diagonal).
    EXPECT_LE(dithered, 50 * 50) << "the source's average in every block";
    // Guards against a --dither that does nothing: two equal icons would give equal distances, and
    // this comparison would fail.
    EXPECT_GT(nearest, 2 * dithered) << "the nearest colour alone is further off";
}

TEST_F(ConvertCommand, MaskMakesATransparentBorderTransparent) {
    QImage picture(32, 32, QImage::Format_ARGB32);
    // The border is 3 columns on the left, 2 on the right, 5 rows above and 4 below. As the four
    // widths differ, a mask stored upside down or mirrored gives wrong pixels.
    auto border = [](int x, int y) { return x < 3 || y < 5 || x >= 30 || y >= 28; };
    // Border pixels alternate between alpha 100 and alpha 0. Both are under half of 255, so both
    // must be masked: the mask goes by a threshold and not by full transparency.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, border(x, y) ? qRgba(255, 255, 0, x % 2 ? 0 : 100) : qRgba(0, 0, 255, 255));
    picture.setPixel(16, 16, qRgba(0, 0, 255, 140)); // over half opaque: kept
    std::string in = savePicture(folder, "t.png", picture);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Where iconMaskAt() finds the mask: 16 colours take 32 * 16 = 512 bytes of colour bits
        // after 126 bytes, 2 colours take 32 * 4 = 128 after 70.
        std::size_t header, xorBytes;
    } cases[] = {{"16 colours", {}, 126, 512}, {"2 colours", {"--colors", "2"}, 70, 128}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--mask", in, "-o", at("t.ico")});
        ASSERT_EQ(convert(args).exitCode, 0) << c.name;
        Bytes icon = folder.read("t.ico");
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                wrong += iconMaskAt(icon, c.header, c.xorBytes, 32, x, y) != border(x, y);
        EXPECT_EQ(wrong, 0) << c.name;
        // iconIndexAt() reads four bits a pixel after 126 bytes, so it has no meaning for the
        // 2-colour file.
        if (c.header == 126) {
            // Windows combines the colour bits with the screen by XOR where the mask is set, so
            // anything but black there would tint or invert the background instead of letting it
            // show through.
            EXPECT_EQ(iconIndexAt(icon, 0, 0), 0) << "black under a transparent pixel";
            EXPECT_EQ(iconIndexAt(icon, 10, 10), 12) << "blue";
        }
    }
    ASSERT_EQ(convert({in, "-o", at("plain.ico")}).exitCode, 0);
    Bytes plain = folder.read("plain.ico");
    EXPECT_TRUE(std::all_of(plain.begin() + 126 + 512, plain.end(), [](BYTE b) { return b == 0; }))
        << "without --mask the mask is zero";
    // Pixel (1, 0) and not (0, 0): odd columns of the border have alpha 0, while even ones have
    // alpha 100 and would mix their yellow into the white.
    EXPECT_EQ(iconIndexAt(plain, 1, 0), 15) << "a transparent pixel shows white";
}

TEST_F(ConvertCommand, EachKindIsTheWritersFile) {
    std::string in = savePicture(folder, "g.png", gradient(40, 40));
    struct Case {
        std::vector<std::string> options;
        // Template, colour bits and mask bits together: 126 + 512 + 128 = 766, 70 + 128 + 128 =
        // 326, and for the half-height icon 70 + 64 + 64 = 198. The last case also covers options
        // written with an equals sign.
        std::size_t length;
        const BYTE* header;
        std::size_t headerSize;
    } cases[] = {{{}, 766, Color16Template, 126},
                 {{"--colors", "8"}, 766, Color8Template, 126},
                 {{"--colors", "2"}, 326, Mono32x32Template, 70},
                 {{"--colors=2", "--size=32x16"}, 198, Mono32x16Template, 70}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {in, "-o", at("k.ico")});
        ASSERT_EQ(convert(args).exitCode, 0);
        Bytes icon = folder.read("k.ico");
        ASSERT_EQ(icon.size(), c.length);
        // A copy, so that the swap below leaves the shared template as it is. The palette starts
        // at byte 62, after 6 + 16 + 40 bytes of headers, with four bytes an entry: entries 7 and
        // 8 start at 90 and 94, and their three colour bytes change places.
        Bytes header(c.header, c.header + c.headerSize);
        if (c.headerSize == 126) // palette index 7 light grey and 8 dark grey, as stored there
            for (std::size_t k = 0; k < 3; ++k)
                std::swap(header[62 + 4 * 7 + k], header[62 + 4 * 8 + k]);
        EXPECT_TRUE(std::equal(header.begin(), header.end(), icon.begin())) << c.length;
    }
}

TEST_F(ConvertCommand, ABrokenPictureFailsAloneAndIsNamed) {
    std::string good1 = savePicture(folder, "a.png", gradient(20, 20));
    std::string good2 = savePicture(folder, "c.jpg", gradient(30, 20), "JPEG");
    Bytes png = folder.read("a.png");
    // Half the file keeps the PNG's signature and header, so the picture is recognised and fails
    // in its data.
    folder.write("b.png", Bytes(png.begin(), png.begin() + long(png.size() / 2))); // cut short
    // The broken and the missing picture stand between and after good ones, so the converted c.jpg
    // shows that a failure does not end the batch.
    Outcome run = convert({good1, at("b.png"), good2, at("missing.png"), "--out-dir", at("out")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(at("b.png") + ": "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(at("missing.png") + ": No such file"), std::string::npos) << run.errors;
    // A picture that converted must not be mentioned.
    EXPECT_EQ(run.errors.find("a.png"), std::string::npos) << run.errors;
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::file_size(at("out/a.ico")), 766u);
    EXPECT_EQ(fs::file_size(at("out/c.ico")), 766u);
    EXPECT_FALSE(fs::exists(at("out/b.ico")));
    // Counts everything in the output folder, whatever its name, so a temporary file left by the
    // failed pictures would make it more than 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 2) << "no temp file left";
}

TEST_F(ConvertCommand, AnOutputOverAnInputIsRefused) {
    std::string in = savePicture(folder, "p.png", gradient(20, 20));
    Bytes before = folder.read("p.png");
    // The link has another name but leads to the input, so comparing the two paths as text would
    // not notice that the output replaces it.
    std::filesystem::create_symlink(in, at("link.ico"));
    for (const std::string& out : {in, at("link.ico")}) {
        Outcome run = convert({in, "-o", out});
        EXPECT_EQ(run.exitCode, 1) << out;
        EXPECT_NE(run.errors.find("would replace an input"), std::string::npos) << run.errors;
        EXPECT_EQ(folder.read("p.png"), before) << out;
    }
    // A name that differs only in case is another file on Linux: it is written, the input kept.
    EXPECT_EQ(convert({in, "-o", at("P.PNG")}).exitCode, 0);
    EXPECT_EQ(folder.read("p.png"), before);
    EXPECT_EQ(folder.read("P.PNG").size(), 766u);
    // Two inputs named alike in one folder would give one icon: the second is refused.
    std::filesystem::create_directory(at("sub"));
    // Both inputs are called p.png and --out-dir puts icons side by side, so both would become
    // icons/p.ico.
    std::string other = savePicture(folder, "sub/p.png", gradient(10, 10));
    Outcome run = convert({in, other, "--out-dir", at("icons")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(other + ": its icon"), std::string::npos) << run.errors;
}

// Exit code 2 stands for a command line that cannot be carried out and 1 for pictures that failed,
// so a script can tell the two apart. The input is a good picture, which leaves the arguments as
// the cause.
TEST_F(ConvertCommand, UsageErrorsExitWithTwoAndWriteNothing) {
    std::string in = savePicture(folder, "p.png", gradient(20, 20));
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"no input", {"-o", at("x.ico")}},
        {"no output", {in}},
        {"both outputs", {in, "-o", at("x.ico"), "--out-dir", at("d")}},
        {"-o with two inputs", {in, in, "-o", at("x.ico")}},
        {"unknown option", {"--sharpen", in, "-o", at("x.ico")}},
        {"colours 4", {"--colors", "4", in, "-o", at("x.ico")}},
        {"size 16x16", {"--size", "16x16", in, "-o", at("x.ico")}},
        {"32x16 in 16 colours", {"--size", "32x16", in, "-o", at("x.ico")}},
        {"-o without its value", {in, "-o"}},
    };
    for (const auto& [name, args] : cases) {
        Outcome run = convert(args);
        EXPECT_EQ(run.exitCode, 2) << name;
        EXPECT_NE(run.errors.find("Usage: glyphwell --convert"), std::string::npos) << name << ": " << run.errors;
    }
    // The cases share the names x.ico and d, so one check after the loop covers all of them.
    EXPECT_FALSE(std::filesystem::exists(at("x.ico")));
    EXPECT_FALSE(std::filesystem::exists(at("d")));
    EXPECT_EQ(convert({"--help"}).exitCode, 0);
}

TEST_F(ConvertCommand, ManyPicturesInParallelEachBecomeTheirIcon) {
    std::vector<std::string> args;
    for (int i = 0; i < 60; ++i) {
        QImage picture(8, 8, QImage::Format_RGB32);
        // Picture i is filled with table colour i % 16, so the index read back tells which picture
        // an icon was made from: p17.ico must show 1. Workers that mixed up their results would be
        // noticed unless the pictures were a multiple of 16 apart. A single colour also survives
        // any scaling from 8 x 8.
        picture.fill(rgbOfColor(kDisplayPalette[std::size_t(i % 16)]));
        args.push_back(savePicture(folder, "p" + std::to_string(i) + ".png", picture));
    }
    args.insert(args.end(), {"--out-dir", at("many")});
    ASSERT_EQ(convert(args).exitCode, 0);
    for (int i = 0; i < 60; ++i) {
        Bytes icon = folder.read("many/p" + std::to_string(i) + ".ico");
        ASSERT_EQ(icon.size(), 766u);
        EXPECT_EQ(iconIndexAt(icon, 5, 7), i % 16) << i;
    }
}

// The drawing is twice as wide as high, red on its left half and blue on its right. Without --fit
// it is stretched over the whole icon, so red and blue reach the upper and lower rows.
TEST_F(ConvertCommand, AnSvgIsDrawnAtTheIconsSize) {
    Bytes svg;
    std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                       "<rect width='100' height='100' fill='#ff0000'/><rect x='100' width='100' height='100' fill='#0000ff'/></svg>";
    svg.assign(text.begin(), text.end());
    std::string in = folder.write("s.svg", svg);
    ASSERT_EQ(convert({in, "-o", at("s.ico")}).exitCode, 0);
    Bytes icon = folder.read("s.ico");
    EXPECT_EQ(iconIndexAt(icon, 3, 3), 9) << "red left";
    EXPECT_EQ(iconIndexAt(icon, 28, 28), 12) << "blue right";
    // With --fit the 2 to 1 shape is kept: 32 pixels wide and 16 high, rows 8 to 23 when centred.
    // Rows 2 and 29 are then outside the drawing and row 16 is inside it.
    ASSERT_EQ(convert({in, "--fit", "-o", at("f.ico")}).exitCode, 0);
    Bytes fitted = folder.read("f.ico");
    EXPECT_EQ(iconIndexAt(fitted, 3, 2), 15) << "white above the fitted drawing";
    EXPECT_EQ(iconIndexAt(fitted, 3, 16), 9);
    EXPECT_EQ(iconIndexAt(fitted, 28, 29), 15) << "white below";
    // Half-transparent blue over white is (127, 127, 255), nearest light grey; read as if not
    // premultiplied (as Qt draws it) it would be darker, nearest dark grey.
    text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
           "<rect width='10' height='10' fill='#0000ff' fill-opacity='0.5'/></svg>";
    svg.assign(text.begin(), text.end());
    ASSERT_EQ(convert({folder.write("half.svg", svg), "-o", at("half.ico")}).exitCode, 0);
    EXPECT_EQ(iconIndexAt(folder.read("half.ico"), 16, 16), 7);
}


// An .ico of 32-bit images, one of each size in `sizes`, each filled with its colour.
struct IconImage {
    int size;
    int bits; // 32 or 24
    QRgb colour;
};

// Lays out the file as a 6-byte header, one 16-byte directory entry for each image and then the
// images in the order given. Room for the whole directory is made at the start, so appending an
// image never moves an entry.
Bytes multiSizeIcon(const std::vector<IconImage>& images) {
    Bytes file(6 + 16 * images.size());
    // Type 1 marks an icon file; the reserved word before it stays 0. The next word is the number
    // of images.
    putWord(file, 2, 1);
    putWord(file, 4, WORD(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const IconImage& im = images[i];
        // Rows of both parts are padded to a multiple of 4 bytes. For a size of 48 in 32 bits the
        // colour row is 192 bytes, and the mask row is (48 + 31) / 32 * 4 = 8, not the 6 that 48
        // bits need.
        const std::size_t xorRow = std::size_t(im.size * im.bits / 8 + 3) / 4 * 4, andRow = std::size_t(im.size + 31) / 32 * 4;
        Bytes bmp(40 + (xorRow + andRow) * std::size_t(im.size));
        putDword(bmp, 0, 40);
        putDword(bmp, 4, DWORD(im.size));
        // An icon's bitmap header gives twice the height, since the mask's rows follow the colour
        // rows in the same bitmap. The mask is not written here and stays zero, which means
        // opaque.
        putDword(bmp, 8, DWORD(2 * im.size));
        putWord(bmp, 12, 1);
        putWord(bmp, 14, WORD(im.bits));
        for (int y = 0; y < im.size; ++y)
            for (int x = 0; x < im.size; ++x) {
                BYTE* p = bmp.data() + 40 + std::size_t(y) * xorRow + std::size_t(x * im.bits / 8);
                p[0] = BYTE(qBlue(im.colour)), p[1] = BYTE(qGreen(im.colour)), p[2] = BYTE(qRed(im.colour));
                // The fourth byte is alpha. Left at 0 it would make the image transparent to a
                // reader that honours alpha, and the test could not see which colour was chosen.
                if (im.bits == 32)
                    p[3] = 0xFF;
            }
        const std::size_t entry = 6 + 16 * i;
        // A size of 256 does not fit in a byte and becomes 0, which is how the format writes 256.
        file[entry] = BYTE(im.size), file[entry + 1] = BYTE(im.size);
        putWord(file, entry + 4, 1);
        putWord(file, entry + 6, WORD(im.bits));
        putDword(file, entry + 8, DWORD(bmp.size()));
        // The image's offset is the file's length so far, so this has to be set before the image
        // is appended in the next step.
        putDword(file, entry + 12, DWORD(file.size()));
        file.insert(file.end(), bmp.begin(), bmp.end());
    }
    return file;
}

// A second opinion on the icon from a reader that uses the palette stored in the file and not the
// program's table. `bytes` has to outlive the buffer that points to it. The result is a null image
// if Qt cannot read the icon, which the caller checks.
QImage readByQt(const Bytes& icon) {
    QByteArray bytes(reinterpret_cast<const char*>(icon.data()), qsizetype(icon.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "ico").read();
}

TEST_F(ConvertCommand, LightAndDarkGreyAreWhatOtherReadersShow) {
    QImage picture(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, x < 16 ? qRgb(0xC0, 0xC0, 0xC0) : qRgb(0x80, 0x80, 0x80));
    ASSERT_EQ(convert({savePicture(folder, "greys.png", picture), "-o", at("greys.ico")}).exitCode, 0);
    Bytes icon = folder.read("greys.ico");
    EXPECT_EQ(iconIndexAt(icon, 3, 3), 7) << "light grey where the program keeps it";
    QImage shown = readByQt(icon); // Qt's own reader honours the palette
    ASSERT_FALSE(shown.isNull());
    // The mask drops Qt's alpha byte, so only red, green and blue are compared. Together with the
    // index above it shows that the index and the palette entry agree: the right index with
    // unswapped entries would show dark grey here.
    EXPECT_EQ(shown.pixel(3, 3) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(shown.pixel(28, 28) & 0xFFFFFF, 0x808080u);
}

TEST_F(ConvertCommand, FineDetailKeepsItsShareOfColour) {
    // In the 128-pixel pictures 4 pixels each way fall on an icon pixel, so column 50 lands in
    // icon column 50 / 4 = 12 and row 77 in icon row 19. A quarter of black leaves a mean of about
    // 191, next to light grey's 192; the checkerboard's mean is about 128, dark grey.
    struct Case {
        const char* name;
        int size;
        std::function<bool(int, int)> black;
        std::function<int(int, int)> index; // expected of icon pixel (x, y)
    } cases[] = {
        // Averaged, a 1-pixel checkerboard is mid-grey; one pixel a cell is all black or all white.
        {"checkerboard of 256", 256, [](int x, int y) { return (x + y) % 2 == 1; }, [](int, int) { return 8; }},
        // A line a quarter of its cells wide leaves a whole column of light grey, never dots.
        {"1 px line in 128", 128, [](int x, int) { return x == 50; }, [](int x, int) { return x == 12 ? 7 : 15; }},
        {"1 px row in 128", 128, [](int, int y) { return y == 77; }, [](int, int y) { return y == 19 ? 7 : 15; }},
    };
    for (const Case& c : cases) {
        QImage picture(c.size, c.size, QImage::Format_RGB32);
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x)
                picture.setPixel(x, y, c.black(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        ASSERT_EQ(convert({savePicture(folder, "fine.png", picture), "-o", at("fine.ico")}).exitCode, 0) << c.name;
        Bytes icon = folder.read("fine.ico");
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                wrong += iconIndexAt(icon, x, y) != c.index(x, y);
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST_F(ConvertCommand, AnIconFileGivesItsImageNearest32) {
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    struct Case {
        const char* name;
        // Each image has one colour, so the index in the icon names the image that was picked. In
        // the first case the first entry is red, the largest white and the last green, so none of
        // these simple choices gives the blue of the 32.
        std::vector<IconImage> images;
        int index; // of the colour the icon shows
    } cases[] = {
        {"32 between 16 and 256", {{16, 32, red}, {256, 32, white}, {32, 32, blue}, {48, 32, green}}, 12},
        {"48 above, before 24 below", {{24, 32, red}, {48, 32, green}, {64, 32, white}}, 10},
        {"the largest below 32", {{16, 32, red}, {24, 32, green}}, 10},
        {"the deeper of two 32s", {{32, 24, green}, {32, 32, blue}}, 12},
    };
    for (const Case& c : cases) {
        folder.write("multi.ico", multiSizeIcon(c.images));
        ASSERT_EQ(convert({at("multi.ico"), "-o", at("one.ico")}).exitCode, 0) << c.name;
        EXPECT_EQ(iconIndexAt(folder.read("one.ico"), 10, 10), c.index) << c.name;
    }
}

// PNG's CRC of bytes [from, to).
std::uint32_t pngCrc(const Bytes& b, std::size_t from, std::size_t to) {
    // CRC-32 worked out bit by bit, lowest bit first: it starts from all ones and is inverted at
    // the end. Leaving out either step gives a value that PNG readers reject.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = from; i < to; ++i) {
        crc ^= b[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Overwrites four bytes in place, highest first: 40000 is 0x9C40 and becomes 00 00 9C 40. It does
// not make `b` longer, so the four bytes must already be there.
void putBigEndian(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + std::size_t(k)] = BYTE(v >> (24 - 8 * k));
}

// A PNG of `width` x `height` grey pixels whose header is all there is to it: enough to be
// refused by its size, a few bytes for any size.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    // Starts from a real 1 x 1 picture, whose data stays in the file. A larger size in the header
    // therefore promises rows that never come, which the tests of early ends rely on.
    QImage tiny(1, 1, QImage::Format_Grayscale8);
    tiny.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "PNG");
    Bytes png(bytes.begin(), bytes.end());
    putBigEndian(png, 16, width); // IHDR's width and height, big-endian, after its length and type
    putBigEndian(png, 20, height);
    // The header chunk's type is at byte 12 and its 13 bytes of data end at 29, where its CRC is
    // stored. With the old CRC the file would be rejected as damaged before its size mattered.
    putBigEndian(png, 29, pngCrc(png, 12, 29)); // over type and data
    return png;
}

// A picture of `width` x `height`, black above its middle and white below, written a row at a
// time so that the test never holds it whole: a grey PNG (interlaced or not) through libpng, a
// JPEG (progressive or baseline, grey or colour) through libjpeg, a grey TIFF of deflated strips
// through libtiff; a lossy WebP by ImageMagick, which holds it whole.
void writeHalvesPng(const std::string& path, int width, int height, bool interlaced) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT leaves just this helper, and the calling test goes on, so a picture that
    // could not be written shows up a second time as a failed conversion. The same holds for the
    // writers below.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> black(std::size_t(width), 0), white(std::size_t(width), 255);
    // libpng gives 7 passes for an interlaced picture and 1 otherwise. Every pass must be handed
    // all the rows in full; libpng itself picks the pixels that belong to the pass.
    for (int pass = 0, passes = png_set_interlace_handling(png); pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, (y < height / 2 ? black : white).data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void writeHalvesJpeg(const std::string& path, int width, int height, bool progressive, bool colour) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before the compressor is created, since creating it may
    // already report an error through it.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = colour ? 3 : 1;
    c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the colour space, so that is set first; they also reset quality and
    // scan order, so those two are set afterwards.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // A row holds one sample a pixel in grey and three in colour, so its length follows
    // input_components. `white` takes its size from `black` and has to be declared after it.
    std::vector<JSAMPLE> black(std::size_t(width) * std::size_t(c.input_components), 0),
        white(black.size(), 255);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop. With an odd
    // height such as 3003 the black part is the smaller: 1501 rows.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = (int(c.next_scanline) < height / 2 ? black : white).data();
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Writes out what the library still holds, for a progressive picture all of its scans, so it
    // must come before the compressor is destroyed and the file closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(file);
}

void writeHalvesTiff(const std::string& path, int width, int height) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    // TIFFSetField takes variable arguments and cannot convert them, so the sizes are cast to the
    // 32-bit type that libtiff reads for these tags.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // With 16 rows a strip, a picture 16384 wide unpacks 16384 * 16 bytes, 256 KiB, at a time. One
    // strip for the whole picture would defeat the memory test that uses it.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint8_t> black(std::size_t(width), 0), white(std::size_t(width), 255);
    // Rows of a compressed strip can be written only in order, from the top.
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(tiff, (y < height / 2 ? black : white).data(), std::uint32_t(y), 0);
    TIFFClose(tiff);
}

void writeHalvesWebp(const std::string& path, int width, int height) {
    const std::string half = std::to_string(width) + "x" + std::to_string(height / 2);
    // The `convert` in this string is ImageMagick's program, not the convert() above. It stacks a
    // black and a white picture of half the height, so `height` should be even or a row is lost.
    ASSERT_EQ(std::system(("convert -size " + half + " xc:black -size " + half +
                           " xc:white -append -define webp:method=0 " + shellQuoted(path)).c_str()), 0);
}

// The converter run with its exit code and the most memory it held, as GNU time reads it (the
// test's own peak would be a child's it starts itself, which exec inherits).
struct Measured {
    int exitCode;
    // -1 if the output has no such figure.
    long peakKiB;
    std::string errors;
};
// The exit code is still the converter's, as time passes it on. The figure is looked for from the
// end, because time writes its line after everything the converter said: from "peak 20480 KiB" the
// number after the 5 characters of "peak " is read, and atol stops at the space.
Measured convertMeasured(const std::vector<std::string>& args) {
    Outcome run = convert(args, "", "/usr/bin/time -f 'peak %M KiB' ");
    std::size_t at = run.errors.rfind("peak ");
    return {run.exitCode, at == std::string::npos ? -1 : std::atol(run.errors.c_str() + at + 5), run.errors};
}

TEST_F(ConvertCommand, APictureOverThePixelLimitIsRefused) {
    std::string small = savePicture(folder, "small.png", gradient(40, 40));
    // 40000 * 40000 is 1600000000 pixels, over the 1073741824 of 2^30. The file itself is tiny, so
    // the refusal has to come from the header's numbers.
    folder.write("huge.png", pngHeaderOnly(40000, 40000));
    Outcome run = convert({at("huge.png"), small, "--out-dir", at("out")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("huge.png: too large to convert (40000 x 40000, over 2^30 pixels)\n"), std::string::npos)
        << run.errors;
    EXPECT_FALSE(std::filesystem::exists(at("out/huge.ico")));
    EXPECT_EQ(folder.read("out/small.ico").size(), 766u) << "the next picture is converted";
}

// Any picture within the pixel limit converts in a worker's 64 MiB: rows go into the average
// as they are decoded, a JPEG is decoded at an eighth, a TIFF a strip at a time, a WebP scaled by
// libwebp, a progressive JPEG's coefficients (here 100 MiB) wait in a file, an interlaced PNG's
// passes go into the average pass by pass.
TEST_F(ConvertCommand, LargePicturesConvertInAWorkersMemory) {
    constexpr long kWorkerKiB = 64 * 1024;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"16384 x 16384.png", [](const std::string& p) { writeHalvesPng(p, 16384, 16384, false); }},
        {"16384 x 16384.jpg", [](const std::string& p) { writeHalvesJpeg(p, 16384, 16384, false, false); }},
        {"interlaced 8192 x 8192.png", [](const std::string& p) { writeHalvesPng(p, 8192, 8192, true); }},
        {"progressive colour 6000 x 6000.jpg", [](const std::string& p) { writeHalvesJpeg(p, 6000, 6000, true, true); }},
        {"progressive 5001 x 3003.jpg", [](const std::string& p) { writeHalvesJpeg(p, 5001, 3003, true, false); }},
        {"16384 x 16384.tif", [](const std::string& p) { writeHalvesTiff(p, 16384, 16384); }},
        {"lossy 8000 x 6000.webp", [](const std::string& p) { writeHalvesWebp(p, 8000, 6000); }},
    };
    for (const Case& c : cases) {
        const std::string picture = at(c.name);
        c.write(picture);
        Measured run = convertMeasured({"--time-limit", "60", picture, "-o", at("large.ico")});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.errors;
        // Needed beside the upper limit: if no figure was found peakKiB is -1, which would pass as
        // less than the limit.
        EXPECT_GT(run.peakKiB, 0) << c.name << ": " << run.errors;
        EXPECT_LT(run.peakKiB, kWorkerKiB) << c.name;
        Bytes icon = folder.read("large.ico");
        // Rows 5 and 25 are far from the edge between black and white at the icon's middle, so
        // rounding there does not matter, even with an odd height.
        EXPECT_EQ(iconIndexAt(icon, 5, 5), 0) << c.name << ": black above";
        EXPECT_EQ(iconIndexAt(icon, 5, 25), 15) << c.name << ": white below";
        // Removed as soon as it is checked, so that the large pictures do not add up on the disk.
        std::filesystem::remove(picture);
    }
}

// Icon pixels that are not the nearest colour of the mean of the picture's pixels they cover,
// the picture a whole number of pixels each way for each icon pixel.
int pixelsOffTheAverage(const Bytes& icon, const QImage& picture) {
    // Both sides of the picture must be multiples of 32: a remainder would be left out without
    // notice, and a side under 32 would make n zero and the division below fail.
    const int across = picture.width() / 32, down = picture.height() / 32, n = across * down;
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            int r = 0, g = 0, b = 0;
            // One counter walks the block row by row. For a block 4 across and 3 down, k = 7 is
            // column 7 % 4 = 3 of row 7 / 4 = 1.
            for (int k = 0; k < n; ++k) {
                QRgb c = picture.pixel(across * x + k % across, down * y + k / across);
                r += qRed(c), g += qGreen(c), b += qBlue(c);
            }
            // Adding n / 2 before dividing rounds the mean to the nearest value, as blockMean()
            // does for its four pixels.
            wrong += iconIndexAt(icon, x, y) != nearestDisplayIndex(RGB(BYTE((r + n / 2) / n), BYTE((g + n / 2) / n), BYTE((b + n / 2) / n)));
        }
    return wrong;
}

// An SVG is drawn as librsvg draws it, blend modes and filters included (which QtSvg drops):
// each icon pixel is the nearest colour of the mean of rsvg-convert's picture at four times the
// icon's size over that pixel.
TEST_F(ConvertCommand, AnSvgIsWhatLibrsvgDraws) {
    // The first rectangle covers the whole drawing with an opaque colour, so alpha plays no part
    // in the comparison, which looks at red, green and blue only.
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>"
        "<defs><filter id='b'><feGaussianBlur stdDeviation='3'/></filter></defs>"
        "<rect width='64' height='64' fill='#000080'/>"
        "<circle cx='32' cy='32' r='22' fill='#ffff00' style='mix-blend-mode:difference'/>"
        "<rect x='4' y='4' width='20' height='20' fill='#ff0000' filter='url(#b)'/>"
        "<line x1='0' y1='60' x2='64' y2='60' stroke='#ffffff' stroke-width='0.5'/></svg>";
    folder.write("blend.svg", Bytes(svg.begin(), svg.end()));
    ASSERT_EQ(std::system(("rsvg-convert -w 128 -h 128 -o " + shellQuoted(at("rsvg.png")) + " " +
                           shellQuoted(at("blend.svg"))).c_str()), 0);
    QImage drawn = QImage(QString::fromStdString(at("rsvg.png"))).convertToFormat(QImage::Format_ARGB32);
    // 128 is four times 32, so each icon pixel covers 4 x 4 pixels. The size is checked first
    // because pixelsOffTheAverage() works out its blocks from it.
    ASSERT_EQ(drawn.size(), QSize(128, 128));
    Outcome run = convert({at("blend.svg"), "-o", at("blend.ico")});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_LE(pixelsOffTheAverage(folder.read("blend.ico"), drawn), 3) << "of 1024 pixels, a few on a rounding's edge at most";
}

// A WebP and a TIFF are read by libwebp and libtiff, whatever their kind: each icon pixel is the
// nearest colour of the mean of the pixels ImageMagick reads (through the same libraries) over
// it. The picture: a gradient under bars of the display's colours, 4 x 3 pixels an icon pixel.
TEST_F(ConvertCommand, WebpAndTiffAreWhatTheirLibrariesRead) {
    QImage picture = gradient(128, 96);
    // Every 24 rows a bar 6 rows high, two icon rows, crosses the gradient and changes colour
    // every 16 pixels, four icon columns. x / 16 goes up to 7 and y / 24 up to 3, so the bars use
    // table entries 1 to 11. All their edges fall between icon pixels.
    for (int y = 0; y < 96; ++y)
        for (int x = 8; x < 120; ++x)
            if (y % 24 < 6)
                picture.setPixel(x, y, rgbOfColor(kDisplayPalette[std::size_t(1 + (x / 16 + y / 24) % 15)]));
    const std::string source = savePicture(folder, "source.png", picture);
    struct Case {
        const char* name;
        const char* written; // ImageMagick's options
        int off;             // pixels on a rounding's edge: libwebp scales in its own fixed point,
                             // a lossy WebP's colour planes before they are turned to RGB
    } cases[] = {
        {"lossy.webp", "-quality 95", 24},
        {"lossless.webp", "-define webp:lossless=true", 8},
        {"lzw strips.tif", "-compress lzw -define tiff:rows-per-strip=7", 3},
        {"tiled deflate.tif", "-compress zip -define tiff:tile-geometry=32x32", 3},
        {"16 bits, bottom up.tif", "-depth 16 -orient bottom-left", 3},
        {"jpeg inside.tif", "-compress jpeg -quality 95", 3},
    };
    for (const Case& c : cases) {
        const std::string in = at(c.name);
        ASSERT_EQ(std::system(("convert " + shellQuoted(source) + " " + c.written + " " + shellQuoted(in)).c_str()), 0) << c.name;
        // The expected colours come from the written file read back and not from the source, so
        // what lossy compression changed is not counted against the converter. -auto-orient turns
        // the bottom-up file upright, which the converter has to do as well.
        ASSERT_EQ(std::system(("convert " + shellQuoted(in) + " -auto-orient " + shellQuoted(at("read.png"))).c_str()), 0) << c.name;
        QImage read = QImage(QString::fromStdString(at("read.png"))).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(read.size(), QSize(128, 96)) << c.name;
        Outcome run = convert({in, "-o", at("read.ico")});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.errors;
        // A picture that converts must do so without a word, so a decoder's warning fails the test
        // too.
        EXPECT_EQ(run.errors, "") << c.name;
        EXPECT_LE(pixelsOffTheAverage(folder.read("read.ico"), read), c.off) << c.name << ", of 1024 pixels";
    }
}

// A PNG's gAMA chunk does not change its samples: a grey of 100 is 100 (dark grey in the icon),
// as Qt, Pillow, ImageMagick and gdk-pixbuf read it, whatever gamma the chunk names.
TEST_F(ConvertCommand, AGammaChunkLeavesTheSamplesAsStored) {
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(100);
    // savePicture() returns a full path, but folder.read() is given a name inside the folder,
    // hence the filename().
    const Bytes plain = folder.read(std::filesystem::path(savePicture(folder, "plain.png", grey)).filename());
    // 100000 stands for a gamma of 1 and 45455 for 1 / 2.2; 0 leaves the chunk out, as the plain
    // case to compare with.
    for (std::uint32_t gamma : {100000u, 45455u, 0u}) {
        Bytes png = plain;
        if (gamma) { // gAMA after IHDR: length 4, type, the gamma times 100000, its CRC
            Bytes chunk(4, 0);
            putBigEndian(chunk, 0, 4);
            chunk.insert(chunk.end(), {'g', 'A', 'M', 'A', 0, 0, 0, 0, 0, 0, 0, 0});
            putBigEndian(chunk, 8, gamma);
            putBigEndian(chunk, 12, pngCrc(chunk, 4, 12));
            // Byte 33 is the first after the header chunk: 8 bytes of signature and 4 + 4 + 13 + 4
            // of the chunk. gAMA has to come before the picture data to count.
            png.insert(png.begin() + 33, chunk.begin(), chunk.end());
        }
        folder.write("g.png", png);
        EXPECT_EQ(QImage(QString::fromStdString(at("g.png"))).pixel(0, 0), qRgb(100, 100, 100)) << "Qt reads " << gamma;
        Outcome run = convert({at("g.png"), "-o", at("g.ico")});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(iconIndexAt(folder.read("g.ico"), 3, 3), nearestDisplayIndex(RGB(100, 100, 100))) << "gamma " << gamma;
    }
}

TEST_F(ConvertCommand, MessagesSayTheRealReason) {
    std::string in = savePicture(folder, "p.png", gradient(20, 20));
    folder.write("empty.png", {});
    Bytes jpeg = folder.read(std::filesystem::path(savePicture(folder, "j.jpg", gradient(300, 200), "JPEG")).filename());
    // The cuts leave the start of each file whole, so the pictures are recognised and run out in
    // their data. An empty file, with nothing to recognise, has a message of its own.
    folder.write("cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)));
    Bytes png = folder.read("p.png");
    folder.write("cut.png", Bytes(png.begin(), png.begin() + long(png.size() * 2 / 3)));
    std::filesystem::create_directory(at("folder"));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here: a
    // converter that opened it without looking at the file's type would hang.
    ASSERT_EQ(::mkfifo(at("fifo.png").c_str(), 0600), 0);
    // 16384 * 16384 is 2^28 pixels, under the limit of 2^30, so this one gets past the check of
    // size and fails because it holds the data of a single pixel.
    folder.write("bomb.png", pngHeaderOnly(16384, 16384));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{at("empty.png"), "-o", at("x.ico")}, "empty.png: empty file\n"},
        {{at("cut.jpg"), "-o", at("x.ico")}, "cut.jpg: picture data ends early\n"},
        {{at("cut.png"), "-o", at("x.ico")}, "cut.png: picture data ends early\n"},
        {{at("folder"), "-o", at("x.ico")}, "folder: a folder (-r converts the pictures in it); skipped\n"},
        {{at("fifo.png"), "-o", at("x.ico")}, "fifo.png: not a regular file\n"},
        {{in, "-o", at("folder")}, "p.png: cannot write " + at("folder") + " (a folder)\n"},
        {{in, "-o", "/dev/null"}, "p.png: cannot write /dev/null (not a regular file)\n"},
        {{at("bomb.png"), "-o", at("x.ico")}, "bomb.png: picture data ends early\n"},
    };
    for (const Case& c : cases) {
        Outcome run = convert(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        // Counts the newlines, so a second message, such as a decoder's own text beside the
        // converter's, fails the test.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << "one line, the file's: " << run.errors;
    }
    EXPECT_FALSE(std::filesystem::exists(at("x.ico")));

    // A decoder's warning about a picture it reads is said with the picture's name.
    Bytes text = {'t', 'E', 'X', 't', 'a', 0, 'b'};
    Bytes chunk(4);
    // A chunk's length counts its data alone, without the four letters of its type: 7 - 4 = 3.
    putBigEndian(chunk, 0, std::uint32_t(text.size() - 4));
    chunk.insert(chunk.end(), text.begin(), text.end());
    chunk.resize(chunk.size() + 4);
    // The resize before this makes room for the CRC, which putBigEndian() overwrites but does not
    // append. Flipping one bit of the right value makes sure it is wrong. As tEXt is an optional
    // chunk, libpng warns and reads on.
    putBigEndian(chunk, chunk.size() - 4, pngCrc(chunk, 4, chunk.size() - 4) ^ 1); // a wrong CRC
    Bytes warned = png;
    warned.insert(warned.begin() + 33, chunk.begin(), chunk.end()); // after IHDR
    folder.write("warned.png", warned);
    Outcome run = convert({at("warned.png"), "-o", at("w.ico")});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // Compared whole, so the warning must come exactly once, with the program's name and the
    // picture's path in front of it.
    EXPECT_EQ(run.errors, "glyphwell: " + at("warned.png") + ": warning: libpng warning: tEXt: CRC error\n");
    EXPECT_EQ(folder.read("w.ico").size(), 766u);

    Outcome twice = convert({in, "--out-dir", at("a"), "--out-dir", at("b")});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_NE(twice.errors.find("--out-dir is given twice"), std::string::npos) << twice.errors;
}

// An icon that cannot be written whole (over the file size limit, 512 bytes) leaves the file
// there as it was and nothing beside it, whether it is the one picture or one of a batch.
TEST_F(ConvertCommand, AnIconNotWrittenWholeLeavesTheOldFile) {
    std::string in = savePicture(folder, "p.png", gradient(20, 20));
    std::string second = savePicture(folder, "q.png", gradient(20, 20));
    std::filesystem::create_directory(at("out"));
    // 1000 bytes of one letter can be confused neither with an icon of 766 bytes nor with one cut
    // off at 512.
    const Bytes old(1000, 'A');
    for (const auto& args : {std::vector<std::string>{in, "-o", at("out/p.ico")},
                             std::vector<std::string>{in, second, "--out-dir", at("out")}}) {
        folder.write("out/p.ico", old);
        // The limit holds in the started shell only, so the test itself can write the 1000 bytes.
        // Crossing it sends SIGXFSZ, which ends a process by default, so the message expected
        // below also shows that the converter lived on to report the error.
        Outcome run = convert(args, "ulimit -f 1; ");
        EXPECT_EQ(run.exitCode, 1) << args[1];
        EXPECT_NE(run.errors.find("p.png: cannot write " + at("out/p.ico") + " (File too large)"), std::string::npos)
            << run.errors;
        EXPECT_EQ(folder.read("out/p.ico"), old) << args[1];
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(at("out")))
            names.push_back(entry.path().filename().string());
        // The listing must show the old file alone. In the batch q.png fails as well, so neither
        // its icon nor a temporary file may appear.
        EXPECT_EQ(names, std::vector<std::string>{"p.ico"}) << args[1];
    }
}

TEST_F(ConvertCommand, NamesAreBytesAndAFifoIsSkipped) {
    // The bytes FF and FE never occur in UTF-8, so a converter that turned names into Unicode text
    // and back would not find this file.
    std::string latin1 = at("bad\xff\xfe.png");
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    Bytes png = folder.read(std::filesystem::path(savePicture(folder, "red.png", red)).filename());
    // Written through the folder and not by savePicture(), whose QString::fromStdString reads the
    // name as UTF-8 and would change the two bytes.
    folder.write("bad\xff\xfe.png", png);
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
    Outcome run = convert({latin1, at("pipe.png"), at("red.png"), "--out-dir", at("out")});
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_NE(run.errors.find("pipe.png: not a regular file"), std::string::npos) << run.errors;
    EXPECT_EQ(iconIndexAt(folder.read("out/bad\xff\xfe.ico"), 4, 4), 9);
    EXPECT_EQ(iconIndexAt(folder.read("out/red.ico"), 4, 4), 9);
}

TEST_F(ConvertCommand, StandardInputAndOutput) {
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    std::string in = savePicture(folder, "blue.png", blue);
    // exec gives the shell the picture as its standard input, which the converter inherits. The
    // icon goes to out.ico and the messages to the pipe, so a message mixed into standard output
    // would spoil the icon's size.
    Outcome run = convert({"-", "-o", "-"}, "exec < " + shellQuoted(in) + "; ", "", at("out.ico"));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    Bytes icon = folder.read("out.ico");
    ASSERT_EQ(icon.size(), 766u);
    EXPECT_EQ(iconIndexAt(icon, 2, 2), 12);
    EXPECT_FALSE(std::filesystem::exists(at("-")));
    EXPECT_EQ(convert({"-", "--out-dir", at("d")}).exitCode, 2) << "standard input has no name to give an icon";
}

TEST_F(ConvertCommand, WorkersAreOneAUsableCore) {
    std::vector<std::string> args;
    for (int i = 0; i < 6; ++i)
        args.push_back(savePicture(folder, "p" + std::to_string(i) + ".png", gradient(8, 8)));
    args.insert(args.end(), {"-v", "--out-dir", at("out")});
    struct Case {
        // taskset limits the cores the converter may run on. Without -j the number of workers
        // follows that limit and not the machine's count of cores; with -j 3 the given number wins
        // even on one core. The first case needs cores 0 and 1 to exist.
        std::string prefix;
        std::vector<std::string> options;
        const char* said;
    } cases[] = {
        {"taskset -c 0-1 ", {}, "6 pictures, 2 at a time"},
        {"taskset -c 0 ", {}, "6 pictures, 1 at a time"},
        {"taskset -c 0 ", {"-j", "3"}, "6 pictures, 3 at a time"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> all = c.options;
        all.insert(all.end(), args.begin(), args.end());
        Outcome run = convert(all, "", c.prefix);
        EXPECT_EQ(run.exitCode, 0) << c.said << run.errors;
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    }
}

// The converter started on its own, its standard error in a file, for what a test does to it
// while it runs.
struct Running {
    // -1 while there is no process to wait for; the destructor goes by it.
    pid_t pid = -1;
    // The path of the file and not the text itself, unlike Outcome's member of the same name.
    std::string errors;

    Running(const std::vector<std::string>& args, const std::string& errorFile) : errors(errorFile) {
        std::vector<std::string> all = {GLYPHWELL_CONVERT};
        all.insert(all.end(), args.begin(), args.end());
        // argv points into the strings of `all`, so it is filled only once `all` is complete:
        // adding a string later could move the others and leave the pointers dangling. The null
        // pointer at the end marks where the arguments stop.
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 is opened in the child, not in the test. O_TRUNC empties the file, so a
        // second run with the same name does not begin with the messages of the first.
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Its worker processes now.
    std::set<pid_t> workers() const {
        std::set<pid_t> found;
        // Linux lists a folder for each process here. One that ends between being listed and being
        // read, or an entry that is no process, gives no line and is passed over.
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string text;
            if (!std::getline(stat, text))
                continue;
            // The program's name stands in parentheses and may itself hold spaces or a closing
            // parenthesis, so the fields are counted from the last one: in "42 (a) b) S 7" they
            // are S, the state, and 7, the parent.
            std::size_t close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            char state;
            int parent;
            // A zombie has ended already and only waits to be collected, so it does not count as a
            // worker.
            if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid && state != 'Z')
                found.insert(pid_t(std::stol(entry.path().filename())));
        }
        return found;
    }
    // Waits until `ready` holds, for up to a minute.
    template <class Condition>
    static bool waitFor(Condition ready) {
        // Checks again and again without sleeping, since the moment a test waits for may be short.
        // The steady clock keeps the limit right if the system's time is changed.
        auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!ready())
            if (std::chrono::steady_clock::now() > until)
                return false;
            else
                std::this_thread::yield();
        return true;
    }
    // Waits for the converter to end and collects it; -1 if a signal ended it. To be called once:
    // afterwards pid is -1, and waitpid would take that to mean any child of the test.
    int exitCode() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Stops the destructor from signalling this number, which the system may have given to
        // another process by then.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs also when a failed ASSERT leaves the test early, so that no converter keeps writing
    // into a folder about to be removed.
    ~Running() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

TEST_F(ConvertCommand, AWorkerThatDiesOrHangsCostsOnlyItsPicture) {
    // The batch has to be still running when both workers have been found and one has been
    // signalled; 120 pictures of 400 x 400 pixels give it that time.
    const int count = 120;
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
        QImage picture(400, 400, QImage::Format_RGB32);
        picture.fill(rgbOfColor(kDisplayPalette[std::size_t(i % 16)]));
        inputs.push_back(savePicture(folder, "p" + std::to_string(i) + ".png", picture));
    }
    struct Case {
        const char* name;
        // SIGKILL ends the worker at once. SIGSTOP leaves it in place but halted, so that just the
        // time limit of 1 second can get the batch going again.
        int signal;
        const char* said;
    } cases[] = {{"killed", SIGKILL, ": the conversion ended abnormally (Killed)\n"},
                 {"hung", SIGSTOP, ": took longer than 1 seconds; stopped\n"}};
    for (const Case& c : cases) {
        std::string out = at(std::string("out-") + c.name);
        std::vector<std::string> args = {"-j", "2", "--time-limit", "1", "--out-dir", out};
        args.insert(args.end(), inputs.begin(), inputs.end());
        Running run(args, at("errors.txt"));
        std::set<pid_t> workers;
        // The set is assigned inside the condition, so the processes signalled below are the same
        // ones that ended the wait, not the result of a later look.
        ASSERT_TRUE(Running::waitFor([&] { return (workers = run.workers()).size() == 2; })) << c.name;
        ::kill(*workers.begin(), c.signal);
        // Comes before the file of messages is read, as it is complete only when the converter has
        // ended.
        int code = run.exitCode();
        Bytes said = folder.read("errors.txt");
        std::string errors(said.begin(), said.end());
        // Between two pictures the worker held none: then every picture is converted.
        int failed = 0;
        for (int i = 0; i < count; ++i) {
            bool written = std::filesystem::exists(out + "/p" + std::to_string(i) + ".ico");
            // The slash in front and .png behind keep p1 from matching p11 or p111.
            bool named = errors.find("/p" + std::to_string(i) + ".png" + c.said) != std::string::npos;
            // Exactly one of the two must hold: a picture has its icon or is named as failed.
            // Neither would be a picture lost without a word, and both would be a false report.
            EXPECT_NE(written, named) << c.name << " " << i << ": " << errors;
            failed += named;
        }
        EXPECT_LE(failed, 1) << c.name << ": " << errors;
        EXPECT_EQ(code, failed ? 1 : 0) << c.name << ": " << errors;
    }
}

TEST_F(ConvertCommand, WorkersEndWithTheirParent) {
    std::vector<std::string> args = {"-j", "2", "--out-dir", at("out")};
    QImage picture(800, 800, QImage::Format_RGB32);
    picture.fill(qRgb(1, 2, 3));
    std::string in = savePicture(folder, "p.png", picture);
    // 400 names for one picture: each makes its own icon and so work enough for the workers, but
    // the picture is written only once.
    for (int i = 0; i < 400; ++i) {
        std::filesystem::create_symlink(in, at("p" + std::to_string(i) + ".png"));
        args.push_back(at("p" + std::to_string(i) + ".png"));
    }
    Running run(args, at("errors.txt"));
    std::set<pid_t> workers;
    ASSERT_TRUE(Running::waitFor([&] { return (workers = run.workers()).size() == 2; }));
    ::kill(run.pid, SIGKILL);
    // Collects the killed converter, so that the wait below starts when it has really gone. Its
    // exit code says nothing here.
    run.exitCode();
    EXPECT_TRUE(Running::waitFor([&] {
        // A worker counts as gone when its stat file can no longer be read or shows it as a
        // zombie. The second case matters because orphans are collected by another process, which
        // may take its time, and not by this test.
        return std::none_of(workers.begin(), workers.end(), [](pid_t w) {
            std::ifstream stat("/proc/" + std::to_string(w) + "/stat");
            std::string text;
            return std::getline(stat, text) && text.find(") Z") == std::string::npos;
        });
    })) << "no worker outlives the converter";
}

// A folder that takes no file at all (full, or mounted read-only) is named once and stops the
// batch, which ends with the count of pictures not converted.
TEST_F(ConvertCommand, AFolderThatRefusesEveryFileIsNamedOnceAndStopsTheBatch) {
    struct Case {
        const char* name;
        const char* mount; // after the tmpfs of 12 KiB is mounted, if not empty
        const char* reason;
    } cases[] = {
        {"full", "", "(No space left on device)"},
        {"read-only", "mount -o remount,ro ", "(Read-only file system)"},
    };
    std::vector<std::string> pictures;
    for (int i = 0; i < 40; ++i)
        pictures.push_back(savePicture(folder, "p" + std::to_string(i) + ".png", gradient(16, 16)));
    for (const Case& c : cases) {
        const std::string out = at(c.name);
        std::filesystem::create_directory(out);
        // Mounting takes rights that an ordinary user lacks. Then the test is skipped and not
        // failed, and mount's own message is dropped.
        if (std::system(("mount -t tmpfs -o size=12k tmpfs " + shellQuoted(out) + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no tmpfs may be mounted here";
        // Unmounts at the end of each turn of the loop and also when an ASSERT leaves the test, in
        // either case before the fixture removes its folder. `at` holds the path already quoted
        // for the shell.
        struct Unmount {
            std::string at;
            ~Unmount() { (void)!std::system(("umount " + at).c_str()); }
        } unmount{shellQuoted(out)};
        if (*c.mount) {
            ASSERT_EQ(std::system((c.mount + shellQuoted(out)).c_str()), 0) << c.name;
        }
        std::vector<std::string> args = {"-j", "2", "--out-dir", out};
        args.insert(args.end(), pictures.begin(), pictures.end());
        Outcome run = convert(args);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // One line names the folder and one gives the count; a line for each of the 40 pictures
        // would fail here.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 2) << c.name << ": " << run.errors;
        EXPECT_NE(run.errors.find(out + ": cannot write"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        // How many icons fit in the full folder is not fixed, so they are counted and the expected
        // number worked out from that: with 2 written it is 38 of 40. The read-only folder gives
        // 40 of 40.
        std::size_t written = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            EXPECT_EQ(std::filesystem::file_size(entry.path()), 766u) << "whole icons only: " << entry.path();
            ++written;
        }
        EXPECT_NE(run.errors.find(std::to_string(40 - written) + " of 40 pictures not converted"), std::string::npos)
            << c.name << ": " << run.errors;
    }
}

// One icon of a batch that may not be replaced (read-only: the program refuses to replace a file
// without its owner's write bit, whoever runs it, root included) is that icon's failure alone:
// named, every other icon rewritten, exit 1 with the count at the end.
TEST_F(ConvertCommand, OneReadOnlyIconFailsAloneInALargeBatch) {
    constexpr int kPictures = 2000;
    std::filesystem::create_directory(at("in"));
    std::vector<std::string> args = {"--out-dir", "out"};
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(rgbOfColor(kDisplayPalette[0]));
    // Counting from 10000 keeps all names the same length. Quoted and with a space each takes 13
    // characters, 26000 for all; the shell gets its command as one argument, which Linux limits to
    // 128 KiB.
    for (int i = 0; i < kPictures; ++i) // short names: the command line holds them all
        args.push_back(std::filesystem::path(savePicture(folder, "in/s" + std::to_string(10000 + i) + ".png", picture)).filename());
    // Bare names and a relative output folder work only from inside this folder, so every run is
    // started there.
    const std::string inFolder = "cd " + shellQuoted(at("in")) + "; ";
    ASSERT_EQ(convert(args, inFolder).exitCode, 0);
    const std::string locked = at("in/out/s10001.ico");
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const Bytes before = folder.read("in/out/s10001.ico");
    // The first run left black icons, index 0; the pictures now change to index 9. The index in an
    // icon so tells whether the second run replaced it.
    picture.fill(rgbOfColor(kDisplayPalette[9]));
    for (int i = 0; i < kPictures; ++i)
        picture.save(QString::fromStdString(at("in/s" + std::to_string(10000 + i) + ".png")));

    Outcome run = convert(args, inFolder);
    EXPECT_EQ(run.exitCode, 1);
    // The whole text is compared, so the locked icon must be the only one named and the count must
    // follow it.
    EXPECT_EQ(run.errors, "glyphwell: s10001.png: cannot write out/s10001.ico (Permission denied); any file there is left "
                          "as it was\nglyphwell: 1 of 2000 pictures not converted\n");
    EXPECT_EQ(folder.read("in/out/s10001.ico"), before);
    int rewritten = 0;
    for (int i = 0; i < kPictures; ++i)
        rewritten += iconIndexAt(folder.read("in/out/s" + std::to_string(10000 + i) + ".ico"), 1, 1) == 9;
    EXPECT_EQ(rewritten, kPictures - 1);
}

// An icon library is each of its groups, LIBRARY:GROUP one; a group's VGA image in the 16
// colours comes out as it was, pixel for pixel.
TEST_F(ConvertCommand, ALibraryIsEachOfItsIconGroups) {
    const std::vector<std::string> groups = {"200", "7", "DEEP", "FLOPPY", "HOUSE", "PNG", "SMILEY", "TRUE"};
    std::string notRead; // the PE library, where this machine cannot build it
    for (const std::string library : {"icons.icl", "icons64.dll"}) {
        SCOPED_TRACE(library);
        const std::string path = std::string(GLYPHWELL_LIBRARIES) + "/" + library;
        if (!std::filesystem::exists(path)) {
            // A library that is absent because a tool is not installed is remembered and passed
            // over. If the tools are there, the build should have made it, and the test fails.
            const std::string missing = toolMissingFor(library);
            ASSERT_FALSE(missing.empty()) << path << " was not built, with the tools that make it installed";
            notRead = library + ": " + missing;
            continue;
        }
        const std::string stem = std::filesystem::path(library).stem().string();
        Outcome run = convert({path, "--out-dir", at(stem)});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(at(stem)))
            written.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, and the endings added to the names can change
        // how they sort, so both lists are sorted after they are complete.
        std::sort(written.begin(), written.end());
        std::vector<std::string> expected;
        for (const std::string& g : groups)
            expected.push_back(stem + "-" + g + ".ico");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected);
        for (const char* group : {"HOUSE", "FLOPPY", "200"}) {
            const FixtureImage& image = sampleImage(GLYPHWELL_SAMPLES, group);
            EXPECT_EQ(pixelsOf(imageOfIcon(folder.read(stem + "/" + stem + "-" + group + ".ico"))), pixelsOf(image)) << group;
        }
    }
    const std::string ne = std::string(GLYPHWELL_LIBRARIES) + "/icons.icl";
    // The group is stored as HOUSE: a name on the command line matches whatever its case.
    Outcome one = convert({ne + ":house", "-o", at("house.ico")});
    EXPECT_EQ(one.exitCode, 0) << one.errors;
    EXPECT_EQ(pixelsOf(imageOfIcon(folder.read("house.ico"))), pixelsOf(sampleImage(GLYPHWELL_SAMPLES, "HOUSE")));
    Outcome none = convert({ne + ":NOSUCH", "-o", at("none.ico")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.errors.find("no icon group NOSUCH"), std::string::npos) << none.errors;
    EXPECT_FALSE(std::filesystem::exists(at("none.ico")));
    EXPECT_EQ(convert({ne, "-o", at("all.ico")}).exitCode, 2) << "-o names one icon of eight groups";
    // Left to the end, so that the checks on the first library have all run before the test is
    // reported as skipped.
    if (!notRead.empty())
        GTEST_SKIP() << "the NE library converted, not " << notRead;
}

} // namespace

// A folder is its pictures with -r, their icons in its layout under the output folder; without
// -r it is named and skipped. A list of names comes from a file or standard input, one a line or
// (with -0) each ended by a NUL, so that a name may hold a newline.
TEST_F(ConvertCommand, FoldersAndListsOfNames) {
    std::filesystem::create_directories(at("pics/sub/deeper"));
    // The upper-case ending in sub/b.PNG shows that pictures in a folder are found whatever the
    // case of their ending. The format is given to save() on its own, so the name does not affect
    // the file's contents.
    for (const char* name : {"pics/a.png", "pics/sub/b.PNG", "pics/sub/deeper/c.png", "plain.png", "new\nline.png"})
        savePicture(folder, name, gradient(40, 40));
    // A file that does not look like a picture is passed over in a folder: the exit code stays 0,
    // where the same file named on the command line would have to be tried.
    folder.write("pics/notes.txt", {'h', 'i'});
    Outcome run = convert({"-r", at("pics"), "--out-dir", at("out")});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    for (const char* icon : {"out/pics/a.ico", "out/pics/sub/b.ico", "out/pics/sub/deeper/c.ico"})
        EXPECT_EQ(folder.read(icon).size(), 766u) << icon;
    EXPECT_FALSE(std::filesystem::exists(at("out/pics/notes.ico"))) << "not a picture's name";

    // The skipped folder counts as a failure, so the code is 1, but the picture named after it is
    // still converted.
    run = convert({at("pics"), at("plain.png"), "--out-dir", at("flat")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(at("pics") + ": a folder (-r converts the pictures in it); skipped\n"), std::string::npos) << run.errors;
    EXPECT_EQ(folder.read("flat/plain.ico").size(), 766u);

    // The NULs are added as single characters; inside a string literal they would end the text
    // early.
    const std::string names = at("new\nline.png") + '\0' + at("plain.png") + '\0';
    folder.write("list", Bytes(names.begin(), names.end()));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string before;
    } cases[] = {
        {"a file", {"--files-from", at("list"), "-0"}, ""},
        {"standard input", {"-0", "--files-from", "-"}, "cat " + shellQuoted(at("list")) + " | "},
    };
    for (const Case& c : cases) {
        // Removes the icons of the case before, so that those checked below come from this run.
        std::filesystem::remove_all(at("listed"));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out-dir", at("listed")});
        run = convert(args, c.before);
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.errors;
        EXPECT_EQ(folder.read("listed/new\nline.ico").size(), 766u) << c.name;
        EXPECT_EQ(folder.read("listed/plain.ico").size(), 766u) << c.name;
    }
    run = convert({"--files-from", at("list"), "--out-dir", at("lines")});
    EXPECT_EQ(run.exitCode, 1) << "without -0 the NULs are part of the names";
}

// The progress line is a terminal's (here a pty of script's), for a batch that takes over a
// second: pictures done, a second, time left; nothing with -q or for a short batch.
TEST_F(ConvertCommand, AProgressLineOnlyForALongBatchOnATerminal) {
    writeHalvesPng(at("big0.png"), 8192, 8192, false);
    std::vector<std::string> inputs = {at("big0.png")};
    for (int k = 1; k < 4; ++k) {
        // Hard links give four names to one large picture, so that it is written once but decoded
        // four times.
        std::filesystem::create_hard_link(at("big0.png"), at("big" + std::to_string(k) + ".png"));
        inputs.push_back(at("big" + std::to_string(k) + ".png"));
    }
    savePicture(folder, "s1.png", gradient(20, 20));
    savePicture(folder, "s2.png", gradient(20, 20));
    // convert() cannot be used here, as it sends standard error into a pipe. `script` runs the
    // command on a terminal of its own, passes on its exit code and copies what it shows to
    // standard output, which runShell() reads. The arguments are quoted for the inner shell, then
    // the whole command again for the outer one.
    auto onTerminal = [&](std::vector<std::string> args) {
        std::string command = shellQuoted(GLYPHWELL_CONVERT);
        for (const std::string& a : args)
            command += " " + shellQuoted(a);
        return runShell("script -qec " + shellQuoted(command) + " /dev/null </dev/null");
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool shown;
    } cases[] = {
        {"four large pictures one at a time", {"-j", "1"}, true},
        {"the same with -q", {"-j", "1", "-q"}, false},
        {"two small pictures", {}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The case's name decides which pictures it gets: those with -q in the name take the large
        // ones. Renaming a case can therefore change what it tests.
        if (c.shown || std::string(c.name).find("-q") != std::string::npos)
            args.insert(args.end(), inputs.begin(), inputs.end());
        else
            args.insert(args.end(), {at("s1.png"), at("s2.png")});
        std::filesystem::remove_all(at("out"));
        args.insert(args.end(), {"--out-dir", at("out")});
        Outcome run = onTerminal(args);
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.errors;
        // Looks for the line in its last state, with all four done and no time left; the check
        // after it makes sure that the quiet cases show no such line at any stage.
        EXPECT_EQ(run.errors.find("4/4 done, ") != std::string::npos && run.errors.find(" a second, 0:00 left") != std::string::npos,
                  c.shown) << c.name << ": " << run.errors;
        EXPECT_EQ(run.errors.find(" done, ") != std::string::npos, c.shown) << c.name << ": " << run.errors;
    }
}

// Libraries as compilers lay out larger ones: every group wrestool lists becomes an icon.
TEST_F(ConvertCommand, EveryGroupOfEveryLayoutBecomesAnIcon) {
    if (std::system("command -v wrestool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "icoutils' wrestool is not installed";
    std::filesystem::create_directory(at("libraries"));
    // What the converter makes of each image the generator draws, given as an icon file of its own.
    std::vector<Bytes> drawn;
    for (std::size_t k = 0; k < 5; ++k) {
        const std::string own = at("libraries") + "/drawn" + std::to_string(k) + ".ico";
        // The temporary stream closes its file at the end of the statement, so the icon is
        // complete on disk when the converter opens it.
        std::ofstream(own, std::ios::binary).write(reinterpret_cast<const char*>(classicFileOf(layoutImage(k)).data()),
                                                   std::streamsize(classicFileOf(layoutImage(k)).size()));
        ASSERT_EQ(convert({own, "-o", at("drawn.ico")}).exitCode, 0);
        drawn.push_back(folder.read("drawn.ico"));
    }
    for (const std::string& library : makeLayoutLibraries(at("libraries"))) {
        SCOPED_TRACE(library);
        const std::string path = at("libraries") + "/" + library, stem = std::filesystem::path(library).stem().string();
        const std::vector<std::string> groups = wrestoolGroups(path);
        Outcome run = convert({path, "--out-dir", at(stem)});
        EXPECT_EQ(run.exitCode, 0) << run.errors.substr(0, 400);
        std::vector<std::string> written, expected;
        for (const auto& entry : std::filesystem::directory_iterator(at(stem)))
            written.push_back(entry.path().filename().string());
        // wrestool's listing serves as an independent count of the groups. The last four
        // characters of each name it gives are cut off before the icon's own ending is added.
        for (const std::string& g : groups)
            expected.push_back(stem + "-" + g.substr(0, g.size() - 4) + ".ico");
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected);
        // Compared byte by byte with what the converter made of the same images as plain icon
        // files. It shows that each icon is one of the five, not that it belongs to its group.
        for (const std::string& name : written) {
            const Bytes icon = folder.read(stem + "/" + name);
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), icon), drawn.end()) << name << " is none of the drawn images";
        }
    }
}
