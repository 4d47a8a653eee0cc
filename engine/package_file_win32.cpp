// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app_error.h"
#include "package_file.h"

namespace package {

OpenedFile open_file(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) {
        throw AppError("Cannot open file \"" + path + "\". " + std::strerror(EISDIR));
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw AppError("Cannot open file \"" + path + "\". Not a regular file");
    }
    OpenedFile f{std::ifstream(path, std::ios::binary), 0};
    if (!f.in) {
        throw AppError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    f.size = std::filesystem::file_size(path, ec);
    return f;
}

}  // namespace package
