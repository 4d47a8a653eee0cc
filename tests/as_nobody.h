// SPDX-License-Identifier: GPL-3.0-or-later
// The unprivileged user "nobody", for tests of what a user may not do. The tests often run as root,
// who may do anything, so such a part runs in a child process that has given up root.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace as_nobody {

inline constexpr unsigned kUid = 65534;
inline constexpr unsigned kGid = 65534;

inline bool running_as_root() {
    return ::geteuid() == 0;
}

// Gives `path` to "nobody" (a link itself, not what it names).
inline void give(const std::filesystem::path& path) {
    [[maybe_unused]] const int r = ::lchown(path.c_str(), kUid, kGid);
}

// Runs `body` in a child process as "nobody" and gives its answer: false too when the child could not
// give up root, or ended otherwise.
inline bool run(const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kGid) == 0 && ::setuid(kUid) == 0;
        ::_exit(dropped && body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace as_nobody
