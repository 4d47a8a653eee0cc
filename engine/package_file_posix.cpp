// SPDX-License-Identifier: GPL-3.0-or-later
// A package is looked at before it is opened, and the file looked at is the file read: a pipe, a device
// or a folder put under a package's name (or swapped in while the list is read) is refused without
// being opened, and so without waiting for it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app_error.h"
#include "open_at.h"
#include "package_file.h"

namespace package {

OpenedFile open_file(const std::string& path) {
    const auto refuse = [&path](const std::string& why) {
        throw AppError("Cannot open file \"" + path + "\". " + why);
    };
    const open_at::Entry e = open_at::look_up(path, open_at::Links::Trusted);
    if (e.refusal != open_at::Entry::Refusal::None) {
        refuse("It is a link of another user, or a link to a link, and is not followed");
    }
    if (!e.found()) {
        refuse(std::strerror(e.error != 0 ? e.error : ENOENT));
    }
    if (S_ISDIR(e.st.st_mode)) {
        refuse(std::strerror(EISDIR));
    }
    if (!S_ISREG(e.st.st_mode)) {
        refuse("Not a regular file");
    }
    const open_at::Fd fd(open_at::reopen(e, O_RDONLY | O_NONBLOCK));
    if (!fd) {
        refuse(std::strerror(errno));
    }
    // The stream reads the descriptor's own file: /proc/self/fd/N opens the very file that is open
    // there, whatever stands under its name now. Without /proc, the name, checked just above.
    OpenedFile f;
    f.size = static_cast<std::uintmax_t>(e.st.st_size);
    f.in.open("/proc/self/fd/" + std::to_string(fd.get()), std::ios::binary);
    if (!f.in) {
        f.in.clear();
        f.in.open(path, std::ios::binary);
    }
    if (!f.in) {
        refuse(std::strerror(errno));
    }
    return f;
}

}  // namespace package
