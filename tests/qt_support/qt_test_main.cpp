// main() for the window tests: Qt's offscreen platform unless a display is asked for.
#include "qt_backend.h"
#include "qt_look.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // What a test deletes goes to a trash of the run's own, never to the user's.
    std::string dataHome = (std::filesystem::temp_directory_path() / "glyphwell-data-XXXXXX").string();
    bool ownDataHome = mkdtemp(dataHome.data()) != nullptr;
    if (ownDataHome)
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    QApplication app(argc, argv);
    qtwin::installBackend();
    qtwin::useWindows30Look();
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ignored;
    if (ownDataHome)
        std::filesystem::remove_all(dataHome, ignored);
    return result;
}
