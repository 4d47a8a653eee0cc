// SPDX-License-Identifier: GPL-3.0-or-later
// Makes a file or folder immutable (chattr +i) for the life of the object. Even root cannot create,
// change or remove anything in an immutable folder, so this is how tests get a folder that cannot be
// written. Needs a file system with attributes and CAP_LINUX_IMMUTABLE; ok() says whether it worked.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

class ScopedImmutable {
public:
    explicit ScopedImmutable(std::filesystem::path path) : m_path(std::move(path)) { m_ok = set(true); }
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;
    ~ScopedImmutable() {
        if (m_ok) {
            set(false);
        }
    }
    bool ok() const { return m_ok; }

private:
    bool set(bool on) {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::filesystem::path m_path;
    bool m_ok = false;
};
