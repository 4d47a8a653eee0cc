// SPDX-License-Identifier: GPL-3.0-or-later
// termios backend of the port layer.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "com_names.h"
#include "open_at.h"
#include "port_os.h"
#include "uucp_lock.h"

namespace port_os {
namespace {

struct SpeedCode {
    std::uint32_t baud;
    speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool speed_code(std::uint32_t baud, speed_t& out) {
    for (const SpeedCode& s : kSpeeds) {
        if (s.baud == baud) {
            out = s.code;
            return true;
        }
    }
    return false;
}

std::uint32_t speed_baud(speed_t code) {
    for (const SpeedCode& s : kSpeeds) {
        if (s.code == code) {
            return s.baud;
        }
    }
    return 0;
}

int to_fd(Handle h) {
    return static_cast<int>(h);
}

// Closes a descriptor on every early return of open(), clearing the terminal's exclusive mode first if
// this descriptor set it: the mode belongs to the terminal, not to the descriptor, and would otherwise
// lock out every later open.
class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() {
        if (m_fd < 0) {
            return;
        }
        if (m_exclusive) {
            ::ioctl(m_fd, TIOCNXCL);
        }
        ::close(m_fd);
    }
    void set_exclusive() { m_exclusive = true; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
    bool m_exclusive = false;
};

// Removes a lock file taken for a port whose opening then failed.
class LockGuard {
public:
    explicit LockGuard(std::string file) : m_file(std::move(file)) {}
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard() { uucp_lock::release(m_file); }
    std::string release() { return std::exchange(m_file, std::string()); }

private:
    std::string m_file;
};

// Milliseconds left until `deadline`, for poll(); -1 waits without limit.
int remaining_ms(std::chrono::steady_clock::time_point deadline, bool unlimited) {
    if (unlimited) {
        return -1;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

enum class Ready { Yes, TimedOut, Failed };

// Waits until `fd` is ready for `events` within `total_ms` (unlimited when told so): ready, a time-out,
// or a failure (a hang-up, an error, a descriptor that is gone).
Ready wait_ready(int fd, short events, std::uint32_t total_ms, bool unlimited) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(total_ms);
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, remaining_ms(deadline, unlimited));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return Ready::Failed;
        }
        if (r == 0) {
            return Ready::TimedOut;
        }
        return (p.revents & events) != 0 ? Ready::Yes : Ready::Failed;
    }
}

// Sorts an errno value into the cases a user can act on.
ErrorKind error_kind(int e) {
    switch (e) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return ErrorKind::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorKind::NoAccess;
        case EBUSY:
        case EWOULDBLOCK:
            return ErrorKind::Busy;
        case ENOTTY:
        case EISDIR:
            return ErrorKind::NotSerial;
        default:
            return ErrorKind::Other;
    }
}

PortError from_errno(int e) {
    return PortError{error_kind(e), e, std::generic_category().message(e)};
}

// The ports open now, in fixed storage that a signal handler may walk: what put_back_on_signal needs.
struct OpenPort {
    volatile int fd = -1;
    termios found{};
    bool have_found = false;
    volatile bool low_latency_set = false;  // the driver's low-latency mode was turned on by us
};
constexpr std::size_t kMaxOpen = 8;
OpenPort g_open[kMaxOpen];
// Links on several threads (kiwel's bench, one a cable) open and close ports at the same time: a slot is
// taken and given back under this lock. The signal handler only reads the slots.
std::mutex g_open_mutex;

void remember_open(int fd, const termios& found, bool have_found) {
    const std::lock_guard<std::mutex> hold(g_open_mutex);
    for (OpenPort& slot : g_open) {
        if (slot.fd < 0) {
            slot.found = found;
            slot.have_found = have_found;
            slot.low_latency_set = false;
            slot.fd = fd;
            return;
        }
    }
}

void mark_low_latency_set(int fd) {
    const std::lock_guard<std::mutex> hold(g_open_mutex);
    for (OpenPort& slot : g_open) {
        if (slot.fd == fd) {
            slot.low_latency_set = true;
        }
    }
}

// Turns the driver's low-latency mode off again. Uses only what a signal handler may use.
void put_back_low_latency(int fd) {
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &serial);
    }
}

