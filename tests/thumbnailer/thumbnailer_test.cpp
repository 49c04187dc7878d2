// glyphwell-thumbnailer as a file manager runs it: an input, an output and a size; what the PNG
// it writes shows, and what a hostile file costs it.
#include "thumbnail_fixtures.h"

#include "color_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const std::string kLibraries = GLYPHWELL_LIBRARIES, kSamples = GLYPHWELL_SAMPLES;

struct Spawned {
    int status = -1;
    long peakKiB = 0;
    double seconds = 0;
};

Spawned thumbnail(const std::string& in, const std::string& out, int size) {
    std::string sizeText = std::to_string(size);
    const char* argv[] = {GLYPHWELL_THUMBNAILER, in.c_str(), out.c_str(), sizeText.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Spawned run;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKiB = usage.ru_maxrss;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// What the thumbnail of `input` at `size` shows, checked against `want`.
void expectThumbnail(const std::string& input, int size, const thumbnail::Picture& want) {
    TempFolder out;
    const std::string png = out.host + "/thumbnail.png";
    ASSERT_EQ(thumbnail(input, png, size).status, 0) << input;
    EXPECT_EQ(firstDifference(readPngFile(png).picture, want), "") << input << " at " << size;
}

FixtureImage imageOf(const Bytes& iconFile) { return imageOfIcon(iconFile); }

std::vector<bool> border(int height) {
    std::vector<bool> masked(32 * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 32; ++x)
            masked[std::size_t(y) * 32 + std::size_t(x)] = x == 0 || y == 0 || x == 31 || y == height - 1;
    return masked;
}

struct SavedCase {
    const char* name;
    int colours, height, size, k;
};

// Icons the browser saved: light grey and dark grey in the colour table's places, whatever the
// template's palette says; an 8-colour file in the browser's bright colours; the mask transparent.
TEST(Thumbnailer, IconsSavedByTheBrowserShowAsTheBrowserShowsThem) {
    const SavedCase cases[] = {
        {"16 colours 32 x 32 at 128", 16, 32, 128, 4},
        {"16 colours 32 x 32 at 100", 16, 32, 100, 3},
        {"8 colours 32 x 32 at 256", 8, 32, 256, 8},
        {"2 colours 32 x 32 at 128", 2, 32, 128, 4},
        {"2 colours 32 x 16 at 128", 2, 16, 128, 4},
        {"16 colours 32 x 32 at 16", 16, 32, 16, 0},
    };
    TempFolder folder;
    for (const SavedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> pixels = c.colours == 2 ? iconPattern(32, c.height, 0, 3) : iconPattern(32, c.height, 5, 1);
        if (c.colours == 2)
            for (int& v : pixels)
                v &= 1;
        const Bytes file = savedIcon(c.colours, c.height, pixels, border(c.height));
        const std::string path = folder.write(std::string(c.name) + ".ico", file);
        if (c.k) {
            expectThumbnail(path, c.size, expectedPicture(imageOf(file), c.k));
            continue;
        }
        // Smaller than the icon: each pixel the mean of the two by two it stands for.
        TempFolder out;
        ASSERT_EQ(thumbnail(path, out.host + "/t.png", c.size).status, 0);
        thumbnail::Picture got = readPngFile(out.host + "/t.png").picture;
        ASSERT_EQ(got.width, 16);
        ASSERT_EQ(got.height, 16);
        thumbnail::Picture full = expectedPicture(imageOf(file), 1);
        // (1, 1) covers (2..3, 2..3), all opaque.
        for (int ch = 0; ch < 3; ++ch) {
            int sum = 0;
            for (int y = 2; y < 4; ++y)
                for (int x = 2; x < 4; ++x)
                    sum += full.rgba[4 * (std::size_t(y) * 32 + std::size_t(x)) + std::size_t(ch)];
            EXPECT_NEAR(got.rgba[4 * (16 + 1) + std::size_t(ch)], sum / 4.0, 1.0) << "channel " << ch;
        }
    }
}

TEST(Thumbnailer, TheSaveTemplatesGreysAreTheColourTablesAndAnyOtherPaletteIsTheFilesOwn) {
    FillColorTable();
    TempFolder folder;
    Bytes saved = savedIcon(16, 32, solid(32, 32, 7));
    // The same bits with a palette of the file's own: index 7 is what that palette says.
    Bytes own = saved;
    own[22 + 40 + 4 * 7] = 0x30, own[22 + 40 + 4 * 7 + 1] = 0x60, own[22 + 40 + 4 * 7 + 2] = 0x90;
    struct {
        const char* name;
        const Bytes& file;
        std::uint32_t rgb;
    } cases[] = {{"template palette: light grey", saved, 0xC0C0C0}, {"own palette", own, 0x906030}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder out;
        ASSERT_EQ(thumbnail(folder.write("i.ico", c.file), out.host + "/t.png", 32).status, 0);
        thumbnail::Picture got = readPngFile(out.host + "/t.png").picture;
        ASSERT_FALSE(got.empty());
        EXPECT_EQ((got.rgba[0] << 16) | (got.rgba[1] << 8) | got.rgba[2], c.rgb);
    }
}

// A file of several images shows the one nearest the size asked, enlarged by whole pixels.
TEST(Thumbnailer, AnIconOfSeveralImagesShowsTheOneNearestTheSize) {
    const std::vector<SampleGroup> samples = sampleLibraryGroups(kSamples);
    const FixtureGroup& floppy = samples.at(1).group; // 16 x 16 in 16 colours, 48 x 48 in 256, 32 x 32
    const FixtureGroup& png = samples.at(6).group;    // one PNG of 256 x 256, the house
    TempFolder folder;
    const std::string floppyPath = folder.write("floppy.ico", makeIconFile(floppy.images));
    const std::string pngPath = folder.write("png.ico", makeIconFile(png.images));
    struct {
        const std::string& path;
        const FixtureImage& image;
        int size, k;
    } cases[] = {
        {floppyPath, floppy.images[0], 16, 1}, {floppyPath, floppy.images[0], 20, 1}, {floppyPath, floppy.images[2], 32, 1},
        {floppyPath, floppy.images[1], 64, 1}, {floppyPath, floppy.images[1], 128, 2}, {floppyPath, floppy.images[1], 256, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        expectThumbnail(c.path, c.size, expectedPicture(c.image, c.k));
    }
    // The PNG image is the house enlarged to 256 x 256, as the fixture made it.
    const std::vector<std::uint32_t> house = resampled(pixelsOf(sampleImage(kSamples, "HOUSE")), 32, 32, 256, 256);
    expectThumbnail(pngPath, 256, opaquePicture(house, 256, 256));
}

// A library shows its first group (in the order of its resource directory), that group's VGA
// image, else its image nearest 32 x 32.
TEST(Thumbnailer, ALibraryShowsItsFirstGroupPickedAsTheBrowserPicks) {
    for (const char* name : {"icons.icl", "icons.exe", "icons32.dll", "icons64.dll"}) {
        SCOPED_TRACE(name);
        const std::string path = kLibraries + "/" + name;
        if (!std::filesystem::exists(path) && !toolMissingFor(name).empty())
            GTEST_SKIP() << toolMissingFor(name);
        const FixtureImage& image = shownImage(firstGroupOf(path, kSamples));
        const int side = std::max(image.width ? image.width : 256, image.height ? image.height : 256);
        expectThumbnail(path, 128, expectedPicture(image, 128 / side));
    }
}

// What is no icon gives no thumbnail and leaves no file: the factory then tries another way.
TEST(Thumbnailer, WhatHoldsNoIconWritesNothing) {
    TempFolder folder;
    const Bytes saved = savedIcon(16, 32, solid(32, 32, 1));
    struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"text.ico", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"empty.ico", Bytes{}},
        {"header only.ico", Bytes(saved.begin(), saved.begin() + 30)},
        {"stub.exe", Bytes{'M', 'Z', 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = folder.host + "/out.png";
        EXPECT_EQ(thumbnail(folder.write(c.name, c.bytes), out, 128).status, 1);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    if (std::filesystem::exists(kLibraries + "/plain64.dll")) {
        EXPECT_EQ(thumbnail(kLibraries + "/plain64.dll", folder.host + "/out.png", 128).status, 1) << "no icons";
    }
    EXPECT_EQ(thumbnail(folder.host, folder.host + "/out.png", 128).status, 1) << "a folder";
}

// Hostile files cost a bounded time and a few MiB: an icon directory of 65535 entries claiming
// a MiB each, a library of 512 MiB (sparse) whose tables point everywhere.
TEST(Thumbnailer, AHostileFileCostsABoundedTimeAndAFewMiB) {
    TempFolder folder;
    Bytes entries(6 + 16 * 65535, 0);
    putWord(entries, 2, 1);
    putWord(entries, 4, 65535);
    for (std::size_t i = 0; i < 65535; ++i) {
        entries[6 + 16 * i] = BYTE(i);
        putDword(entries, 6 + 16 * i + 8, 1u << 20);
        putDword(entries, 6 + 16 * i + 12, DWORD(16 * i));
    }
    const std::string manyEntries = folder.write("many.ico", entries);
    // A PE header whose every count and offset is as large as its field holds.
    Bytes pe(4096, 0xFF);
    pe[0] = 'M', pe[1] = 'Z';
    putDword(pe, 0x3C, 0x40);
    pe[0x40] = 'P', pe[0x41] = 'E', pe[0x42] = 0, pe[0x43] = 0;
    putWord(pe, 0x40 + 6, 96);
    putWord(pe, 0x40 + 20, 0xF0);
    putWord(pe, 0x40 + 24, 0x20B);
    const std::string huge = folder.write("huge.dll", pe);
    std::filesystem::resize_file(huge, std::uintmax_t(512) << 20);
    Spawned baseline = thumbnail(kSamples + "/house.ico", folder.host + "/baseline.png", 128);
    ASSERT_EQ(baseline.status, 0);
    for (const std::string& path : {manyEntries, huge}) {
        SCOPED_TRACE(path);
        Spawned run = thumbnail(path, folder.host + "/out.png", 256);
        EXPECT_LE(run.status, 1);
        EXPECT_LT(run.seconds, 2.0);
        EXPECT_LT(run.peakKiB, baseline.peakKiB + 4 * 1024) << "baseline " << baseline.peakKiB << " KiB";
    }
}

} // namespace
