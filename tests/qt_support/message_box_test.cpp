// The message box offscreen, for every icon style: the picture it shows, and the answers Space
// and a click on OK give.
#include "dialog_driver.h"
#include "qt_message_box.h"

#include "dialog_input.h"
#include "resource_objects.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Opens a real message box for each icon style and inspects it from a polling timer, as MessageBox
// blocks the test until it is answered. The timer callback grabs the picture, answers with Space
// or a click, and leaves the image in shared state that the test searches for each known icon
// after the call returns. A last test checks that MessageBoxAnswerer records what a box said.
struct StyleCase {
    const char* name;
    UINT style;
    const char* picture; // null: none
    bool answerWithClick; // else with Space
};

// GoogleTest finds this overload by its name and prints the case's name in place of its raw bytes.
void PrintTo(const StyleCase& c, std::ostream* out) { *out << c.name; }

const char* const kPictures[] = {"exclamation", "question", "stop"};

// Whether `shown` holds the icon's opaque pixels somewhere, over any background.
bool holdsPicture(const QImage& shown, const char* name) {
    HICON icon = LoadIcon(glyphwellModule(), name);
    if (!icon)
        return false;
    // Tries each position where a whole 32 x 32 icon fits and leaves it at the first differing
    // pixel. Transparent icon pixels match whatever lies beneath; an image under 32 pixels either
    // way never matches.
    for (int top = 0; top + 32 <= shown.height(); ++top)
        for (int left = 0; left + 32 <= shown.width(); ++left) {
            bool same = true;
            for (int y = 0; same && y < 32; ++y)
                for (int x = 0; same && x < 32; ++x)
                    same = icon->transparent[std::size_t(y) * 32 + std::size_t(x)] ||
                           shown.pixel(left + x, top + y) == qtwin::toQRgb(icon->image.at(x, y));
            if (same)
                return true;
        }
    return false;
}

class MessageBoxStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(MessageBoxStyles, ShowThePictureOfTheirStyleAndAnswerOK) {
    const StyleCase& c = GetParam();
    std::optional<QImage> shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = dynamic_cast<qtwin::MessageBoxDialog*>(QApplication::activeModalWidget());
        // Once a picture is taken, later ticks do nothing, so the box gets a single answer.
        if (!box || !box->isVisible() || shown)
            return;
        // Grabbed before the answer, which closes the box. RGB32 makes each pixel opaque, so alpha
        // cannot upset the comparison.
        shown = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (c.answerWithClick) {
            // The layout is worked out again from the same text and picture flag to find where OK
            // lies.
            QPoint ok = qtwin::layOutMessageBox(box->text(), c.picture != nullptr).button.center();
            QTest::mouseClick(box, Qt::LeftButton, {}, ok);
        } else {
            QTest::keyClick(box, Qt::Key_Space);
        }
        if (box->isVisible()) {
            ADD_FAILURE() << "the box stays open";
            box->done(0);
        }
    });
    poll.start(5);
    EXPECT_EQ(MessageBox(nullptr, "Something to say.", "Caption", c.style), IDOK);
    ASSERT_TRUE(shown.has_value());
    // All three pictures are looked for, so a wrong or additional icon fails too; with no icon,
    // all must be absent.
    for (const char* picture : kPictures)
        EXPECT_EQ(holdsPicture(*shown, picture), c.picture && std::string(c.picture) == picture) << picture;
}

INSTANTIATE_TEST_SUITE_P(Styles, MessageBoxStyles,
                         testing::Values(StyleCase{"Exclamation", MB_ICONEXCLAMATION, "exclamation", false},
                                         StyleCase{"Question", MB_ICONQUESTION, "question", true},
                                         StyleCase{"Stop", 0x10, "stop", false},
                                         StyleCase{"NoIcon", MB_OK, nullptr, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// The answerer the other window tests use records what each box said.
TEST(MessageBoxAnswererTest, RecordsCaptionTextAndIconStyle) {
    MessageBoxAnswerer answers;
    // A null caption is expected to show as "Error".
    EXPECT_EQ(MessageBox(nullptr, "No Filename Specified.", nullptr, MB_OK | MB_ICONQUESTION), IDOK);
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].title, "Error");
    EXPECT_EQ(answers.seen[0].text, "No Filename Specified.");
    EXPECT_EQ(answers.seen[0].icon, int(MB_ICONQUESTION));
}

} // namespace

namespace {

std::vector<std::string> heard; // what the procedure got, in order

BOOL recordingProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) {
        heard.push_back("command " + std::to_string(wParam));
        // A message box from inside the command: its own Enter must not reach this dialog.
        if (wParam == IDOK)
            MessageBox(dialog, "Inside the command.", "Caption", MB_OK);
        EndDialog(dialog, int(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

// Enter and Escape post their command, as the dialog manager's message loop gets them: none
// arrives while the key is handled, and a box that the command shows is answered by its own Enter.
TEST(PostedKeysTest, EnterAndEscapeArriveOnceTheKeyIsAnswered) {
    for (auto [key, id] : {std::pair{Qt::Key_Return, IDOK}, std::pair{Qt::Key_Escape, 2}}) {
        heard.clear();
        MessageBoxAnswerer answers;
        std::vector<std::string> duringKey;
        EXPECT_EQ(runDialog("ABOUT", recordingProcedure,
                            [&](HWND dialog) {
                                QTest::keyClick(qtwin::widgetOf(dialog), key);
                                duringKey = heard;
                                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                            }),
                  id);
        EXPECT_TRUE(duringKey.empty()) << duringKey.front();
        EXPECT_EQ(heard, std::vector<std::string>(1, "command " + std::to_string(id)));
        EXPECT_EQ(answers.seen.size(), id == IDOK ? 1u : 0u); // Escape is command 2, Cancel
    }
}

} // namespace