void forget_open(int fd) {
    const std::lock_guard<std::mutex> hold(g_open_mutex);
    for (OpenPort& slot : g_open) {
        if (slot.fd == fd) {
            slot.fd = -1;
        }
    }
}

// Unix 98 pseudo-terminals: their nodes in /dev/pts have no entry in sysfs.
bool pseudo_terminal(dev_t device) {
    return major(device) >= 136 && major(device) <= 143;
}

// The terminal of whoever opens it (5:0), the console (5:1), the multiplexer of pseudo-terminals (5:2),
// and the virtual consoles (4:0 to 4:63): terminals, but never a cable, whatever the system tells.
bool console_or_multiplexer(dev_t device) {
    return major(device) == 5 || (major(device) == 4 && minor(device) < 64);
}

std::mutex g_sysfs_mutex;
std::string g_sysfs_chars;

// Where the system says what stands behind a character device; a test may name another.
std::string sysfs_chars() {
    const std::lock_guard<std::mutex> hold(g_sysfs_mutex);
    return g_sysfs_chars.empty() ? std::string("/sys/dev/char") : g_sysfs_chars;
}

// Whether the system can tell what stands behind a character device: without sysfs (a container or a
// chroot without /sys) it cannot, and no device is taken for a port on trust.
bool sysfs_there() {
    struct stat sys {};
    return ::stat(sysfs_chars().c_str(), &sys) == 0 && S_ISDIR(sys.st_mode);
}

// Whether real serial hardware stands behind the character device `device`: the system lists a device
// for it in sysfs (a UART, a USB adapter).
bool serial_hardware(dev_t device) {
    const std::string entry =
        sysfs_chars() + "/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/device";
    struct stat hardware {};
    return ::stat(entry.c_str(), &hardware) == 0;
}

// The device number as /proc/PID/stat gives a controlling terminal.
long long proc_tty_number(dev_t device) {
    const auto ma = static_cast<unsigned long long>(major(device));
    const auto mi = static_cast<unsigned long long>(minor(device));
    return static_cast<long long>((mi & 0xFF) | (ma << 8) | ((mi & ~0xFFULL) << 12));
}

// Field 7 of a /proc/PID/stat line: the controlling terminal's device number, 0 when there is none.
long long stat_tty(const std::string& line) {
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 7 && fields >> field; ++i) {
        if (i == 7) {
            return std::atoll(field.c_str());
        }
    }
    return 0;
}

// Whether `device` is the controlling terminal of any session on the system (a shell's terminal, a
// login on a serial port): typed input and a user's screen, never a cable. Only the session's own
// processes can ask the terminal itself, so every process is looked at.
bool session_terminal(dev_t device) {
    const long long wanted = proc_tty_number(device);
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat_file(it->path() / "stat");
        std::string line;
        if (std::getline(stat_file, line) && stat_tty(line) == wanted) {
            return true;
        }
    }
    return false;
}

// The devices of the system's console and of this program's controlling terminal.
std::vector<dev_t> console_and_own_terminal() {
    std::vector<dev_t> devices;
    std::ifstream active("/sys/class/tty/console/active");
    std::string name;
    while (active >> name) {
        struct stat st {};
        if (::stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
            devices.push_back(st.st_rdev);
        }
    }
    std::ifstream stat_file("/proc/self/stat");
    std::string line;
    std::getline(stat_file, line);
    if (const long long tty = stat_tty(line); tty > 0) {
        const auto code = static_cast<unsigned long long>(tty);
        devices.push_back(makedev(static_cast<unsigned>((code >> 8) & 0xFFF),
                                  static_cast<unsigned>((code & 0xFF) | ((code >> 12) & 0xFFF00))));
    }
    return devices;
}

