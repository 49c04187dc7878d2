// Drag and drop between the real program and other programs (XDND on Xvfb, the pointer moved by
// xdotool): a file dropped shows as a click on it shows it, a folder is listed, a picture is
// pasted as Paste pastes it; the preview drags the shown icon out to another program.
#include "xvfb_session.h"

#include "color_table.h"
#include "icon_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class DropOnX : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available({"xdotool", "import", "xclip"}))
            GTEST_SKIP() << "Xvfb, xdotool, xclip or ImageMagick's import is missing";
        ASSERT_TRUE(x.running());
        FillColorTable();
        patternShown = shownIcon(iconPattern(), 32, 32, false);
        started.write("a.ico", makeIcon(16, 32, 32, iconPattern()));
        fs::create_directory(elsewhere.host + "/deeper");
        elsewhere.write("m.icn", makeIcon(2, 32, 16, std::vector<int>(32 * 16, 1)));
        elsewhere.write("pointer.cur", makeIcon(8, 32, 32, std::vector<int>(32 * 32, 2)));
        elsewhere.write("deeper/only.ico", makeIcon(8, 32, 32, std::vector<int>(32 * 32, 3)));
        browser = x.openGlyphwell(started.host, config.host, {{"XDG_CACHE_HOME", config.host + "/cache"}});
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
    }
    // Drags what a source window at the screen's top offers (its arguments after X and Y: a path,
    // or "--data TYPE FILE", "--image FILE") onto the browser's preview frame.
    void drop(const std::string& path) { drop(std::vector<std::string>{path}); }
    void drop(const std::vector<std::string>& offer) {
        // A source of its own for each drop, beside the last ones, which the session ends with the rest.
        const int fromX = 40 + 100 * drops++;
        std::vector<std::string> arguments{std::to_string(fromX - 40), "0"};
        arguments.insert(arguments.end(), offer.begin(), offer.end());
        x.start(DRAG_SOURCE, arguments, started.host);
        ASSERT_TRUE(waitUntil([&] {
            std::string ids = x.run("xdotool search --onlyvisible --name '^glyphwell-drag-source' 2>/dev/null");
            return int(std::count(ids.begin(), ids.end(), '\n')) == drops;
        })) << "no drag source";
        const int toX = browser.left + dialogX(180), toY = browser.top + dialogY(40);
        x.run("xdotool mousemove " + std::to_string(fromX) + " 40 mousedown 1");
        for (int step = 1; step <= 10; ++step)
            x.run("xdotool mousemove " + std::to_string(fromX + (toX - fromX) * step / 10) + " " +
                  std::to_string(40 + (toY - 40) * step / 10) + " sleep 0.05");
        // The button is let go once the target has said that it takes the drop.
        std::string source;
        EXPECT_TRUE(waitUntil([&] {
            source = x.run("xdotool search --onlyvisible --name '^glyphwell-drag-source taken$' 2>/dev/null");
            return !source.empty();
        }, 5000)) << "the browser does not take the drop";
        x.run("xdotool mouseup 1");
        // The source offers Copy, Move and Link and proposes Move, as a file manager does: the
        // browser only reads what it takes and answers Copy, so the source keeps its original.
        if (!source.empty()) {
            const unsigned long window = std::stoul(source);
            std::string title;
            EXPECT_TRUE(waitUntil([&] {
                return (title = x.windowName(window)).rfind("glyphwell-drag-source answered", 0) == 0;
            }, 5000)) << "the drag did not end: " << title;
            EXPECT_EQ(title, "glyphwell-drag-source answered copy");
        }
        // The source stays: the target reads the files' names from it after the drop.
    }
    std::string caption() { return x.windowName(browser.window); }
    void showFirstFile() {
        x.clickAt(browser, 3, 57, 20, 8);
        ASSERT_TRUE(waitUntil([&] { return preview() == patternShown; })) << "a.ico is not shown";
    }
    QImage preview() { return x.screenshot().copy(browser.left + dialogX(151), browser.top + dialogY(11), 32, 32); }

    QImage patternShown; // a.ico on the screen

    XvfbSession x;
    TempFolder started, elsewhere, config;
    OpenedProgram browser;
    int drops = 0;
};

TEST_F(DropOnX, AFileOrAFolderDroppedOpensAsTheCommandLineDoes) {
    const struct {
        const char* name;
        std::string path;
        const char* caption;
    } cases[] = {
        {"an icon of another folder", elsewhere.host + "/m.icn", "Glyphwell - 2 Colors : 32 X 16"},
        {"a cursor the mask leaves out", elsewhere.host + "/pointer.cur", "Glyphwell - 8 Colors : 32 X 32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drop(c.path);
        EXPECT_TRUE(waitUntil([&] { return caption() == c.caption; }, 5000)) << caption();
    }
    // A folder is listed: its one file is then the Files list's first entry.
    drop(elsewhere.host + "/deeper");
    EXPECT_TRUE(waitUntil([&] {
        x.clickAt(browser, 3, 57, 20, 8);
        return caption() == "Glyphwell - 8 Colors : 32 X 32";
    }, 5000)) << caption();
}

} // namespace

