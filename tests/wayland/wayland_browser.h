// What the Wayland tests of the browser share: the desktop started (or why it cannot be), and the
// program opened natively on a folder with its first file shown.
#pragma once

#include "wayland_session.h"

#include <QRect>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts the headless desktop in `desktop`, or leaves it null: the test is skipped where a tool of
// the desktop is not installed, and fails with the reason where it did not start with all of them.
void startDesktop(std::unique_ptr<WaylandSession>& desktop, int width = 1024, int height = 768, int scale = 1,
                  int outputs = 1);

// A folder of the session user's under scratch() holding `files` (name, bytes).
std::string iconFolder(WaylandSession& desktop, const std::map<std::string, std::vector<std::uint8_t>>& files);

// Starts the program natively in `folder` and clicks the first entry of its Files list until the
// caption is `caption`: the browser's area on the screen, empty when it did not come to show it.
// `environment` is added to the program's; its standard error goes to the file `errorsTo` when named.
QRect openBrowserOnFirstFile(WaylandSession& desktop, const std::string& folder, const std::string& caption,
                             pid_t* program = nullptr, const std::map<std::string, std::string>& environment = {},
                             const std::string& errorsTo = "");

// A test on the headless desktop: SetUp starts it (or skips or fails, as startDesktop) and fills
// the colour table the expected pictures are made of.
class WaylandTest : public testing::Test {
protected:
    void SetUp() override;
    std::unique_ptr<WaylandSession> desktop;
};
