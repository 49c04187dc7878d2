// The real program on a real X display: its message boxes in the look of its dialogs (white
// face, black frame, our own picture, OK centred), answered with Enter or Escape.
#include "xvfb_session.h"

#include "dialog_input.h"
#include "icon_fixtures.h"
#include "resource_objects.h"


#include <gtest/gtest.h>

#include <optional>

namespace {

// Each BoxCase provokes one message box in the running program and says which caption, picture and
// answer key go with it. The fixture opens the browser on a folder whose one file is not an icon;
// the test then clicks or empties the save name, waits for the box and works from a screenshot of
// it. The picture is located first, by exact pixels, because the later checks measure from its
// position. Only then is the key sent, and the box must go while the program lives on.
struct BoxCase {
    // Also the suffix of the GoogleTest instance name, so it must be unique and made of letters
    // and digits.
    const char* name;
    bool fromSaveDialog; // Save with no name; otherwise a file that is not an icon
    // Goes between ^ and $ into a window search pattern, so regex characters in it would act as
    // such.
    const char* caption;
    const char* picture; // the resource the box shows
    const char* answerKey;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

// The picture as it shows on the white face.
QImage shownPicture(const char* name) {
    HICON icon = LoadIcon(glyphwellModule(), name);
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; icon && y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (!icon->transparent[std::size_t(y) * 32 + std::size_t(x)]) {
                // A COLORREF keeps red in its low byte, while qRgb takes red first: 0x000000FF
                // becomes qRgb(255, 0, 0).
                COLORREF c = icon->image.at(x, y);
                image.setPixel(x, y, qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
            }
    return image;
}

// Tries each position row by row and returns the first exact match, the topmost one. The <= lets
// the needle touch the far edges: 32 pixels in a width of 100 are tried at x 0 to 68. A needle
// larger than the haystack gives nullopt.
std::optional<QPoint> find(const QImage& haystack, const QImage& needle) {
    for (int y = 0; y + needle.height() <= haystack.height(); ++y)
        for (int x = 0; x + needle.width() <= haystack.width(); ++x)
            if (haystack.copy(x, y, needle.width(), needle.height()) == needle)
                return QPoint(x, y);
    return std::nullopt;
}

// The pixels of the ring `inset` pixels inside the edge of `image` that are not `colour`.
int ringPixelsNot(const QImage& image, int inset, QRgb colour) {
    int wrong = 0;
    QRect ring = image.rect().adjusted(inset, inset, -inset, -inset);
    for (int x = ring.left(); x <= ring.right(); ++x)
        wrong += (image.pixel(x, ring.top()) != colour) + (image.pixel(x, ring.bottom()) != colour);
    // The corners were counted with the top and bottom rows, so the columns start one pixel in and
    // no pixel counts twice.
    for (int y = ring.top() + 1; y < ring.bottom(); ++y)
        wrong += (image.pixel(ring.left(), y) != colour) + (image.pixel(ring.right(), y) != colour);
    return wrong;
}

// Uniting with a null QRect yields the other one, so the first match starts the bounds. With no
// match the result stays null, which callers test with isNull().
QRect boundsOf(const QImage& image, QRgb colour) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

class MessageBoxOnX : public testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override {
        if (!XvfbSession::available())
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
        folder.write("text.ico", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'c', 'o', 'n'});
        ASSERT_TRUE(x.running());
        browser = x.openGlyphwell(folder.host, config.host);
        ASSERT_NE(browser.window, 0u) << "the browser did not open";
    }