// Why the device looked at (not opened) as `st` is no port to open; nothing when it may be one.
std::optional<PortError> refusal(const struct stat& st) {
    const auto refused = [](Refusal why) { return PortError{ErrorKind::NotSerial, 0, {}, why}; };
    if (!S_ISCHR(st.st_mode)) {
        return PortError{ErrorKind::NotSerial, ENOTTY, std::generic_category().message(ENOTTY)};
    }
    if (console_or_multiplexer(st.st_rdev)) {
        return refused(Refusal::Console);
    }
    const std::vector<dev_t> kept_out = console_and_own_terminal();
    if (std::find(kept_out.begin(), kept_out.end(), st.st_rdev) != kept_out.end()) {
        return refused(Refusal::Console);
    }
    if (pseudo_terminal(st.st_rdev)) {
        if (st.st_uid != ::geteuid()) {
            return PortError{ErrorKind::NoAccess, 0, {}, Refusal::OthersTerminal};
        }
    } else if (!sysfs_there()) {
        return refused(Refusal::NoSysfs);
    } else if (!serial_hardware(st.st_rdev)) {
        return refused(Refusal::NoHardware);
    }
    if (session_terminal(st.st_rdev)) {
        return refused(Refusal::SessionTerminal);
    }
    return std::nullopt;
}

class PosixPortOs final : public PortOs {
public:
    PortError last_error() const override { return m_error; }

    LockFile lock_file(Handle h) const override {
        const auto it = m_ports.find(to_fd(h));
        if (it == m_ports.end()) {
            return LockFile::NotUsed;
        }
        return it->second.lock_file.empty() ? LockFile::Missing : LockFile::Held;
    }

