// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry for suites that drive the real window: one QApplication on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

#include "language.h"
#include "line_thread.h"

int main(int argc, char** argv) {
    // Also when ctest lists the tests at build time, where no display exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The window's Russian texts are the reference the suites check.
    language::set(language::Language::Russian);
    // The suites step the window by hand: a job's exchanges are done, and its result shown, before the
    // handler that started it returns. Suites of the line thread itself say so.
    LineThread::set_default_mode(LineThread::Mode::Inline);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
