// SPDX-License-Identifier: GPL-3.0-or-later
#include "uucp_lock.h"

#include "open_at.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

namespace uucp_lock {
namespace {

std::vector<std::string>& folder_setting() {
    static std::vector<std::string> folders = [] {
        // A folder of one's own for the locks, for tests and for trying the program beside another
        // copy of it; the usual folders otherwise.
        const char* own = std::getenv("KIWEL_LOCK_DIR");
        return own != nullptr && *own != '\0' ? std::vector<std::string>{own}
                                              : std::vector<std::string>{"/run/lock", "/var/lock"};
    }();
    return folders;
}

// The lock files this process holds, in fixed storage so that they can be removed however the
// program ends: at exit, at a quick exit, and on std::terminate.
constexpr std::size_t kMaxHeld = 8;
std::array<std::array<char, 512>, kMaxHeld> g_held{};

void remove_held() noexcept {
    for (auto& file : g_held) {
        if (file[0] != '\0') {
            ::unlink(file.data());
            file[0] = '\0';
        }
    }
}

std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
    remove_held();
    if (g_previous_terminate != nullptr) {
        g_previous_terminate();
    }
    std::abort();
}

// Links on several threads take and give back their slots at the same time.
std::mutex g_held_mutex;

void remember(const std::string& file) {
    static const bool hooked = [] {
        std::atexit(remove_held);
        std::at_quick_exit(remove_held);
        g_previous_terminate = std::set_terminate(on_terminate);
        return true;
    }();
    (void)hooked;
    const std::lock_guard<std::mutex> hold(g_held_mutex);
    for (auto& slot : g_held) {
        if (slot[0] == '\0' && file.size() < slot.size()) {
            std::memcpy(slot.data(), file.c_str(), file.size() + 1);
            return;
        }
    }
}

void forget(const std::string& file) {
    const std::lock_guard<std::mutex> hold(g_held_mutex);
    for (auto& slot : g_held) {
        if (file == slot.data()) {
            slot[0] = '\0';
        }
    }
}

// A lock file is "%10d\n" (eleven bytes) in every program that writes one; anything much longer is no
// lock file and is not read.
constexpr off_t kMaxLockSize = 128;

// What a lock file holds, as far as it can be read without being led astray.
struct LockFile {
    enum class Kind {
        Missing,     // there is none
        Pid,         // a process id, `pid`
        Unwritten,   // empty or blank: a lock that another program may be writing this moment
        Garbage,     // something no program writes as a lock
        Unreadable,  // no regular file of a lock's size, a link, or closed to us: another program's
    };
    Kind kind = Kind::Missing;
    int pid = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    bool young = false;  // written within kUnwrittenLockAge
};

// A lock that says no process id may be one that another program has just made and not yet written:
// it counts as held until it is this old.
constexpr auto kUnwrittenLockAge = std::chrono::seconds(10);

// Reads the lock file that `e` looked at. Never waits and never follows a link: anyone may put a pipe,
// a link or a huge file under a lock's name in the shared lock folder, and only a regular file of a
// lock's size is opened at all.
LockFile inspect(const open_at::Entry& e) {
    LockFile lock;
    if (!e.found()) {
        lock.kind = e.missing() && e.refusal == open_at::Entry::Refusal::None ? LockFile::Kind::Missing
                                                                              : LockFile::Kind::Unreadable;
        return lock;
    }
    lock.dev = e.st.st_dev;
    lock.ino = e.st.st_ino;
    if (!S_ISREG(e.st.st_mode) || e.st.st_size > kMaxLockSize) {
        lock.kind = LockFile::Kind::Unreadable;
        return lock;
    }
    const int fd = open_at::reopen(e, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        lock.kind = errno == EXDEV ? LockFile::Kind::Unwritten : LockFile::Kind::Unreadable;
        lock.young = true;  // it changed this moment: someone is at work on it
        return lock;
    }
    struct stat st {};
    char buf[kMaxLockSize + 1] = {};
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0) {
        n = ::read(fd, buf, sizeof buf - 1);
    }
    ::close(fd);
    if (n < 0) {
        lock.kind = LockFile::Kind::Unreadable;
        return lock;
    }
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
    lock.young = age < kUnwrittenLockAge;
    std::size_t i = 0;
    while (i < static_cast<std::size_t>(n) && (buf[i] == ' ' || buf[i] == '\t')) {
        ++i;
    }
    if (i == static_cast<std::size_t>(n) || buf[i] == '\n') {
        lock.kind = LockFile::Kind::Unwritten;
        return lock;
    }
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(buf + i, &end, 10);
    const bool number = end != buf + i && errno == 0 && pid > 0 && pid <= INT_MAX;
    while (number && end < buf + n && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) {
        ++end;
    }
    if (number && end == buf + n) {
        lock.kind = LockFile::Kind::Pid;
        lock.pid = static_cast<int>(pid);
        return lock;
    }
    // The old binary form: the process id as the four bytes of an int, as older serial programs write it.
    std::int32_t binary = 0;
    if (n == static_cast<ssize_t>(sizeof binary)) {
        std::memcpy(&binary, buf, sizeof binary);
        if (binary > 0) {
            lock.kind = LockFile::Kind::Pid;
            lock.pid = binary;
            return lock;
        }
    }
    lock.kind = LockFile::Kind::Garbage;
    return lock;
}

