// main() for the window tests: Qt's offscreen platform unless a display is asked for.
#include "qt_backend.h"
#include "qt_look.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qtwin::installBackend();
    qtwin::useWindows30Look();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
