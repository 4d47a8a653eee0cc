#include "uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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
        const int holder = read_holder(file);
        if (holder == 0) {
            continue;
        }
        if (holder > 0 && running(holder)) {
            return {Outcome::Kind::Held, file, holder};
        }
        // Stale, or saying nothing usable: taken over.
        ::unlink(file.c_str());
    }
    for (const std::string& folder : folder_setting()) {
        const std::string file = folder + "/" + name;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (create(folder, file)) {
                remember(file);
                return {Outcome::Kind::Taken, file, static_cast<int>(::getpid())};
            }
            if (errno != EEXIST) {
                break;  // a folder that is missing or closed to us: try the next
            }
            // Someone made it in the meantime.
            const int holder = read_holder(file);
            if (holder > 0 && running(holder)) {
                return {Outcome::Kind::Held, file, holder};
            }
            ::unlink(file.c_str());
        }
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
