// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file on a POSIX system, written as the file it is. The program is often run as root
// (serial ports want the dialout group), in folders that belong to other users, so nothing here may
// be led to write somewhere else: a link or a second name planted by another user is not written
// through, and nothing is resolved by hand between a check and a use.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "ini_storage.h"

namespace ini_storage {
namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryNameTries = 100;

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes it now; false when the close reported an error.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

std::string too_large_text(const std::string& size) {
    return "it is " + size + " long, and a settings file is at most " + std::to_string(kMaxSize / 1024) + " KiB";
}

// Why an open file is no settings file of ours; nothing when it is one.
std::optional<std::string> unfit(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        return "it is not a regular file";
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxSize) {
        return too_large_text(std::to_string(st.st_size) + " bytes");
    }
    return std::nullopt;
}

// Reads an open file from its start, never more than kMaxSize bytes and one (a file growing meanwhile
// is then refused as too large).
bool read_all(int fd, std::string& out, bool& too_large) {
    out.clear();
    too_large = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(out.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxSize) {
            too_large = true;
            return false;
        }
    }
}

bool write_all(int fd, const std::string& content, off_t at) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `content` over the open file itself: its other names, its mode and its extended attributes
// (access lists among them) stay as they are. It is cut to the new length only after everything was
// written.
bool rewrite_in_place(int fd, const std::string& content) {
    return write_all(fd, content, 0) && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && ::fsync(fd) == 0;
}

bool has_extended_attributes(int fd) {
    return ::flistxattr(fd, nullptr, 0) > 0;
}

// A name for a temporary file next to `target` that nobody else uses at this moment; the exclusive
// create settles any clash.
fs::path temporary_name(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t tag =
        ticks ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^ static_cast<std::uint64_t>(::getpid());
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
    fs::path name = target;
    name.replace_filename("." + target.filename().string() + "." + hex + ".tmp");
    return name;
}

// A new file of our own next to `target`, holding `content` on the disk. Never opens what someone put
// there: the name is new, and a link of that name makes the create fail.
struct Temporary {
    fs::path path;
    int error = 0;  // errno of the failure; 0 when it worked

    Temporary(const fs::path& target, const std::string& content) {
        int fd = -1;
        for (int i = 0; i < kTemporaryNameTries && fd < 0; ++i) {
            path = temporary_name(target);
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            error = errno;
            path.clear();
            return;
        }
        m_fd = fd;
        if (!write_all(fd, content, 0)) {
            error = errno != 0 ? errno : EIO;
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!path.empty() && !m_kept) {
            ::unlink(path.c_str());
        }
    }

    int fd() const { return m_fd; }
    bool ok() const { return !path.empty() && error == 0; }
    // Makes it reach the disk and closes it.
    bool finish() {
        const bool synced = ::fsync(m_fd) == 0;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        return synced && closed;
    }
    // It now stands under another name: it stays.
    void keep() { m_kept = true; }

private:
    int m_fd = -1;
    bool m_kept = false;
};

fs::path folder_of(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Makes the file `path`, which is not there yet. It appears whole or not at all, and never in place of
// something that appeared meanwhile (a link planted there, say).
std::optional<std::string> create(const std::string& path, const std::string& content) {
    Temporary temp(path, content);
    if (!temp.ok()) {
        return std::string();
    }
    // A file that root makes in another user's folder is that user's, so that the user can go on
    // changing it.
    struct stat folder {};
    if (::geteuid() == 0 && ::stat(folder_of(path).c_str(), &folder) == 0 && folder.st_uid != 0 &&
        ::fchown(temp.fd(), folder.st_uid, folder.st_gid) != 0) {
        return std::string();
    }
    if (!temp.finish()) {
        return std::string();
    }
    if (::renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            return std::string();
        }
        // A file system without that kind of rename: a second name, which fails just the same when the
        // name is taken.
        if (::link(temp.path.c_str(), path.c_str()) != 0) {
            return std::string();
        }
        return std::nullopt;  // the temporary name goes with `temp`
    }
    temp.keep();
    return std::nullopt;
}

// Replaces the regular file `path` (open as `fd`, described by `st`) by a new one in one step, so that
// its readers see the old content or the new, never a part. False when that cannot be done here (a
// folder that takes no new file, an owner that cannot be kept): the caller then writes in place.
bool replace(const std::string& path, const struct stat& st, const std::string& content, bool& failed) {
    failed = false;
    Temporary temp(path, content);
    if (temp.path.empty()) {
        failed = temp.error != EACCES && temp.error != EPERM && temp.error != EROFS;
        return false;
    }
    if (!temp.ok()) {
        failed = true;
        return false;
    }
    // The file keeps who may read and write it, and whose it is (root writing in a user's folder).
    ::fchmod(temp.fd(), st.st_mode & 07777);
    struct stat now {};
    if (::fstat(temp.fd(), &now) != 0 ||
        ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && ::fchown(temp.fd(), st.st_uid, st.st_gid) != 0)) {
        return false;
    }
    if (!temp.finish() || ::rename(temp.path.c_str(), path.c_str()) != 0) {
        failed = true;
        return false;
    }
    temp.keep();
    return true;
}