LockFile inspect(int folder, const std::string& name) {
    return inspect(open_at::look_up_in(folder, name));
}

LockFile inspect(const std::string& file) {
    return inspect(open_at::look_up(file, open_at::Links::None));
}

bool running(int pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool held_here(const std::string& file) {
    for (const auto& slot : g_held) {
        if (file == slot.data()) {
            return true;
        }
    }
    return false;
}

enum class State { Free, Held, Stale };

// What a lock file says: no lock, a lock of a running process, or a lock that may be taken over. A
// process id of our own counts as running only for a lock this process holds: the same id in a lock
// left from before (a container's process ids repeat) is stale.
State state_of(const std::string& file, const LockFile& lock) {
    switch (lock.kind) {
        case LockFile::Kind::Missing:
            return State::Free;
        case LockFile::Kind::Unreadable:
            return State::Held;
        case LockFile::Kind::Unwritten:
            return lock.young ? State::Held : State::Stale;
        case LockFile::Kind::Garbage:
            return State::Stale;
        case LockFile::Kind::Pid:
            break;
    }
    if (lock.pid == static_cast<int>(::getpid())) {
        return held_here(file) ? State::Held : State::Stale;
    }
    return running(lock.pid) ? State::Held : State::Stale;
}

Outcome held(const std::string& file, const LockFile& lock) {
    Outcome o{Outcome::Kind::Held, file, lock.kind == LockFile::Kind::Pid ? lock.pid : -1};
    o.unreadable = lock.kind != LockFile::Kind::Pid;
    return o;
}

// Our whole lock under a new name in the open lock folder, ready to be put in place. The name cannot
// be guessed, so nothing planted in advance can make the program go without its lock. "" when the
// folder takes no new file.
std::string make_whole_lock(int folder) {
    for (int i = 0; i < 100; ++i) {
        const std::string temp = open_at::random_name("LTMP.");
        const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {};
        }
        char text[16];
        const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
        const bool written = ::write(fd, text, static_cast<std::size_t>(len)) == len;
        ::close(fd);
        if (!written) {
            ::unlinkat(folder, temp.c_str(), 0);
            return {};
        }
        return temp;
    }
    return {};
}

// Whether the lock file `file` is now ours.
bool ours(const std::string& file) {
    const LockFile lock = inspect(file);
    return lock.kind == LockFile::Kind::Pid && lock.pid == static_cast<int>(::getpid());
}

enum class Made { Taken, Exists, Unusable };

// Puts our lock under `name` in the open folder where there is none: it appears whole or not at all,
// and two programs cannot both make it.
Made create(int folder, const std::string& name) {
    const std::string temp = make_whole_lock(folder);
    if (temp.empty()) {
        return Made::Unusable;
    }
    const bool linked = ::linkat(folder, temp.c_str(), folder, name.c_str(), 0) == 0;
    const int link_error = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    if (linked) {
        // Made where there was none: ours.
        return Made::Taken;
    }
    return link_error == EEXIST ? Made::Exists : Made::Unusable;
}

enum class Takeover { Taken, Kept, Changed };

// How long a takeover waits for another program that is taking over the same stale lock.
constexpr int kTakeoverTries = 200;
constexpr auto kTakeoverPause = std::chrono::milliseconds(5);

