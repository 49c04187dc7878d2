// The program from its entry point, used and ended: after WinMain returns, every GDI object,
// window, window DC and file it made is gone, but the picture the clipboard still offers.
#include "dialog_driver.h"

#include "dialog_input.h"
#include "dos_drives.h"
#include "icon_fixtures.h"
#include "program_state.h"
#include "program_objects.h"
#include "control_ids.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

int openDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count += entry.path().filename() != "." ? 1 : 0;
    return count - 1; // the iterator's own
}

class ShutdownTest : public testing::Test {
protected:
    TempFolder folder, config;
    std::filesystem::path saved = std::filesystem::current_path();
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.host.c_str(), 1);
        folder.write("a blue.ico", makeIcon(16, 32, 32, std::vector<int>(32 * 32, 12)));
        folder.write("b mono.ico", makeIcon(2, 32, 16, std::vector<int>(32 * 16, 1)));
        folder.write("c grey.ico", makeIcon(8, 32, 32, std::vector<int>(32 * 32, 7)));
        startProgramAfresh(folder.host, false); // WinMain loads the faces itself
    }
    void TearDown() override { endProgram(saved); }
};

TEST_F(ShutdownTest, AfterBrowsingCopyingAndPastingEverythingMadeIsFreed) {
    ASSERT_EQ(LiveGdiObjects(), 0);
    ASSERT_EQ(user::openWindows(), 0);
    int descriptors = openDescriptors();
    int windowsWhileRunning = 0, gdiWhileRunning = 0;
    QTimer::singleShot(0, [&] {
        HWND d = GetActiveWindow();
        ASSERT_NE(d, nullptr);
        drive::clickEntry(d, kFilesListId, "a blue.ico");
        for (int i = 0; i < 2; ++i)
            drive::key(d, kFilesListId, Qt::Key_Down);
        EXPECT_EQ(drive::text(d, kNameEditId), "c grey.ico") << "browsed to the last icon";
        drive::click(d, kCopyButtonId); // Copy
        drive::key(d, kFilesListId, Qt::Key_Up);
        drive::click(d, kPasteButtonId); // Paste
        windowsWhileRunning = user::openWindows();
        gdiWhileRunning = LiveGdiObjects();
        drive::click(d, kCancelId);
    });
    char noArguments[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, noArguments, SW_SHOW), 0);
    EXPECT_GT(windowsWhileRunning, 0);
    EXPECT_GT(gdiWhileRunning, 14) << "the faces and the working bitmap were there";
    // The copied picture belongs to the clipboard, which still offers it: the one object left,
    // and gone with the clipboard's contents.
    EXPECT_EQ(LiveGdiObjects(), 1);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_NE(GetClipboardData(CF_BITMAP), nullptr);
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(LiveGdiObjects(), 0) << "every bitmap and DC is freed";
    EXPECT_EQ(user::openWindows(), 0) << "every window is destroyed";
    EXPECT_EQ(user::openWindowDCs(), 0) << "every window DC is released";
    EXPECT_EQ(openDescriptors(), descriptors) << "every file is closed";
}

} // namespace
