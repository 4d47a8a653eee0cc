// SPDX-License-Identifier: GPL-3.0-or-later
// Files and folders on a POSIX system, through open_at: a folder is a descriptor opened once, and every
// step on a file in it (looking at it, reading it, making the new one, putting it in place, cleaning up)
// goes through that descriptor. A link or a second name planted by another user is not written through.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>

#include "files.h"
#include "files_backend.h"
#include "files_words.h"
#include "open_at.h"

namespace files {

using open_at::Entry;
using open_at::Fd;

struct Folder::Handle {
    Fd fd;
};

struct Reader::Handle {
    Fd fd;
};

struct Appender::Handle {
    Fd fd;
};

namespace {

constexpr int kTemporaryNameTries = 100;
// Links followed on the way to a folder, at most: a loop of them ends there.
constexpr int kMostLinks = 16;

int fd_of(const Folder& folder) {
    return folder.handle() != nullptr ? folder.handle()->fd.get() : -1;
}

Folder folder_of(Fd fd, std::string path) {
    auto handle = std::make_shared<Folder::Handle>();
    handle->fd = std::move(fd);
    return Folder(std::move(handle), std::move(path));
}

bool trusted_owner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

// The name as the last part of a path: nothing that leads out of the folder or is the folder itself.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::deque<std::string> parts_of(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

// Reads an open file from its start, never more than `max` bytes and one (a file growing meanwhile is
// then refused as too large).
bool read_all(int fd, std::string& out, std::size_t max, bool& too_large) {
    out.clear();
    too_large = false;
    char buffer[8192];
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
        if (out.size() > max) {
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

// The reason for the failure that errno holds now.
std::string failed() {
    return words::save_reason(errno != 0 ? errno : EIO);
}

// Why a file is none to read or write here; nothing when it may be.
std::optional<Failure> unfit(const struct stat& st, std::size_t max) {
    if (S_ISDIR(st.st_mode)) {
        return words::failure(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        return words::not_regular();
    }
    if (static_cast<std::uintmax_t>(st.st_size) > max) {
        return words::too_large(static_cast<std::uintmax_t>(st.st_size), max);
    }
    return std::nullopt;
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
            m_fd = Fd(::openat(folder, m_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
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
    // Hands over its descriptor, still open, for further writing.
    Fd take() { return std::move(m_fd); }
    // It now stands under another name: it stays.
    void keep() { m_kept = true; }

private:
    int m_folder;
    Fd m_fd;
    std::string m_name;
    int m_error = 0;
    bool m_kept = false;
};

// A file that root makes in another user's folder is that user's, so that the user can go on changing
// it: the owner of the folder that was opened, not of whatever has that name now.
bool give_to_folder_owner(int folder, int fd) {
    struct stat st {};
    return ::geteuid() != 0 || ::fstat(folder, &st) != 0 || st.st_uid == 0 || ::fchown(fd, st.st_uid, st.st_gid) == 0;
}

// Makes the file `name` in the open folder, where there is none yet. It appears whole or not at all,
// and never in place of something that appeared meanwhile (a link planted there, say).
std::optional<std::string> create(const Entry& at, const std::string& content) {
    Temporary temp(at.folder.get(), at.name, content);
    if (!temp.made() || temp.error() != 0) {
        return words::save_reason(temp.error());
    }
    if (!give_to_folder_owner(at.folder.get(), temp.fd())) {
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

// Replaces the regular file (described by `st`) by a new one in one step, so that its readers see the
// old content or the new, never a part. False when that cannot be done here (a folder that takes no new
// file, an owner that cannot be kept): the caller then writes in place.
bool replace(const Entry& at, const struct stat& st, const std::string& content, std::optional<std::string>& why) {
    Temporary temp(at.folder.get(), at.name, content);
    if (!temp.made()) {
        if (temp.error() != EACCES && temp.error() != EPERM && temp.error() != EROFS) {
            why = words::save_reason(temp.error());
        }
        return false;
    }
    if (temp.error() != 0) {
        why = words::save_reason(temp.error());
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
            return words::link_of_other_user();
        case Entry::Refusal::ChainOfLinks:
            return words::chain_of_links();
    }
    if (!e.via_link) {
        return std::nullopt;
    }
    if (!e.found()) {
        return e.missing() ? words::link_to_missing_file() : words::save_reason(e.error);
    }
    if (e.st.st_uid != ::geteuid()) {
        return words::link_to_other_users_file();
    }
    if (!S_ISREG(e.st.st_mode)) {
        return words::link_to_no_file();
    }
    return std::nullopt;
}

// Writes the file, its old content (at most `max` bytes) read for `compose` when `old_matters`.
std::optional<std::string> write_file(const Place& place, const Compose& compose, std::size_t max, bool old_matters) {
    if (!place.ok()) {
        return place.failure.why;
    }
    if (!plain_name(place.name)) {
        return words::save_reason(place.name.empty() ? ENOENT : EISDIR);
    }
    const Entry e = open_at::look_up_at(fd_of(place.folder), place.name, open_at::Links::Trusted);
    if (const auto why = link_refusal(e)) {
        return why;
    }
    if (!e.found()) {
        if (!e.missing() || !e.folder) {
            return words::save_reason(e.error);
        }
        return create(e, compose(std::string(), false));
    }
    if (const auto why = unfit(e.st, old_matters ? max : SIZE_MAX)) {
        return words::save_failure(*why);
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
    if (old_matters) {
        bool too_large = false;
        if (!read_all(fd.get(), old, max, too_large)) {
            return too_large ? words::too_large(max + 1, max).why : failed();
        }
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
            return words::hard_links_of_other_owner();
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

}  // namespace

std::string Folder::path_of(const std::string& name) const {
    if (m_path.empty() || m_path == ".") {
        return name;
    }
    return m_path.back() == '/' ? m_path + name : m_path + "/" + name;
}

Folder current_folder() {
    // ".": the folder the process is in, whatever its name has become since it started. Its name is for
    // messages alone.
    Fd fd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return {};
    }
    std::error_code ec;
    const std::string name = std::filesystem::current_path(ec).string();
    return folder_of(std::move(fd), ec ? std::string(".") : name);
}

OpenedFolder open_folder(const std::string& path, const Folder& from) {
    OpenedFolder out;
    const auto fail = [&out](Failure f) {
        out.failure = std::move(f);
        return out;
    };
    if (path.empty()) {
        return fail(words::failure(ENOENT));
    }
    Fd at(path.front() == '/' ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                              : ::fcntl(fd_of(from), F_DUPFD_CLOEXEC, 0));
    if (!at) {
        return fail(words::failure(errno));
    }
    std::deque<std::string> parts = parts_of(path);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        Fd node(::openat(at.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!node || ::fstat(node.get(), &st) != 0) {
            return fail(words::failure(errno));
        }
        open_at::step("folder part looked at");
        if (S_ISLNK(st.st_mode)) {
            // A link on the way: its owner's, or the system's, and not one of many.
            if (!trusted_owner(st.st_uid)) {
                return fail(words::folder_link_of_other_user(part));
            }
            if (++links > kMostLinks) {
                return fail(words::failure(ELOOP));
            }
            std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
            const ssize_t n = ::readlinkat(at.get(), part.c_str(), target.data(), target.size() - 1);
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size() - 1) {
                return fail(words::failure(n < 0 ? errno : ENOENT));
            }
            const std::string to(target.data(), static_cast<std::size_t>(n));
            std::deque<std::string> more = parts_of(to);
            parts.insert(parts.begin(), more.begin(), more.end());
            if (to.front() == '/') {
                at = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!at) {
                    return fail(words::failure(errno));
                }
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            return fail(words::failure(ENOTDIR));
        }
        at = std::move(node);
    }
    out.folder = folder_of(std::move(at), path);
    return out;
}

OpenedFolder own_folder(const Folder& parent, const std::string& name) {
    OpenedFolder out;
    if (!parent.open() || !plain_name(name)) {
        out.failure = words::failure(ENOENT);
        return out;
    }
    if (::mkdirat(fd_of(parent), name.c_str(), 0755) != 0 && errno != EEXIST) {
        out.failure = words::failure(errno);
        return out;
    }
    // Looked at without following a link: a link in its place (to someone else's folder) is refused.
    struct stat st {};
    if (::fstatat(fd_of(parent), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out.failure = words::failure(errno);
        return out;
    }
    if (S_ISLNK(st.st_mode)) {
        out.failure = words::own_folder_is_link();
        return out;
    }
    Fd fd(::openat(fd_of(parent), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        out.failure = errno == ELOOP ? words::own_folder_is_link() : words::failure(errno);
        return out;
    }
    // Nobody else may put files into a folder of its own, nor take them away; another user's folder (root
    // started with a user's home) is used as it is.
    if (st.st_uid == ::geteuid() && (st.st_mode & 022) != 0) {
        ::fchmod(fd.get(), st.st_mode & 07755);
    }
    out.folder = folder_of(std::move(fd), parent.path_of(name));
    return out;
}

Place place(const std::string& path, const Folder& from) {
    Place p;
    p.shown = path;
    std::string folder = ".";
    std::string name = path;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    p.name = name;
    if (folder == ".") {
        p.folder = from;
        if (!from.open()) {
            p.failure = words::failure(ENOENT);
        }
        return p;
    }
    OpenedFolder opened = open_folder(folder, from);
    p.folder = std::move(opened.folder);
    p.failure = std::move(opened.failure);
    return p;
}

Reader::Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

long long Reader::read(char* into, std::size_t n) {
    if (!m_handle) {
        return -1;
    }
    for (;;) {
        const ssize_t got = ::read(m_handle->fd.get(), into, n);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got;
    }
}

Reader open_reader(const Place& place, Links links) {
    Reader r;
    if (!place.ok()) {
        r.m_failure = place.failure;
        return r;
    }
    if (!plain_name(place.name)) {
        r.m_failure = words::failure(place.name.empty() ? ENOENT : EISDIR);
        return r;
    }
    // Whatever stands under the name is looked at before anything is opened: a pipe planted there must
    // not hold the program, and a device must not even be opened.
    const Entry e = open_at::look_up_at(fd_of(place.folder), place.name,
                                        links == Links::None ? open_at::Links::None : open_at::Links::Trusted);
    if (e.refusal != Entry::Refusal::None) {
        r.m_failure = e.refusal == Entry::Refusal::ChainOfLinks ? words::chain_of_links_failure()
                                                                : words::read_link_of_other_user();
        return r;
    }
    if (!e.found()) {
        r.m_failure = words::failure(e.error != 0 ? e.error : ENOENT);
        return r;
    }
    if (const auto why = unfit(e.st, SIZE_MAX)) {
        r.m_failure = *why;
        return r;
    }
    Fd fd(open_at::reopen(e, O_RDONLY | O_NONBLOCK));
    if (!fd) {
        r.m_failure = words::failure(errno);
        return r;
    }
    r.m_handle = std::make_unique<Reader::Handle>();
    r.m_handle->fd = std::move(fd);
    r.m_size = static_cast<std::uintmax_t>(e.st.st_size);
    return r;
}

std::optional<std::string> write(const Place& place, const Compose& compose, std::size_t max) {
    return write_file(place, compose, max, true);
}

std::optional<std::string> save(const Place& place, const std::string& content) {
    return write_file(
        place, [&content](const std::string&, bool) { return content; }, SIZE_MAX, false);
}

Appender::Appender() = default;
Appender::Appender(Appender&&) noexcept = default;
Appender& Appender::operator=(Appender&&) noexcept = default;
Appender::~Appender() = default;

bool Appender::write(const std::string& bytes) {
    if (!m_handle) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_handle->fd.get(), bytes.data() + done, bytes.size() - done);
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

bool Appender::flush() {
    return m_handle && ::fsync(m_handle->fd.get()) == 0;
}

Appender create_appender(const Place& place, std::string& why) {
    Appender a;
    if (!place.ok()) {
        why = place.failure.why;
        return a;
    }
    if (!plain_name(place.name)) {
        why = words::save_reason(place.name.empty() ? ENOENT : EISDIR);
        return a;
    }
    const int folder = fd_of(place.folder);
    // What stands under the name now is replaced, never written through: a link (to any file of root's),
    // a pipe that would hold the program, or a device that swallows what is written, is refused.
    const Entry e = open_at::look_up_in(folder, place.name);
    if (e.refusal != Entry::Refusal::None) {
        why = words::link_not_written_through();
        return a;
    }
    if (e.found() && !S_ISREG(e.st.st_mode)) {
        why = words::save_not_regular();
        return a;
    }
    if (!e.found() && !e.missing()) {
        why = words::save_reason(e.error);
        return a;
    }
    Temporary temp(folder, place.name, std::string());
    if (!temp.made() || temp.error() != 0) {
        why = words::save_reason(temp.error());
        return a;
    }
    if (!give_to_folder_owner(folder, temp.fd())) {
        why = failed();
        return a;
    }
    if (::renameat(folder, temp.name().c_str(), folder, place.name.c_str()) != 0) {
        why = failed();
        return a;
    }
    temp.keep();
    open_at::step("file put in place");
    a.m_handle = std::make_unique<Appender::Handle>();
    a.m_handle->fd = temp.take();
    return a;
}

namespace backend {

std::vector<std::string> all_names(const Folder& folder) {
    std::vector<std::string> out;
    const int fd = ::openat(fd_of(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            out.push_back(name);
        }
    }
    ::closedir(dir);
    return out;
}

}  // namespace backend

void set_step_hook(StepHook hook) {
    open_at::set_step_hook(hook);
}

}  // namespace files
