// Test entry for suites that drive the real window: one QApplication on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

#include "language.h"

int main(int argc, char** argv) {
    // Also when ctest lists the tests at build time, where no display exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The window's Russian texts are the reference the suites check.
    language::set(language::Language::Russian);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
