// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <vector>

#include "open_at.h"

namespace open_at {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

Fd::~Fd() {
    close();
}

int Fd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool Fd::close() {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

namespace {

std::atomic<StepHook> g_hook{nullptr};

// Splits "a/b/c" into "a/b" and "c", "c" into "." and "c", "/c" into "/" and "c".
void split(const std::string& path, std::string& folder, std::string& name) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        folder.assign(1, '.');
        name = p;
        return;
    }
    folder = p.substr(0, slash == 0 ? 1 : slash);
    name = p.substr(slash + 1);
}

// The working folder, opened once (keep_working_folder).
std::mutex g_working_mutex;
std::string g_working_name;
Fd g_working;

Fd open_folder(int at, const std::string& folder, int& error) {
    if (at == AT_FDCWD) {
        const std::lock_guard<std::mutex> lock(g_working_mutex);
        if (g_working && folder == g_working_name) {
            Fd fd(::fcntl(g_working.get(), F_DUPFD_CLOEXEC, 0));
            error = fd ? 0 : errno;
            step("folder opened");
            return fd;
        }
    }
    Fd fd(::openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    error = fd ? 0 : errno;
    step("folder opened");
    return fd;
}

// The name as the last part of a path: nothing that leads out of the folder or is the folder itself.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Looks up `name` in the open folder without following it.
bool look_at(Entry& e) {
    if (!plain_name(e.name)) {
        e.error = e.name.empty() ? ENOENT : EISDIR;
        return false;
    }
    e.node = Fd(::openat(e.folder.get(), e.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!e.node) {
        e.error = errno;
        return false;
    }
    if (::fstat(e.node.get(), &e.st) != 0) {
        e.error = errno;
        e.node = Fd();
        return false;
    }
    step("file looked at");
    return true;
}

bool link_allowed(const struct stat& link, Links links) {
    switch (links) {
        case Links::None:
            return false;
        case Links::Trusted:
            return link.st_uid == ::geteuid() || link.st_uid == 0;
        case Links::Any:
            return true;
    }
    return false;
}

}  // namespace

namespace {

// Looks at `e.name` in the open `e.folder`, following one link as `links` allows.
void follow(Entry& e, Links links) {
    if (!look_at(e)) {
        return;
    }
    if (!S_ISLNK(e.st.st_mode)) {
        return;
    }
    // One link, read where it stands; what it names is looked up from the link's own folder.
    e.link = e.st;
    if (!link_allowed(e.link, links)) {
        e.refusal = links == Links::None ? Entry::Refusal::LinkNotFollowed : Entry::Refusal::LinkOfOtherUser;
        e.node = Fd();
        return;
    }
    std::vector<char> target(static_cast<std::size_t>(e.link.st_size > 0 ? e.link.st_size : 255) + 2);
    const ssize_t n = ::readlinkat(e.folder.get(), e.name.c_str(), target.data(), target.size() - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size() - 1) {
        e.error = n < 0 ? errno : ENOENT;
        e.node = Fd();
        return;
    }
    step("link read");
    e.via_link = true;
    std::string target_folder;
    split(std::string(target.data(), static_cast<std::size_t>(n)), target_folder, e.name);
    Fd link_folder = std::move(e.folder);
    e.node = Fd();
    e.st = {};
    e.folder = open_folder(link_folder.get(), target_folder, e.error);
    if (!e.folder || !look_at(e)) {
        return;
    }
    if (S_ISLNK(e.st.st_mode)) {
        e.refusal = Entry::Refusal::ChainOfLinks;
        e.node = Fd();
    }
}

}  // namespace

Entry look_up(const std::string& path, Links links) {
    Entry e;
    std::string folder;
    split(path, folder, e.name);
    e.folder = open_folder(AT_FDCWD, folder, e.error);
    if (e.folder) {
        follow(e, links);
    }
    return e;
}

Entry look_up_at(int folder, const std::string& name, Links links) {
    Entry e;
    e.name = name;
    e.folder = Fd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!e.folder) {
        e.error = errno;
        return e;
    }
    follow(e, links);
    return e;
}

void keep_working_folder(const std::string& name) {
    const std::lock_guard<std::mutex> lock(g_working_mutex);
    if (g_working) {
        return;
    }
    // ".": the folder the process is in, whatever its name has become since the name was learnt.
    g_working = Fd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    g_working_name = name;
}

void forget_working_folder() {
    const std::lock_guard<std::mutex> lock(g_working_mutex);
    g_working = Fd();
    g_working_name.clear();
}

Entry look_up_in(int folder, const std::string& name) {
    Entry e;
    e.name = name;
    e.folder = Fd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!e.folder) {
        e.error = errno;
        return e;
    }
    if (look_at(e) && S_ISLNK(e.st.st_mode)) {
        e.refusal = Entry::Refusal::LinkNotFollowed;
        e.node = Fd();
    }
    return e;
}

int reopen(const Entry& entry, int flags) {
    if (!entry.node) {
        errno = ENOENT;
        return -1;
    }
    step("reopening");
    const std::string self = "/proc/self/fd/" + std::to_string(entry.node.get());
    int fd = ::open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT && S_ISREG(entry.st.st_mode)) {
        // No /proc: a regular file may be opened by its name in its open folder, without following a
        // link; the check below still tells whether it is the file that was looked at. A device is not:
        // opening it could already have an effect.
        fd = ::openat(entry.folder.get(), entry.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != entry.st.st_dev || st.st_ino != entry.st.st_ino ||
        (st.st_mode & S_IFMT) != (entry.st.st_mode & S_IFMT) || st.st_rdev != entry.st.st_rdev) {
        ::close(fd);
        errno = EXDEV;
        return -1;
    }
    step("reopened");
    return fd;
}

std::string random_name(const std::string& prefix) {
    std::uint64_t tag = 0;
    if (::getrandom(&tag, sizeof tag, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof tag)) {
        // Without the system's randomness (very early at boot): the clock, the process and a counter.
        static std::atomic<std::uint64_t> counter{0};
        tag = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
              (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^ (static_cast<std::uint64_t>(::getpid()) << 32);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
    return prefix + hex;
}

void set_step_hook(StepHook hook) {
    g_hook.store(hook);
}

void step(const char* name) {
    if (const StepHook hook = g_hook.load()) {
        hook(name);
    }
}

}  // namespace open_at
