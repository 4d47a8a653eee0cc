#include "uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

namespace uucp_lock {
namespace {

std::vector<std::string>& folder_setting() {
    static std::vector<std::string> folders = {"/run/lock", "/var/lock"};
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

void remember(const std::string& file) {
    static const bool hooked = [] {
        std::atexit(remove_held);
        std::at_quick_exit(remove_held);
        g_previous_terminate = std::set_terminate(on_terminate);
        return true;
    }();
    (void)hooked;
    for (auto& slot : g_held) {
        if (slot[0] == '\0' && file.size() < slot.size()) {
            std::memcpy(slot.data(), file.c_str(), file.size() + 1);
            return;
        }
    }
}

void forget(const std::string& file) {
    for (auto& slot : g_held) {
        if (file == slot.data()) {
            slot[0] = '\0';
        }
    }
}

// The process id in a lock file: ASCII digits, blanks around them allowed (the usual "%10d\n"). 0 when
// the file is missing, -1 when it says nothing usable.
int read_holder(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    char buf[32] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) {
        return -1;
    }
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return pid > 0 && pid <= INT_MAX && end != buf ? static_cast<int>(pid) : -1;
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

// A lock that says no process id may be one that another program has just made and not yet written:
// it counts as held until it is this old.
constexpr auto kUnwrittenLockAge = std::chrono::seconds(10);

bool young(const std::string& file) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    return !ec && std::filesystem::file_time_type::clock::now() - written < kUnwrittenLockAge;
}

enum class State { Free, Held, Stale };

// What the lock file `file` says: no lock, a lock of a running process (`holder`), or a lock that may
// be taken over. A process id of our own counts as running only for a lock this process holds: the
// same id in a lock left from before (a container's process ids repeat) is stale.
State state_of(const std::string& file, int& holder) {
    holder = read_holder(file);
    if (holder == 0) {
        return State::Free;
    }
    if (holder < 0) {
        return young(file) ? State::Held : State::Stale;
    }
    if (holder == static_cast<int>(::getpid())) {
        return held_here(file) ? State::Held : State::Stale;
    }
    return running(holder) ? State::Held : State::Stale;
}

// Writes our lock under `file` through a temporary file and a hard link, so that the file appears
// whole or not at all and two programs cannot both create it.
bool create(const std::string& folder, const std::string& file) {
    const std::string temp = folder + "/LTMP." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    char text[16];
    const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, text, static_cast<std::size_t>(len)) == len;
    ::close(fd);
    const bool linked = written && ::link(temp.c_str(), file.c_str()) == 0;
    const int link_error = errno;
    ::unlink(temp.c_str());
    errno = linked ? 0 : link_error;
    return linked;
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
    // A lock in any of the folders counts, also in one where this process could not make its own.
    for (const std::string& folder : folder_setting()) {
        const std::string file = folder + "/" + name;
        int holder = 0;
        switch (state_of(file, holder)) {
            case State::Free:
                break;
            case State::Held:
                return {Outcome::Kind::Held, file, holder};
            case State::Stale:
                // A stale lock that cannot be removed still keeps the port: its owner may be alive
                // after all, for all we can tell.
                if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                    return {Outcome::Kind::Held, file, holder};
                }
                break;
        }
    }
    for (const std::string& folder : folder_setting()) {
        const std::string file = folder + "/" + name;
        if (create(folder, file)) {
            remember(file);
            return {Outcome::Kind::Taken, file, static_cast<int>(::getpid())};
        }
        if (errno == EEXIST) {
            // Another program made it in the meantime.
            int holder = 0;
            state_of(file, holder);
            return {Outcome::Kind::Held, file, holder};
        }
        // A folder that is missing or closed to us: the next one, if any.
    }
    return {};
}

void release(const std::string& file) {
    if (file.empty()) {
        return;
    }
    forget(file);
    if (read_holder(file) == static_cast<int>(::getpid())) {
        ::unlink(file.c_str());
    }
}

}  // namespace uucp_lock
