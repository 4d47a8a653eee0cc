// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file on a POSIX system, written as the file it is. The program is often run as root
// (serial ports want the dialout group), in folders that belong to other users, so nothing here may
// be led to write somewhere else. The file's folder is opened once, and every step (looking at the
// file, reading it, making the new one, putting it in place, cleaning up) goes through that open
// folder: renaming the folder, or putting a link in its place, between two steps changes nothing. A
// link or a second name planted by another user is not written through.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "ini_storage.h"
#include "open_at.h"
#include "texts.h"

namespace ini_storage {
namespace {

using open_at::Entry;
using open_at::Fd;

constexpr int kTemporaryNameTries = 100;

std::string too_large_text(std::uintmax_t size) {
    return texts::say(texts::save_too_large, {texts::count(size, texts::n_bytes), std::to_string(kMaxSize / 1024)});
}

// The system's reason for a failed step, and what the user can do about it.
std::string reason(int error) {
    const std::string system = texts::system_error(error, std::strerror(error));
    switch (error) {
        case EACCES:
        case EPERM:
            return texts::say(texts::save_no_access, {system});
        case EROFS:
            return texts::say(texts::save_read_only, {system});
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return texts::say(texts::save_no_space, {system});
        case ENOENT:
            return texts::say(texts::save_no_folder, {system});
        case EXDEV:
            return std::string(texts::text(texts::save_changed_meanwhile));
        default:
            return texts::say(texts::save_other_reason, {system});
    }
}

// The reason for the failure that errno holds now.
std::string failed() {
    return reason(errno != 0 ? errno : EIO);
}

// Why a file is no settings file of ours; nothing when it is one.
std::optional<std::string> unfit(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        return std::string(texts::text(texts::save_not_regular_file));
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxSize) {
        return too_large_text(static_cast<std::uintmax_t>(st.st_size));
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
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `content` over the open file itself: its other names, its mode and its extended attributes
// (access lists among them) stay as they are. It is cut to the new length only after everything was
// written.
std::optional<std::string> rewrite_in_place(Fd& fd, const std::string& content) {
    if (!write_all(fd.get(), content, 0) || ::ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0 ||
        ::fsync(fd.get()) != 0 || !fd.close()) {
        return failed();
    }
    return std::nullopt;
}

bool has_extended_attributes(int fd) {
    return ::flistxattr(fd, nullptr, 0) > 0;
}

// A new file of our own in the open folder, holding `content` on the disk, under a name nobody can
// guess: a name planted in advance cannot make the save fail or lead it anywhere, and a link of that
// name makes the create fail. It is removed again, through the same folder, unless it was kept.
class Temporary {
public:
    Temporary(int folder, const std::string& target, const std::string& content) : m_folder(folder) {
        for (int i = 0; i < kTemporaryNameTries && !m_fd; ++i) {
            m_name = open_at::random_name("." + target + ".");
            m_fd = Fd(::openat(folder, m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!m_fd && errno != EEXIST) {
                break;
            }
        }
        if (!m_fd) {
            m_error = errno;
            m_name.clear();
            return;
        }
        open_at::step("temporary made");
        if (!write_all(m_fd.get(), content, 0)) {
            m_error = errno;
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        m_fd.close();
        if (!m_name.empty() && !m_kept) {
            ::unlinkat(m_folder, m_name.c_str(), 0);
        }
    }

    const std::string& name() const { return m_name; }
    int fd() const { return m_fd.get(); }
    bool made() const { return !m_name.empty(); }
    int error() const { return m_error; }
    // Makes it reach the disk and closes it.
    bool finish() {
        const bool synced = ::fsync(m_fd.get()) == 0;
        return m_fd.close() && synced;
    }
    // It now stands under another name: it stays.
    void keep() { m_kept = true; }

private:
    int m_folder;
    Fd m_fd;
    std::string m_name;
    int m_error = 0;
    bool m_kept = false;
};

// Makes the file `name` in the open folder, where there is none yet. It appears whole or not at all,
// and never in place of something that appeared meanwhile (a link planted there, say).
std::optional<std::string> create(const Entry& at, const std::string& content) {
    Temporary temp(at.folder.get(), at.name, content);
    if (!temp.made() || temp.error() != 0) {
        return reason(temp.error());
    }
    // A file that root makes in another user's folder is that user's, so that the user can go on
    // changing it: the owner of the folder that was opened, not of whatever has that name now.
    struct stat folder {};
    if (::geteuid() == 0 && ::fstat(at.folder.get(), &folder) == 0 && folder.st_uid != 0 &&
        ::fchown(temp.fd(), folder.st_uid, folder.st_gid) != 0) {
        return failed();
    }
    if (!temp.finish()) {
        return failed();
    }
    open_at::step("temporary written");
    const int dir = at.folder.get();
    if (::renameat2(dir, temp.name().c_str(), dir, at.name.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) {
            return failed();
        }
        // A file system without that kind of rename: a second name, which fails just the same when the
        // name is taken.
        if (::linkat(dir, temp.name().c_str(), dir, at.name.c_str(), 0) != 0) {
            return failed();
        }
        return std::nullopt;  // the temporary name goes with `temp`
    }
    temp.keep();
    open_at::step("file put in place");
    return std::nullopt;
}

// Replaces the regular file (open as `fd`, described by `st`) by a new one in one step, so that its
// readers see the old content or the new, never a part. False when that cannot be done here (a folder
// that takes no new file, an owner that cannot be kept): the caller then writes in place.
bool replace(const Entry& at, const struct stat& st, const std::string& content, std::optional<std::string>& why) {
    Temporary temp(at.folder.get(), at.name, content);
    if (!temp.made()) {
        if (temp.error() != EACCES && temp.error() != EPERM && temp.error() != EROFS) {
            why = reason(temp.error());
        }
        return false;
    }
    if (temp.error() != 0) {
        why = reason(temp.error());
        return false;
    }
    // The file keeps who may read and write it, and whose it is (root writing in a user's folder).
    ::fchmod(temp.fd(), st.st_mode & 07777);
    struct stat now {};
    if (::fstat(temp.fd(), &now) != 0 ||
        ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) && ::fchown(temp.fd(), st.st_uid, st.st_gid) != 0)) {
        return false;
    }
    if (!temp.finish()) {
        why = failed();
        return false;
    }
    open_at::step("temporary written");
    if (::renameat(at.folder.get(), temp.name().c_str(), at.folder.get(), at.name.c_str()) != 0) {
        why = failed();
        return false;
    }
    temp.keep();
    open_at::step("file put in place");
    return true;
}

// Why a looked-up name is not written through; nothing when it may be.
std::optional<std::string> link_refusal(const Entry& e) {
    switch (e.refusal) {
        case Entry::Refusal::None:
            break;
        case Entry::Refusal::LinkNotFollowed:
        case Entry::Refusal::LinkOfOtherUser:
            return std::string(texts::text(texts::save_link_of_other_user));
        case Entry::Refusal::ChainOfLinks:
            return std::string(texts::text(texts::save_chain_of_links));
    }
    if (!e.via_link) {
        return std::nullopt;
    }
    if (!e.found()) {
        return e.missing() ? std::string(texts::text(texts::save_link_to_missing_file)) : reason(e.error);
    }
    if (e.st.st_uid != ::geteuid()) {
        return std::string(texts::text(texts::save_link_to_other_users_file));
    }
    if (!S_ISREG(e.st.st_mode)) {
        return std::string(texts::text(texts::save_link_to_no_file));
    }
    return std::nullopt;
}

}  // namespace

void keep_working_folder(const std::string& folder) {
    open_at::keep_working_folder(folder);
}

void forget_working_folder() {
    open_at::forget_working_folder();
}

Loaded read(const std::string& path) {
    Loaded loaded;
    // Whatever stands under the name is looked at before anything is opened: a pipe planted there must
    // not hold the program, and a device must not even be opened.
    const Entry e = open_at::look_up(path, open_at::Links::Trusted);
    if (e.refusal != Entry::Refusal::None) {
        loaded.result = Loaded::Result::Refused;
        loaded.why = texts::text(e.refusal == Entry::Refusal::ChainOfLinks ? texts::save_chain_of_links
                                                                           : texts::read_link_of_other_user);
        return loaded;
    }
    if (!e.found()) {
        loaded.result = e.missing() ? Loaded::Result::Missing : Loaded::Result::Failed;
        return loaded;
    }
    if (const auto why = unfit(e.st)) {
        loaded.result = Loaded::Result::Refused;
        loaded.why = *why;
        loaded.size = S_ISREG(e.st.st_mode) ? static_cast<std::uintmax_t>(e.st.st_size) : 0;
        return loaded;
    }
    Fd fd(open_at::reopen(e, O_RDONLY | O_NONBLOCK));
    if (!fd) {
        loaded.result = Loaded::Result::Failed;
        return loaded;
    }
    bool too_large = false;
    if (!read_all(fd.get(), loaded.text, too_large)) {
        loaded.result = too_large ? Loaded::Result::Refused : Loaded::Result::Failed;
        loaded.why = too_large ? too_large_text(kMaxSize + 1) : std::string();
        loaded.size = too_large ? kMaxSize + 1 : 0;
        loaded.text.clear();
        return loaded;
    }
    loaded.result = Loaded::Result::Loaded;
    return loaded;
}

std::optional<std::string> write(const std::string& path, const Compose& compose) {
    const Entry e = open_at::look_up(path, open_at::Links::Trusted);
    if (const auto why = link_refusal(e)) {
        return why;
    }
    if (!e.found()) {
        if (!e.missing() || !e.folder) {
            return reason(e.error);
        }
        return create(e, compose(std::string(), false));
    }
    if (const auto why = unfit(e.st)) {
        return why;
    }
    Fd fd(open_at::reopen(e, O_RDWR | O_NONBLOCK));
    if (!fd) {
        return failed();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return failed();
    }
    std::string old;
    bool too_large = false;
    if (!read_all(fd.get(), old, too_large)) {
        return too_large ? too_large_text(kMaxSize + 1) : failed();
    }
    const std::string content = compose(old, true);
    if (e.via_link) {
        // The link stays a link: the file it names gets the new content, where it is.
        return rewrite_in_place(fd, content);
    }
    if (st.st_nlink > 1) {
        // Its other names must see the change, so it is written where it is: only a file of whoever owns
        // its folder. A second name planted in a user's folder for a file of another owner (a system
        // file, say) is not written.
        struct stat folder {};
        if (::fstat(e.folder.get(), &folder) != 0 || folder.st_uid != st.st_uid) {
            return std::string(texts::text(texts::save_hard_links_of_other_owner));
        }
        return rewrite_in_place(fd, content);
    }
    if (has_extended_attributes(fd.get())) {
        // Access lists and other attributes belong to the file: it keeps them when written in place.
        return rewrite_in_place(fd, content);
    }
    std::optional<std::string> why;
    if (replace(e, st, content, why)) {
        return std::nullopt;
    }
    if (why) {
        return why;
    }
    // As the system's own routines do: a file that may be written is written where it is.
    return rewrite_in_place(fd, content);
}

}  // namespace ini_storage
