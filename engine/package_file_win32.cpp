// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app_error.h"
#include "package_file.h"
#include "texts.h"

namespace package {

OpenedFile open_file(const std::string& path) {
    const auto refuse = [&path](std::string_view why) {
        throw AppError(texts::say(texts::package_cannot_open, {path, why}));
    };
    const auto refuse_for = [&refuse](int error) { refuse(texts::system_error(error, std::strerror(error))); };
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) {
        refuse_for(EISDIR);
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        refuse(texts::text(texts::package_not_regular_file));
    }
    OpenedFile f{std::ifstream(path, std::ios::binary), 0};
    if (!f.in) {
        refuse_for(errno);
    }
    // A size the system cannot tell (a name it spells otherwise than the stream did) is no size: the
    // reading itself then stops at the limit.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    f.size = ec ? 0 : size;
    return f;
}

}  // namespace package