    // Members are destroyed in reverse order, so the folders outlive the session that runs the
    // program in them.
    TempFolder folder, config;
    XvfbSession x;
    OpenedProgram browser;
};

TEST_P(MessageBoxOnX, ShowsItsPictureOnAWhiteFaceInABlackFrameWithOKCentred) {
    const BoxCase& c = GetParam();
    unsigned long saveDialog = 0;
    if (c.fromSaveDialog) {
        x.clickButton(browser, 163, 97); // Save >>
        saveDialog = x.waitForWindow("^Save Icon As...$");
        ASSERT_NE(saveDialog, 0u);
        x.run("xdotool key BackSpace Return"); // the name edit emptied
    } else {
        x.clickAt(browser, 3, 57, 20, 8); // text.ico, the one entry of the Files list
    }
    unsigned long box = x.waitForWindow(std::string("^") + c.caption + "$", 10000, browser.window);
    ASSERT_NE(box, 0u) << "no message box";
    QRect area = x.windowArea(box);
    ASSERT_FALSE(area.isEmpty());

    QImage shown;
    const QImage picture = shownPicture(c.picture);
    std::optional<QPoint> pictureAt;
    // The window can exist before it is painted, so this polls. The shot that matched stays in
    // shown, and the checks up to the key press all measure that one.
    ASSERT_TRUE(waitUntil([&] {
        shown = x.screenshot().copy(area);
        return (pictureAt = find(shown, picture)).has_value();
    })) << "the box does not show the " << c.picture << " picture";
    EXPECT_EQ(ringPixelsNot(shown, 0, qRgb(0, 0, 0)), 0) << "a black frame";
    for (int inset = 1; inset <= 3; ++inset)
        EXPECT_EQ(ringPixelsNot(shown, inset, qRgb(0xFF, 0xFF, 0xFF)), 0) << "a white face, " << inset << " in";
    EXPECT_LT(pictureAt->x(), shown.width() / 4) << "the picture at the left";

    QRect text = boundsOf(shown.copy(pictureAt->x() + 32, 0, shown.width() - pictureAt->x() - 32,
                                     pictureAt->y() + 32), qRgb(0, 0, 0));
    EXPECT_GT(text.width(), 50) << "black text beside the picture";

    // The OK button: the first long black line inside the frame is its top edge; centred under
    // the picture and the text, a light grey face inside, "OK" on it.
    QRect button;
    // The rows and columns of the outer frame are left out, as its black edge would pass for a
    // button.
    for (int y = 1; y < shown.height() - 1 && button.isNull(); ++y)
        for (int left = 1; left < shown.width() - 1; ++left) {
            if (shown.pixel(left, y) != qRgb(0, 0, 0))
                continue;
            int right = left;
            while (right + 1 < shown.width() - 1 && shown.pixel(right + 1, y) == qRgb(0, 0, 0))
                ++right;
            // Short black runs, such as the strokes of letters, fail this; only a line nearly as
            // wide as 38 dialog units passes.
            if (right - left + 1 >= dialogX(38) - 8) {
                // Only left, right and top are measured; the bottom is just the box's, so the
                // button's height is taken from dialogY(14) further down.
                button = QRect(QPoint(left, y), QPoint(right, shown.height() - 1));
                break;
            }
            left = right;
        }
    ASSERT_FALSE(button.isNull()) << "no button";
    EXPECT_GE(button.top(), pictureAt->y() + 32) << "below the picture";
    EXPECT_GE(button.top(), text.bottom()) << "below the text";
    // The sum equals the width when both margins match: a button from 70 to 129 in a box 200 wide
    // gives 70 + 129 + 1 = 200. One pixel off centre changes it by 2.
    EXPECT_LE(std::abs(button.left() + button.right() + 1 - shown.width()), 3)
        << "a button from " << button.left() << " to " << button.right() << " in a box " << shown.width() << " wide";
    // Three pixels are cut from each side to keep the button's border out of the colour checks.
    QImage inside = shown.copy(button.left() + 3, button.top() + 3, button.width() - 6, dialogY(14) - 6);
    EXPECT_FALSE(boundsOf(inside, qRgb(0xC0, 0xC0, 0xC0)).isNull()) << "its light grey face";
    QRect label = boundsOf(inside, qRgb(0, 0, 0));
    EXPECT_LE(std::abs(label.left() + label.right() + 1 - inside.width()), 3) << "its label in the middle";

    x.run(std::string("xdotool key ") + c.answerKey);
    EXPECT_TRUE(waitUntil([&] { return x.waitForWindow(std::string("^") + c.caption + "$", 100, browser.window) !=
                                       box; }))
        << c.answerKey << " does not answer the box";
    EXPECT_TRUE(x.alive(browser.pid));
    // The same window id shows that the dialog stayed open, not that a new one took its place.
    if (saveDialog) {
        EXPECT_EQ(x.waitForWindow("^Save Icon As...$", 1000), saveDialog) << "Save Icon As stays open";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxOnX,
    testing::Values(BoxCase{"NotAnIconAnsweredWithEnter", false, "Glyphwell", "exclamation", "Return"},
                    BoxCase{"NoFilenameAnsweredWithEscape", true, "Error", "question", "Escape"}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
