// glyphwell --convert run as a user runs it: the files it writes, what it says and its exit code.
#include "convert_fixture.h"

#include "icon_format.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

namespace {

struct Outcome {
    int exitCode;
    std::string errors; // standard error
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Outcome convert(const std::vector<std::string>& args) {
    std::string command = quoted(GLYPHWELL_CONVERT);
    for (const std::string& a : args)
        command += " " + quoted(a);
    command += " 2>&1 >/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    Outcome run{-1, {}};
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), out)) > 0;)
        run.errors.append(buffer.data(), n);
    int status = ::pclose(out);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), 255 - x * 255 / (w - 1)));
    return image;
}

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
    return RGB(BYTE((r + 2) / 4), BYTE((g + 2) / 4), BYTE((b + 2) / 4));
}

TEST_F(ConvertCommand, AGradientTakesTheNearestColourOfEachAveragedPixel) {
    QImage picture = gradient(64, 64);
    ASSERT_EQ(convert({savePicture(folder, "g.png", picture), "-o", at("g.ico")}).exitCode, 0);
    Bytes icon = folder.read("g.ico");
    ASSERT_EQ(icon.size(), 766u);
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            wrong += iconIndexAt(icon, x, y) != nearestDisplayIndex(blockMean(picture, x, y));
    EXPECT_EQ(wrong, 0);
}

// The squared distance between the average colour of each 4 x 4 block of the icon and of the
// picture (scaled as the icon is), largest over all blocks.
int worstBlockDistance(const Bytes& icon, const QImage& picture) {
    int worst = 0;
    for (int by = 0; by < 32; by += 4)
        for (int bx = 0; bx < 32; bx += 4) {
            std::array<int, 3> shown{}, source{};
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x)
                    for (int k = 0; k < 3; ++k) {
                        shown[k] += int((kDisplayPalette[std::size_t(iconIndexAt(icon, x, y))] >> (8 * k)) & 0xFF);
                        source[k] += int((blockMean(picture, x, y) >> (8 * k)) & 0xFF);
                    }
            int d = 0;
            for (int k = 0; k < 3; ++k)
                d += (shown[k] - source[k]) / 16 * ((shown[k] - source[k]) / 16);
            worst = std::max(worst, d);
        }
    return worst;
}

TEST_F(ConvertCommand, DitherKeepsTheAverageColourOfEveryBlock) {
    QImage picture = gradient(64, 64);
    std::string in = savePicture(folder, "g.png", picture);
    ASSERT_EQ(convert({in, "--dither", "-o", at("dithered.ico")}).exitCode, 0);
    ASSERT_EQ(convert({in, "-o", at("nearest.ico")}).exitCode, 0);
    int dithered = worstBlockDistance(folder.read("dithered.ico"), picture);
    int nearest = worstBlockDistance(folder.read("nearest.ico"), picture);
    // Sixteen colours spread far apart: within 50 (an eighth of the colour cube's diagonal).
    EXPECT_LE(dithered, 50 * 50) << "the source's average in every block";
    EXPECT_GT(nearest, 2 * dithered) << "the nearest colour alone is further off";
}

TEST_F(ConvertCommand, MaskMakesATransparentBorderTransparent) {
    QImage picture(32, 32, QImage::Format_ARGB32);
    auto border = [](int x, int y) { return x < 3 || y < 5 || x >= 30 || y >= 28; };
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            picture.setPixel(x, y, border(x, y) ? qRgba(255, 255, 0, x % 2 ? 0 : 100) : qRgba(0, 0, 255, 255));
    picture.setPixel(16, 16, qRgba(0, 0, 255, 140)); // over half opaque: kept
    std::string in = savePicture(folder, "t.png", picture);
    struct Case {
        const char* name;
        std::vector<std::string> options;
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
        if (c.header == 126) {
            EXPECT_EQ(iconIndexAt(icon, 0, 0), 0) << "black under a transparent pixel";
            EXPECT_EQ(iconIndexAt(icon, 10, 10), 12) << "blue";
        }
    }
    ASSERT_EQ(convert({in, "-o", at("plain.ico")}).exitCode, 0);
    Bytes plain = folder.read("plain.ico");
    EXPECT_TRUE(std::all_of(plain.begin() + 126 + 512, plain.end(), [](BYTE b) { return b == 0; }))
        << "without --mask the mask is zero";
    EXPECT_EQ(iconIndexAt(plain, 1, 0), 15) << "a transparent pixel shows white";
}

TEST_F(ConvertCommand, EachKindIsTheWritersFile) {
    std::string in = savePicture(folder, "g.png", gradient(40, 40));
    struct Case {
        std::vector<std::string> options;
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
    folder.write("b.png", Bytes(png.begin(), png.begin() + long(png.size() / 2))); // cut short
    Outcome run = convert({good1, at("b.png"), good2, at("missing.png"), "--out-dir", at("out")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(at("b.png") + ": "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(at("missing.png") + ": No such file"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("a.png"), std::string::npos) << run.errors;
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::file_size(at("out/a.ico")), 766u);
    EXPECT_EQ(fs::file_size(at("out/c.ico")), 766u);
    EXPECT_FALSE(fs::exists(at("out/b.ico")));
    EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 2) << "no temp file left";
}

TEST_F(ConvertCommand, AnOutputOverAnInputIsRefused) {
    std::string in = savePicture(folder, "p.png", gradient(20, 20));
    Bytes before = folder.read("p.png");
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
    std::string other = savePicture(folder, "sub/p.png", gradient(10, 10));
    Outcome run = convert({in, other, "--out-dir", at("icons")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(other + ": its icon"), std::string::npos) << run.errors;
}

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
    EXPECT_FALSE(std::filesystem::exists(at("x.ico")));
    EXPECT_FALSE(std::filesystem::exists(at("d")));
    EXPECT_EQ(convert({"--help"}).exitCode, 0);
}

TEST_F(ConvertCommand, ManyPicturesInParallelEachBecomeTheirIcon) {
    std::vector<std::string> args;
    for (int i = 0; i < 60; ++i) {
        QImage picture(8, 8, QImage::Format_RGB32);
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
    ASSERT_EQ(convert({in, "--fit", "-o", at("f.ico")}).exitCode, 0);
    Bytes fitted = folder.read("f.ico");
    EXPECT_EQ(iconIndexAt(fitted, 3, 2), 15) << "white above the fitted drawing";
    EXPECT_EQ(iconIndexAt(fitted, 3, 16), 9);
    EXPECT_EQ(iconIndexAt(fitted, 28, 29), 15) << "white below";
}

} // namespace
