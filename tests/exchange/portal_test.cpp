// The capture where the screen comes from the desktop's screenshot portal: a fake portal on a
// private session bus answers with a picture at twice the logical size, refuses, never answers,
// asks the user for longer than five seconds, answers after the capture gave up, or keeps a denial
// in the desktop's permission store (the real one, started by the bus) as GNOME's portal does.
#include "exchange_fixture.h"
#include "permission_store.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <fstream>

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t spawned(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (std::string& a : command)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The bus and the portal, for the whole run; the mode file tells the portal how to answer.
class PortalBus : public testing::Environment {
public:
    static inline std::string folder, modes;
    void SetUp() override {
        folder = (fs::temp_directory_path() / "glyphwell-portal-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        modes = folder + "/mode";
        std::ofstream(modes) << "refuse";
        const std::string address = "unix:path=" + folder + "/bus";
        // The permission store that the bus starts keeps its answers under the run's folder.
        daemon = spawned({"env", "XDG_DATA_HOME=" + folder + "/data", "dbus-daemon", "--session", "--address=" + address, "--nofork", "--nopidfile"});
        ASSERT_GT(daemon, 0) << "dbus-daemon is missing";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); // before the first use of the bus
        for (int i = 0; i < 100 && !fs::exists(folder + "/bus"); ++i)
            QTest::qWait(20);
        portal = spawned({FAKE_PORTAL, modes, folder});
        ASSERT_TRUE(drive::waitFor([] {
            QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
            return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
        })) << "the fake portal did not take its name";
    }
    void TearDown() override {
        for (pid_t p : {portal, daemon})
            if (p > 0) {
                ::kill(p, SIGTERM);
                ::waitpid(p, nullptr, 0);
            }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

private:
    pid_t daemon = -1, portal = -1;
};
testing::Environment* const portalBus = testing::AddGlobalTestEnvironment(new PortalBus);

QWidget* overlay() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QLatin1String("Screen capture"))
            return w;
    return nullptr;
}

// The logical screen: table colours changing at every pixel.
QRgb logicalPixel(int x, int y) { return rgbOf(ColorTable[(x + y * 7) % 16]); }

std::vector<std::string> madeShots() {
    std::vector<std::string> made;
    std::ifstream in(PortalBus::folder + "/made");
    for (std::string line; std::getline(in, line);)
        made.push_back(line);
    return made;
}

class PortalCapture : public ExchangeTest {
protected:
    QSize logical = QGuiApplication::primaryScreen()->geometry().size();
    std::string picture = PortalBus::folder + "/screen.png";

    // The portal's picture, in its own pixels: each logical pixel a `scale` x `scale` block.
    void SetUp() override { ExchangeTest::SetUp(); writePicture(2); }
    void writePicture(int scale) {
        QImage screen(logical * scale, QImage::Format_RGB32);
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                screen.setPixel(x, y, logicalPixel(x / scale, y / scale));
        ASSERT_TRUE(screen.save(QString::fromStdString(picture)));
    }
    static void answerWith(const std::string& mode) { std::ofstream(PortalBus::modes) << mode; }
    static bool noShotLeft() {
        for (const std::string& shot : madeShots())
            if (fs::exists(shot))
                return false;
        return true;
    }
};

struct Placement {
    const char* name;
    int scale;          // of the picture against the screen's reported size
    int windowDivisor;  // of the capture window the desktop gives against that size
};

void PrintTo(const Placement& p, std::ostream* out) { *out << p.name; }

class PortalPlacement : public PortalCapture, public testing::WithParamInterface<Placement> {};