    bool keep_out_of_search(const std::string& name) override {
        struct stat node {};
        if (::stat(com_names::device_path(name).c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) {
            return false;
        }
        const std::vector<dev_t> kept_out = console_and_own_terminal();
        return std::find(kept_out.begin(), kept_out.end(), node.st_rdev) != kept_out.end();
    }

    Handle open(const std::string& name) override {
        m_error = PortError{};
        const std::string path = com_names::device_path(name);
        if (path.empty()) {
            m_error = from_errno(ENOENT);
            return kNoHandle;
        }
        // Nothing is opened before it is known to be a serial line: opening a device can have effects
        // of its own (a watchdog starts, a tape rewinds), and writing to a terminal that is no cable
        // (a user's session, the console) would type into it. The name is looked up once, without
        // following more than one link of the user's own or the system's; what was looked at is what is
        // then opened.
        const open_at::Entry entry = open_at::look_up(path, open_at::Links::Trusted);
        if (entry.refusal != open_at::Entry::Refusal::None) {
            m_error = PortError{ErrorKind::NotSerial, 0, {}, Refusal::UntrustedLink};
            return kNoHandle;
        }
        if (!entry.found()) {
            m_error = from_errno(entry.error);
            return kNoHandle;
        }
        if (const auto why = refusal(entry.st)) {
            m_error = *why;
            return kNoHandle;
        }
        // A port that another program has locked is not even opened: opening it could already disturb
        // that program. Without a usable lock folder the port is used without a lock.
        const uucp_lock::Outcome lock = uucp_lock::acquire(path);
        if (lock.kind == uucp_lock::Outcome::Kind::Held) {
            m_error = from_errno(EBUSY);
            m_error.holder = lock.holder > 0 ? lock.holder : 0;
            m_error.lock = lock.file;
            return kNoHandle;
        }
        LockGuard lock_guard(lock.kind == uucp_lock::Outcome::Kind::Taken ? lock.file : std::string());
        // O_NOCTTY: a terminal we open must never become our controlling terminal.
        // O_NONBLOCK: do not wait for carrier detect while opening; cleared again below.
        // O_CLOEXEC: a program started later must not inherit the port.
        const int raw = open_at::reopen(entry, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (raw < 0) {
            m_error = from_errno(errno);
            return kNoHandle;
        }
        FdGuard guard(raw);
        // What was opened is that very terminal, and no session's (not even this program's own: the
        // terminal's session is only told to its own processes), or nothing more is done with it.
        struct stat opened {};
        termios probe{};
        pid_t session = 0;
        if (::fstat(raw, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != entry.st.st_rdev ||
            ::isatty(raw) != 1 || ::tcgetattr(raw, &probe) != 0) {
            m_error = PortError{ErrorKind::NotSerial, ENOTTY, std::generic_category().message(ENOTTY)};
            return kNoHandle;
        }
        if (::ioctl(raw, TIOCGSID, &session) == 0) {
            m_error = PortError{ErrorKind::NotSerial, 0, {}, Refusal::SessionTerminal};
            return kNoHandle;
        }
        // An advisory lock keeps a second open out, in this process or another, even when running as
        // root.
        if (::flock(raw, LOCK_EX | LOCK_NB) != 0) {
            m_error = from_errno(errno);
            return kNoHandle;
        }
        // The terminal's exclusive mode also keeps out programs that do not take the lock (root
        // ignores it). It fails on anything that is not a terminal, which is then no serial port.
        if (::ioctl(raw, TIOCEXCL) != 0) {
            m_error = from_errno(errno);
            return kNoHandle;
        }
        guard.set_exclusive();
        // From here on plain blocking I/O: reads and writes wait through poll() with their time-outs.
        int flags = ::fcntl(raw, F_GETFL);
        if (flags < 0 || ::fcntl(raw, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            m_error = from_errno(errno);
            return kNoHandle;
        }
        // The line settings as we found them go back when we close the port, for the next program.
        termios found{};
        const bool have_found = ::tcgetattr(raw, &found) == 0;
        m_ports[raw] = Port{Timeouts{}, found, have_found, lock_guard.release(), false};
        remember_open(raw, found, have_found);
        return guard.release();
    }

    bool get_settings(Handle h, LineSettings& out) override {
        m_error = PortError{};
        termios t{};
        if (::tcgetattr(to_fd(h), &t) != 0) {
            m_error = from_errno(errno);
            return false;
        }
        out.baud = speed_baud(::cfgetospeed(&t));
        switch (t.c_cflag & CSIZE) {
            case CS5:
                out.data_bits = 5;
                break;
            case CS6:
                out.data_bits = 6;
                break;
            case CS7:
                out.data_bits = 7;
                break;
            default:
                out.data_bits = 8;
                break;
        }
        if ((t.c_cflag & PARENB) == 0) {
            out.parity = Parity::None;
        } else {
            out.parity = (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
        }
        out.stop_bits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
        // termios has no mode that stops the line after an error; a damaged byte is delivered as it
        // came and the protocol's check bytes reject the reply.
        out.abort_on_error = false;
        return true;
    }

    bool set_settings(Handle h, const LineSettings& s) override {
        m_error = PortError{};
        termios t{};
        speed_t speed{};
        if (!speed_code(s.baud, speed)) {
            m_error = from_errno(EINVAL);
            return false;
        }
        if (::tcgetattr(to_fd(h), &t) != 0) {
            m_error = from_errno(errno);
            return false;
        }
        // Raw bytes: no echo, no line editing, no character translation, no software flow control.
        ::cfmakeraw(&t);
        // CLOCAL: ignore the modem lines (the cable has none worth waiting for); CREAD: receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
        switch (s.data_bits) {
            case 5:
                t.c_cflag |= CS5;
                break;
            case 6:
                t.c_cflag |= CS6;
                break;
            case 7:
                t.c_cflag |= CS7;
                break;
            default:
                t.c_cflag |= CS8;
                break;
        }
        if (s.parity != Parity::None) {
            t.c_cflag |= PARENB;
            if (s.parity == Parity::Odd) {
                t.c_cflag |= PARODD;
            }
        }
        if (s.stop_bits == StopBits::Two) {
            t.c_cflag |= CSTOPB;
        }
        // A read asks for one byte once poll() says one is there.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0 || ::tcsetattr(to_fd(h), TCSANOW, &t) != 0) {
            m_error = from_errno(errno);
            return false;
        }
        return true;
    }

    bool get_timeouts(Handle h, Timeouts& out) override {
        auto it = m_ports.find(to_fd(h));
        if (it == m_ports.end()) {
            return false;
        }
        out = it->second.timeouts;
        return true;
    }

    bool set_timeouts(Handle h, const Timeouts& timeouts) override {
        auto it = m_ports.find(to_fd(h));
        if (it == m_ports.end()) {
            return false;
        }
        it->second.timeouts = timeouts;
        return true;
    }

    void purge(Handle h) override { ::tcflush(to_fd(h), TCIOFLUSH); }

    ReadResult read(Handle h, std::uint8_t* buf, std::size_t max, std::uint32_t wait_ms, std::size_t& got) override {
        got = 0;
        if (m_ports.find(to_fd(h)) == m_ports.end()) {
            return ReadResult::Failed;
        }
        // poll() looks at the terminal once more when its time-out has passed, so bytes that came while
        // this process waited to be run are found, not taken for a quiet line.
        switch (wait_ready(to_fd(h), POLLIN, wait_ms, wait_ms == kWaitForever)) {
            case Ready::Yes:
                break;
            case Ready::TimedOut:
                return ReadResult::TimedOut;
            case Ready::Failed:
                return ReadResult::Failed;
        }
        ssize_t n;
        do {
            // VMIN 1, VTIME 0: the read takes what the terminal holds and does not wait for more.
            n = ::read(to_fd(h), buf, max);
        } while (n < 0 && errno == EINTR);
        // Ready, and yet nothing to read: the terminal has hung up.
        if (n <= 0) {
            return ReadResult::Failed;
        }
        got = static_cast<std::size_t>(n);
        return ReadResult::Byte;
    }

    bool write(Handle h, const std::uint8_t* data, std::size_t n) override {
        Timeouts t;
        if (!get_timeouts(h, t)) {
            return false;
        }
        const bool unlimited = t.write_total_multiplier == 0 && t.write_total_constant == 0;
        const std::uint32_t total = t.write_total_multiplier * static_cast<std::uint32_t>(n) + t.write_total_constant;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(total);
        std::size_t sent = 0;
        // A frame fits the terminal's buffer, so this is one write(); the loop is for a full buffer only.
        while (sent < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const auto left_ms = static_cast<std::uint32_t>(std::max<std::int64_t>(left.count(), 0));
            if (wait_ready(to_fd(h), POLLOUT, left_ms, unlimited) != Ready::Yes) {
                return false;
            }
            const ssize_t w = ::write(to_fd(h), data + sent, n - sent);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(w);
        }
        return true;
    }

    LowLatency request_low_latency(Handle h) override {
        const int fd = to_fd(h);
        auto it = m_ports.find(fd);
        serial_struct serial{};
        // Pseudo-terminals and many built-in ports know no such request.
        if (it == m_ports.end() || ::ioctl(fd, TIOCGSERIAL, &serial) != 0) {
            return LowLatency::NotSupported;
        }
        if ((serial.flags & ASYNC_LOW_LATENCY) != 0) {
            return LowLatency::AlreadyOn;
        }
        serial.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(fd, TIOCSSERIAL, &serial) != 0) {
            return LowLatency::NotSupported;
        }
        it->second.low_latency_set = true;
        mark_low_latency_set(fd);
        return LowLatency::On;
    }

    void close(Handle h) override {
        const int fd = to_fd(h);
        auto it = m_ports.find(fd);
        if (it != m_ports.end()) {
            if (it->second.low_latency_set) {
                put_back_low_latency(fd);
            }
            if (it->second.have_found) {
                ::tcsetattr(fd, TCSANOW, &it->second.found);
            }
            const std::string lock_file = it->second.lock_file;
            m_ports.erase(it);
            forget_open(fd);
            // Clear the exclusive mode before the descriptor goes: it would outlive it. The flock goes
            // with the descriptor, the lock file after it.
            ::ioctl(fd, TIOCNXCL);
            ::close(fd);
            uucp_lock::release(lock_file);
            return;
        }
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }

private:
    struct Port {
        Timeouts timeouts;
        termios found;  // the line settings at open
        bool have_found;
        std::string lock_file;  // "" when the port is used without a lock file
        bool low_latency_set = false;
    };
    std::map<int, Port> m_ports;
    PortError m_error;
};

}  // namespace

void put_back_on_signal() {
    for (OpenPort& slot : g_open) {
        const int fd = slot.fd;
        if (fd < 0) {
            continue;
        }
        slot.fd = -1;
        if (slot.low_latency_set) {
            put_back_low_latency(fd);
        }
        if (slot.have_found) {
            ::tcsetattr(fd, TCSANOW, &slot.found);
        }
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    uucp_lock::remove_all_now();
}

PortOs& platform() {
    static PosixPortOs os;
    return os;
}

std::unique_ptr<PortOs> own_platform() {
    return std::make_unique<PosixPortOs>();
}

void set_device_info_folder(const std::string& folder) {
    const std::lock_guard<std::mutex> hold(g_sysfs_mutex);
    g_sysfs_chars = folder;
}

bool privileged() {
    return ::geteuid() == 0;
}

}  // namespace port_os
