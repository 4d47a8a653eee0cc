// SPDX-License-Identifier: GPL-3.0-or-later
// A file's whole content, as the tests read what a program wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Everything in the file at `path`, byte for byte; "" when there is no such file.
inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
