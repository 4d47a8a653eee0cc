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
#include "texts.h"

namespace package {

OpenedFile open_file(const std::string& path) {
    const auto refuse = [&path](std::string_view why) {
        throw AppError(texts::say(texts::package_cannot_open, {path, why}));
    };
    const auto refuse_for = [&refuse](int error) { refuse(texts::system_error(error, std::strerror(error))); };
    const open_at::Entry e = open_at::look_up(path, open_at::Links::Trusted);
    if (e.refusal != open_at::Entry::Refusal::None) {
        refuse(texts::text(texts::package_link_not_followed));
    }
    if (!e.found()) {
        refuse_for(e.error != 0 ? e.error : ENOENT);
    }
    if (S_ISDIR(e.st.st_mode)) {
        refuse_for(EISDIR);
    }
    if (!S_ISREG(e.st.st_mode)) {
        refuse(texts::text(texts::package_not_regular_file));
    }
    const open_at::Fd fd(open_at::reopen(e, O_RDONLY | O_NONBLOCK));
    if (!fd) {
        refuse_for(errno);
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
        refuse_for(errno);
    }
    return f;
}

}  // namespace package