// Writes through a symbolic link: only one that belongs to whoever runs the program, to a file of that
// same user. A link that another user made (in a folder of theirs, where root may be led to run the
// program) is never followed for writing; the system's protection of links in shared folders does not
// cover a link in the user's own folder.
std::optional<std::string> write_through_link(const std::string& path, const struct stat& link,
                                              const Compose& compose) {
    const uid_t me = ::geteuid();
    if (link.st_uid != me) {
        return "it is a link that belongs to another user, and is not followed for writing";
    }
    Fd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return errno == ENOENT ? "it is a link to a file that does not exist" : std::string();
    }
    struct stat target {};
    struct stat again {};
    if (::fstat(fd.get(), &target) != 0 || ::lstat(path.c_str(), &again) != 0 || again.st_ino != link.st_ino ||
        again.st_dev != link.st_dev) {
        return std::string();
    }
    if (target.st_uid != me) {
        return "it is a link to a file that belongs to another user, and is not followed for writing";
    }
    if (const auto why = unfit(target)) {
        return "it is a link to a file that " + why->substr(3);
    }
    std::string old;
    bool too_large = false;
    if (!read_all(fd.get(), old, too_large)) {
        return std::string();
    }
    // The link stays a link: the file it names gets the new content, where it is.
    if (!rewrite_in_place(fd.get(), compose(old, true)) || !fd.close()) {
        return std::string();
    }
    return std::nullopt;
}

}  // namespace

Loaded read(const std::string& path) {
    Loaded loaded;
    // O_NONBLOCK: a pipe planted under the name must not hold the program; it is refused below.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        loaded.result = errno == ENOENT ? Loaded::Result::Missing : Loaded::Result::Failed;
        return loaded;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        loaded.result = Loaded::Result::Failed;
        return loaded;
    }
    if (const auto why = unfit(st)) {
        loaded.result = Loaded::Result::Refused;
        loaded.why = *why;
        loaded.size = S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0;
        return loaded;
    }
    bool too_large = false;
    if (!read_all(fd.get(), loaded.text, too_large)) {
        loaded.result = too_large ? Loaded::Result::Refused : Loaded::Result::Failed;
        loaded.why = too_large ? too_large_text("more than " + std::to_string(kMaxSize) + " bytes") : std::string();
        loaded.size = too_large ? kMaxSize + 1 : 0;
        loaded.text.clear();
        return loaded;
    }
    loaded.result = Loaded::Result::Loaded;
    return loaded;
}

std::optional<std::string> write(const std::string& path, const Compose& compose) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT) {
            return std::string();
        }
        return create(path, compose(std::string(), false));
    }
    if (S_ISLNK(entry.st_mode)) {
        return write_through_link(path, entry, compose);
    }
    if (!S_ISREG(entry.st_mode)) {
        return "it is not a regular file";
    }
    // O_NOFOLLOW: should the name turn into a link meanwhile, it is not followed.
    Fd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_ino != entry.st_ino || st.st_dev != entry.st_dev) {
        return std::string();
    }
    if (const auto why = unfit(st)) {
        return why;
    }
    std::string old;
    bool too_large = false;
    if (!read_all(fd.get(), old, too_large)) {
        return too_large ? too_large_text("more than " + std::to_string(kMaxSize) + " bytes") : std::string();
    }
    const std::string content = compose(old, true);
    if (st.st_nlink > 1) {
        // Its other names must see the change, so it is written where it is: only a file of whoever owns
        // its folder. A second name planted in a user's folder for a file of another owner (a system
        // file, say) is not written.
        struct stat folder {};
        if (::stat(folder_of(path).c_str(), &folder) != 0 || folder.st_uid != st.st_uid) {
            return "it has other names (hard links) and belongs to another user than its folder";
        }
        return rewrite_in_place(fd.get(), content) && fd.close() ? std::nullopt : std::optional(std::string());
    }
    if (has_extended_attributes(fd.get())) {
        // Access lists and other attributes belong to the file: it keeps them when written in place.
        return rewrite_in_place(fd.get(), content) && fd.close() ? std::nullopt : std::optional(std::string());
    }
    bool failed = false;
    if (replace(path, st, content, failed)) {
        return std::nullopt;
    }
    if (failed) {
        return std::string();
    }
    // As the system's own routines do: a file that may be written is written where it is.
    return rewrite_in_place(fd.get(), content) && fd.close() ? std::nullopt : std::optional(std::string());
}

}  // namespace ini_storage