// Replaces the stale lock `stale`, found under `name` in the open folder, by ours. Programs that find
// one stale lock at the same moment take turns by a file lock on that stale file; each one, in its
// turn, checks that the name still leads to that very file before it puts its own lock over it. So
// only the first replaces it, and the others find a lock that is not the stale one and look again.
// Never replaces a lock that was not found stale. A file lock that is never let go (anyone may lock a
// file they can read) makes the port count as held.
Takeover take_over(int folder, const std::string& name, const LockFile& stale) {
    const open_at::Entry e = open_at::look_up_in(folder, name);
    if (!e.found()) {
        return e.missing() && e.refusal == open_at::Entry::Refusal::None ? Takeover::Changed : Takeover::Kept;
    }
    if (e.st.st_dev != stale.dev || e.st.st_ino != stale.ino || !S_ISREG(e.st.st_mode)) {
        return Takeover::Changed;
    }
    const int fd = open_at::reopen(e, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        return errno == EXDEV ? Takeover::Changed : Takeover::Kept;
    }
    bool turn = false;
    for (int i = 0; i < kTakeoverTries && !turn; ++i) {
        turn = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!turn && errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        if (!turn) {
            std::this_thread::sleep_for(kTakeoverPause);
        }
    }
    if (!turn) {
        ::close(fd);
        return Takeover::Kept;
    }
    Takeover result = Takeover::Changed;
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == stale.dev &&
        now.st_ino == stale.ino) {
        const std::string temp = make_whole_lock(folder);
        if (temp.empty()) {
            result = Takeover::Kept;
        } else if (::renameat(folder, temp.c_str(), folder, name.c_str()) == 0) {
            result = Takeover::Taken;
        } else {
            // A lock we may not replace (another user's, in a folder that protects it) still keeps the
            // port: its owner may be alive after all, for all we can tell.
            ::unlinkat(folder, temp.c_str(), 0);
            result = Takeover::Kept;
        }
    }
    ::close(fd);  // lets the next program have its turn
    return result;
}

}  // namespace

void set_folders(std::vector<std::string> folders) {
    folder_setting() = std::move(folders);
}

const std::vector<std::string>& folders() {
    return folder_setting();
}

std::string lock_name(const std::string& device_path) {
    std::error_code ec;
    std::filesystem::path node = std::filesystem::canonical(device_path, ec);
    if (ec) {
        node = device_path;
    }
    const std::string text = node.string();
    std::string name;
    if (text.rfind("/dev/", 0) == 0) {
        name = text.substr(5);
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
    } else {
        name = node.filename().string();
    }
    return "LCK.." + name;
}

Outcome acquire(const std::string& device_path) {
    const std::string name = lock_name(device_path);
    // Each folder is opened once: every look at a lock and every change to one goes through it.
    std::vector<open_at::Fd> open_folders;
    for (const std::string& folder : folder_setting()) {
        open_folders.emplace_back(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    // Another program may take or drop a lock while we look: after such a change, look again.
    for (int round = 0; round < 5; ++round) {
        bool changed = false;
        // A lock in any of the folders counts, also in one where this process could not make its own.
        for (std::size_t i = 0; i < open_folders.size() && !changed; ++i) {
            if (!open_folders[i]) {
                continue;
            }
            const int folder = open_folders[i].get();
            const std::string file = folder_setting()[i] + "/" + name;
            const LockFile lock = inspect(folder, name);
            const State state = state_of(file, lock);
            if (state == State::Held) {
                return held(file, lock);
            }
            if (state == State::Stale) {
                switch (take_over(folder, name, lock)) {
                    case Takeover::Taken:
                        remember(file);
                        return {Outcome::Kind::Taken, file, static_cast<int>(::getpid())};
                    case Takeover::Kept:
                        return held(file, lock);
                    case Takeover::Changed:
                        changed = true;
                        break;
                }
            }
        }
        if (changed) {
            continue;
        }
        for (std::size_t i = 0; i < open_folders.size(); ++i) {
            if (!open_folders[i]) {
                continue;  // a folder that is missing or closed to us: the next one, if any
            }
            const std::string file = folder_setting()[i] + "/" + name;
            const Made made = create(open_folders[i].get(), name);
            if (made == Made::Taken) {
                remember(file);
                return {Outcome::Kind::Taken, file, static_cast<int>(::getpid())};
            }
            if (made == Made::Exists) {
                // Another program made it in the meantime.
                changed = true;
                break;
            }
        }
        if (!changed) {
            return {};
        }
    }
    // The lock keeps changing hands: someone else is busy with the port.
    return {Outcome::Kind::Held, folder_setting().front() + "/" + name, -1, true};
}

void remove_all_now() {
    remove_held();
}

void release(const std::string& file) {
    if (file.empty()) {
        return;
    }
    forget(file);
    if (ours(file)) {
        ::unlink(file.c_str());
    }
}

}  // namespace uucp_lock
