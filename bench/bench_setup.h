// SPDX-License-Identifier: GPL-3.0-or-later
// What every benchmark program does first.
#pragma once

#include <stdlib.h>

#include <QtGlobal>

#include <filesystem>

// Runs Qt offscreen unless the caller chose a platform, and makes the benchmark's own temporary folder;
// an empty path when none could be made.
inline std::filesystem::path start_bench() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    char pattern[] = "/tmp/kiwel-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return {};
    }
    return pattern;
}