// The picture is placed by its own size against the capture window's, whatever size the screen
// reports (GNOME's physical layout reports its screen at twice the size of the window it gives).
TEST_P(PortalPlacement, TheBandTakesThePicturesPixelsUnderIt) {
    const Placement place = GetParam();
    writePicture(place.scale);
    answerWith("shot " + picture);
    run([&](HWND d) {
        drive::click(d, kCutButtonId);
        ASSERT_TRUE(drive::waitFor([] { return overlay() && QWidget::mouseGrabber() == overlay(); }));
        EXPECT_TRUE(noShotLeft()) << "the portal's file is removed once read";
        const QSize window = logical / place.windowDivisor;
        overlay()->resize(window); // as the desktop configures it
        ASSERT_EQ(overlay()->size(), window);
        const QPoint from(101, 57), to(133, 89);
        QTest::mousePress(overlay(), Qt::LeftButton, {}, overlay()->mapFromGlobal(from));
        QMouseEvent move(QEvent::MouseMove, QPointF(overlay()->mapFromGlobal(to)), QPointF(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(overlay(), &move);
        QTest::mouseRelease(overlay(), Qt::LeftButton, {}, overlay()->mapFromGlobal(to));
        ASSERT_TRUE(drive::waitFor([] { return !overlay(); }));
        QImage taken = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(taken.size(), QSize(32, 32));
        // A window pixel shows the picture's pixel at the same place of the picture's size.
        const int pictureWidth = logical.width() * place.scale, pictureHeight = logical.height() * place.scale;
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                wrong += taken.pixel(x, y) !=
                         logicalPixel((from.x() + x) * pictureWidth / window.width() / place.scale,
                                      (from.y() + y) * pictureHeight / window.height() / place.scale);
        EXPECT_EQ(wrong, 0) << "pixels not under the band";
        drive::click(d, kCancelId);
    });
}

INSTANTIATE_TEST_SUITE_P(Pictures, PortalPlacement,
                         testing::Values(Placement{"TwiceTheScreen", 2, 1}, Placement{"ThreeTimesTheScreen", 3, 1},
                                         Placement{"TheScreenInAWindowOfHalfItsSize", 1, 2},
                                         Placement{"TwiceTheScreenInAWindowOfHalfItsSize", 2, 2}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PortalCapture, APortalThatRefusesIsExplainedAndNothingChanges) {
    for (const char* mode : {"refuse", "cancel"}) {
        SCOPED_TRACE(mode);
        answerWith(mode);
        run([&](HWND d) {
            MessageBoxAnswerer answers;
            QElapsedTimer took;
            took.start();
            drive::click(d, kCutButtonId);
            EXPECT_LT(took.elapsed(), 2000);
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_NE(answers.seen[0].text.find("did not give Glyphwell the screen"), std::string::npos);
            EXPECT_NE(answers.seen[0].text.find("Pictures folder"), std::string::npos);
            EXPECT_EQ(answers.seen[0].icon, int(MB_ICONEXCLAMATION));
            EXPECT_EQ(overlay(), nullptr);
            EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
            // The mode ends once the dialog is back in its loop; until then a new Cut is not taken.
            EXPECT_TRUE(drive::waitFor([] { return captureState.armed == 0; })) << "Cut's mode stays on";
            drive::click(d, kCancelId);
        });
    }
}

// While the portal is silent the window paints and takes input: a click meanwhile is taken then
// (and dropped, since the dialog is busy with Cut), never applied when the wait ends.
TEST_F(PortalCapture, APortalThatNeverAnswersIsGivenUpAfterFiveSecondsWithoutFreezingTheWindow) {
    answerWith("silent");
    run([&](HWND d) {
        MessageBoxAnswerer answers;
        QElapsedTimer took;
        qint64 clickedAt = -1, clickTaken = -1;
        QTimer::singleShot(1000, [&] {
            clickedAt = took.elapsed();
            QTest::mouseClick(drive::widget(d, kCancelId), Qt::LeftButton);
            clickTaken = took.elapsed();
        });
        took.start();
        drive::click(d, kCutButtonId);
        const qint64 waited = took.elapsed();
        EXPECT_GE(clickedAt, 900) << "the timer ran during the wait";
        EXPECT_LT(clickedAt, 1500) << "the wait let the event loop run";
        EXPECT_LT(clickTaken - clickedAt, 200) << "the click was taken at once";
        EXPECT_GE(waited, 4900);
        EXPECT_LT(waited, 6500);
        ASSERT_EQ(answers.seen.size(), 1u) << "given up, and said why";
        EXPECT_FALSE(d->ended) << "the click during the wait did not end the dialog afterwards";
        drive::click(d, kCancelId);
    });
}

TEST_F(PortalCapture, EscapeGivesUpTheWaitAtOnceWithoutAMessage) {
    answerWith("silent");
    run([&](HWND d) {
        MessageBoxAnswerer answers;
        QElapsedTimer took;
        QTimer::singleShot(300, [&] { QTest::keyClick(qtwin::widgetOf(d), Qt::Key_Escape); });
        took.start();
        drive::click(d, kCutButtonId);
        EXPECT_LT(took.elapsed(), 1500);
        EXPECT_TRUE(answers.seen.empty());
        EXPECT_EQ(overlay(), nullptr);
        EXPECT_FALSE(d->ended) << "that Escape was the wait's, not the browser's";
        drive::click(d, kCancelId);
    });
}

// GNOME asks the user for permission, for as long as the user takes.
TEST_F(PortalCapture, ADesktopThatAsksTheUserIsWaitedForPastFiveSeconds) {
    answerWith("ask 6000 " + picture);
    run([&](HWND d) {
        MessageBoxAnswerer answers;
        QElapsedTimer took;
        took.start();
        drive::click(d, kCutButtonId);
        ASSERT_TRUE(drive::waitFor([] { return overlay() != nullptr; }));
        EXPECT_GE(took.elapsed(), 5500) << "past the five seconds that bound a portal that shows nothing";
        EXPECT_TRUE(answers.seen.empty());
        EXPECT_TRUE(noShotLeft());
        QTest::keyClick(overlay(), Qt::Key_Escape);
        ASSERT_TRUE(drive::waitFor([] { return !overlay(); }));
        drive::click(d, kCancelId);
    });
}

TEST_F(PortalCapture, AnAnswerAfterTheCaptureGaveUpLeavesNoFile) {
    answerWith("late 5500 " + picture);
    const std::size_t before = madeShots().size();
    run([&](HWND d) {
        MessageBoxAnswerer answers;
        drive::click(d, kCutButtonId);
        EXPECT_EQ(answers.seen.size(), 1u);
        EXPECT_TRUE(drive::waitFor([&] { return madeShots().size() > before; }, 5000)) << "the portal answered late";
        EXPECT_TRUE(drive::waitFor(noShotLeft, 3000)) << "its file was removed";
        EXPECT_EQ(overlay(), nullptr);
        drive::click(d, kCancelId);
    });
}

} // namespace


// GNOME keeps the user's Deny (Escape answers it) and gives it again at once to every later Cut:
// the message tells the answer given now from one kept from before, and Yes has the store forget
// it, after which the desktop asks again and Cut works; No leaves it kept.
TEST_F(PortalCapture, AKeptDenialIsToldAndForgottenOnTheUsersYes) {
    if (::access("/usr/libexec/xdg-permission-store", X_OK) != 0)
        GTEST_SKIP() << "xdg-permission-store (xdg-desktop-portal) is not installed";
    QDBusMessage forget = permissionStoreCall("DeletePermission"); // from nothing kept, whatever ran before
    forget << QStringLiteral("screenshot") << QStringLiteral("screenshot") << QString();
    QDBusConnection::sessionBus().call(forget);
    struct Step {
        const char* mode;
        int answerKey;           // given to the message
        const char* sayingStart; // of the message's text, empty for no message
        const char* keptAfter;
        bool frozen;             // the capture went on
    };
    const std::string allow = "gnome allow " + picture;
    const Step steps[] = {
        {"gnome deny", Qt::Key_N, "You answered Deny", "no", false},
        {allow.c_str(), Qt::Key_Escape, "GNOME refused Glyphwell the screen without asking", "no", false},
        {allow.c_str(), Qt::Key_Return, "GNOME refused Glyphwell the screen without asking", "", false},
        {allow.c_str(), Qt::Key_Return, "", "yes", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.mode) + ", answered " + std::to_string(step.answerKey));
        answerWith(step.mode);
        run([&](HWND d) {
            MessageBoxAnswerer answers(step.answerKey);
            QElapsedTimer took;
            took.start();
            drive::click(d, kCutButtonId);
            if (*step.sayingStart) {
                ASSERT_EQ(answers.seen.size(), 1u);
                EXPECT_EQ(answers.seen[0].text.rfind(step.sayingStart, 0), 0u) << answers.seen[0].text;
                EXPECT_NE(answers.seen[0].text.find("ask again at the next Cut"), std::string::npos);
                EXPECT_NE(answers.seen[0].text.find("DeletePermission screenshot screenshot ''"), std::string::npos)
                    << "the way back by hand is named";
                EXPECT_EQ(answers.seen[0].icon, int(MB_ICONQUESTION));
                EXPECT_EQ(overlay(), nullptr);
                EXPECT_TRUE(drive::waitFor([] { return captureState.armed == 0; })) << "Cut's mode stays on";
            } else {
                EXPECT_TRUE(answers.seen.empty()) << answers.seen[0].text;
            }
            EXPECT_EQ(keptScreenshotAnswer().join(QLatin1Char(',')).toStdString(), step.keptAfter)
                << "what the permission store keeps";
            if (step.frozen) {
                ASSERT_TRUE(drive::waitFor([] { return overlay() != nullptr; })) << "the capture went on";
                QTest::keyClick(overlay(), Qt::Key_Escape);
                ASSERT_TRUE(drive::waitFor([] { return !overlay(); }));
            }
            drive::click(d, kCancelId);
        });
    }
}
