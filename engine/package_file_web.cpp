// SPDX-License-Identifier: GPL-3.0-or-later
// Packages in a web page: the files the user picked or dropped, kept in the page's own memory. Nothing
// else can stand under their names, so a package is looked at by its name and opened.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app_error.h"
#include "package_file.h"
#include "texts.h"

namespace package {

OpenedFile open_file(const std::string& path) {
    const auto refuse_for = [&path](int error) {
        throw AppError(
            texts::say(texts::package_cannot_open, {path, texts::system_error(error, std::strerror(error))}));
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        refuse_for(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        refuse_for(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        throw AppError(texts::say(texts::package_cannot_open, {path, texts::text(texts::package_not_regular_file)}));
    }
    OpenedFile f;
    f.size = static_cast<std::uintmax_t>(st.st_size);
    f.in.open(path, std::ios::binary);
    if (!f.in) {
        refuse_for(errno != 0 ? errno : EIO);
    }
    return f;
}

}  // namespace package