// Pictures of table colours in blocks of 2 x 2 pixels, another for each case: squeezed to 32 x 32
// they are the picture of blocks of one pixel, exactly. A JPEG's colours are its own, so that case
// compares with the clipboard's Paste of the same file only.
TEST_F(DropOnX, APictureDroppedIsPastedAsPastePastesIt) {
    const struct {
        const char* name;
        const char* format; // the file's
        std::vector<std::string> offer; // FILE stands for the file
        std::string type;               // the file's on the clipboard
    } cases[] = {
        {"a PNG file", "PNG", {"FILE"}, "image/png"},
        {"a BMP file", "BMP", {"FILE"}, "image/bmp"},
        {"a JPEG file", "JPEG", {"FILE"}, "image/jpeg"},
        {"PNG data", "PNG", {"--data", "image/png", "FILE"}, "image/png"},
        {"BMP data", "BMP", {"--data", "image/bmp", "FILE"}, "image/bmp"},
        {"another Qt program's image", "PNG", {"--image", "FILE"}, "image/png"},
    };
    int seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage expected(32, 32, QImage::Format_RGB32), big(64, 64, QImage::Format_RGB32);
        for (int yy = 0; yy < 32; ++yy)
            for (int xx = 0; xx < 32; ++xx)
                expected.setPixel(xx, yy, rgbOf(ColorTable[(xx / 4 + yy / 4 * 3 + seed) % 16]));
        for (int yy = 0; yy < 64; ++yy)
            for (int xx = 0; xx < 64; ++xx)
                big.setPixel(xx, yy, expected.pixel(xx / 2, yy / 2));
        // Named .dat: a picture is known by its contents.
        const std::string file = elsewhere.host + "/picture" + std::to_string(seed++) + ".dat";
        ASSERT_TRUE(big.save(QString::fromStdString(file), c.format, 90));
        std::vector<std::string> offer = c.offer;
        std::replace(offer.begin(), offer.end(), std::string("FILE"), file);
        const bool exact = std::string(c.format) != "JPEG";

        showFirstFile();
        drop(offer);
        QImage dropped;
        ASSERT_TRUE(waitUntil([&] {
            dropped = preview();
            return exact ? dropped == expected : dropped != patternShown;
        }, 5000)) << differingPixels(dropped, expected) << " pixels differ";
        EXPECT_EQ(caption(), "Glyphwell - 16 Colors : 32 X 32") << "the icon keeps its size and colours";
        // The same picture on the clipboard, pasted over the same icon, gives the same pixels.
        showFirstFile();
        ASSERT_EQ(x.run("xclip -selection clipboard -t " + c.type + " -i " + file + " >/dev/null 2>&1; echo $?"), "0\n");
        // Once xclip holds the clipboard, not the last case's.
        const QImage offered = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(waitUntil([&] { return differingPixels(x.clipboardPicture(c.type), offered) == 0; }))
            << "xclip does not offer the picture";
        x.clickButton(browser, 163, 78); // Paste
        QImage pasted;
        EXPECT_TRUE(waitUntil([&] { return (pasted = preview()) == dropped; }, 5000))
            << differingPixels(pasted, dropped) << " pixels differ from the clipboard's Paste";
    }
}

TEST_F(DropOnX, ThePreviewDragsTheShownIconOutAsPngAndAsAFile) {
    showFirstFile();
    TempFolder received;
    x.start(DROP_TARGET, {"600", "0", received.host}, started.host);
    ASSERT_TRUE(waitUntil([&] {
        return !x.run("xdotool search --onlyvisible --name '^glyphwell-drop-target$' 2>/dev/null").empty();
    })) << "no drop target";
    const int fromX = browser.left + dialogX(151) + 16, fromY = browser.top + dialogY(11) + 16;
    x.run("xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) + " mousedown 1");
    for (int step = 1; step <= 10; ++step)
        x.run("xdotool mousemove " + std::to_string(fromX + (660 - fromX) * step / 10) + " " +
              std::to_string(fromY + (60 - fromY) * step / 10) + " sleep 0.05");
    EXPECT_TRUE(waitUntil([&] {
        return !x.run("xdotool search --onlyvisible --name '^glyphwell-drop-target over$' 2>/dev/null").empty();
    }, 5000)) << "no drag over the target";
    x.run("xdotool mouseup 1");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(received.host + "/done"); }, 5000)) << "nothing dropped";
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString(received.host + "/image.png"), "PNG")) << "no image/png";
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), patternShown);
    QFile urls(QString::fromStdString(received.host + "/urls.txt"));
    ASSERT_TRUE(urls.open(QIODevice::ReadOnly));
    const QString file = QUrl(QString::fromUtf8(urls.readLine().trimmed())).toLocalFile();
    EXPECT_EQ(file.toStdString(), config.host + "/cache/glyphwell/drag/a.png");
    QImage fromFile;
    ASSERT_TRUE(fromFile.load(file, "PNG"));
    EXPECT_EQ(fromFile.convertToFormat(QImage::Format_RGB32), patternShown);
    EXPECT_EQ(x.run("xclip -selection clipboard -t TARGETS -o 2>/dev/null"), "") << "the clipboard stays as it was";
}
