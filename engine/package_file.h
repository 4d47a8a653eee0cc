// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a package file for reading, per operating system (package_file_posix.cpp,
// package_file_win32.cpp).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace package {

struct OpenedFile {
    std::ifstream in;
    std::uintmax_t size = 0;  // its size when it was opened
};

// Opens the package at `path`, refusing what is no regular file without waiting for it: a pipe or a
// device would block the window or never end. Throws AppError("Cannot open file \"path\". Why").
OpenedFile open_file(const std::string& path);

}  // namespace package
