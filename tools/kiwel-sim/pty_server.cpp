// SPDX-License-Identifier: GPL-3.0-or-later
#include "pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace kiwel_sim {
namespace {

// Longest wait of one round, so that changes made through with_cable() are followed promptly.
constexpr TimeUs kMaxWaitUs = 20'000;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Raw mode for the terminal: above all no echo of the line discipline's own, which would send our
// output straight back to us as if the program had written it.
void make_raw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

}  // namespace

PtyServer::PtyServer() : PtyServer(Options{}) {}

PtyServer::PtyServer(Options options) : m_options(options) {
    m_epoch_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    m_cable.set_paced(m_options.paced);
    if (m_options.frame_log) {
        m_cable.device().set_frame_observer([this](const Frame& f) { log_frame(f); });
        // Frames that no device heard are logged too, so that the log shows what the program sent.
        m_cable.set_line_observer([this](const Frame& f) {
            if (!m_cable.attached()) {
                log_frame(f, false);
            }
        });
    }
    try {
        open_terminal();
    } catch (...) {
        close_fd(m_wake[0]);
        close_fd(m_wake[1]);
        throw;
    }
}

PtyServer::~PtyServer() {
    stop();
    close_terminal();
    close_fd(m_wake[0]);
    close_fd(m_wake[1]);
}

void PtyServer::open_terminal() {
    // O_NOCTTY: the terminal must not become the simulator's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        fail("posix_openpt");
    }
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        const int saved = errno;
        ::close(master);
        errno = saved;
        fail("grantpt/unlockpt");
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        const int saved = errno;
        ::close(master);
        errno = saved;
        fail("ptsname_r");
    }
    // Non-blocking, so that a program that stops reading can never stall the server.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    make_raw(master);
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        const int saved = errno;
        ::close(master);
        errno = saved;
        fail("open slave");
    }
    m_master = master;
    m_slave = slave;
    m_slave_path = name;
    m_hung_up = false;
    m_terminal_gone = false;
}

void PtyServer::close_terminal() {
    close_fd(m_slave);
    close_fd(m_master);
}

std::string PtyServer::slave_path() const {
    std::lock_guard lock(m_mutex);
    return m_slave_path;
}

TimeUs PtyServer::now_us() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() -
           m_epoch_us;
}

void PtyServer::start_thread() {
    if (m_thread.joinable()) {
        return;
    }
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void PtyServer::run() {
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
        m_runner = std::this_thread::get_id();
    }
    try {
        while (!m_stop.load()) {
            step();
        }
    } catch (const std::system_error& e) {
        // Nothing left to serve on (no new terminal could be made): say so and end.
        std::cerr << "kiwel-sim: " << e.what() << '\n';
    }
    std::lock_guard lock(m_mutex);
    m_running = false;
    m_round_done.notify_all();
}

void PtyServer::noise(const std::vector<std::uint8_t>& bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_cable.noise_now(now_us(), 0, bytes);
    }
    // The serving loop may be waiting for a later byte: it looks again at once.
    wake();
}

void PtyServer::wake() {
    const char b = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &b, 1);
}

void PtyServer::request_stop() {
    m_stop = true;
    wake();
}

void PtyServer::stop() {
    request_stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void PtyServer::step() {
    int master = -1;
    TimeUs wait_us = kMaxWaitUs;
    {
        std::lock_guard lock(m_mutex);
        follow_plug();
        if (!m_hung_up) {
            master = m_master;
        }
        if (const auto next = m_cable.peek()) {
            wait_us = std::clamp<TimeUs>(next->due_us - now_us(), 0, kMaxWaitUs);
        }
    }

    pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {master, POLLIN, 0}};
    const timespec wait{static_cast<time_t>(wait_us / 1'000'000), static_cast<long>(wait_us % 1'000'000) * 1000};
    const int ready = ::ppoll(fds, master >= 0 ? 2 : 1, &wait, nullptr);
    if (ready < 0 && errno != EINTR) {
        fail("ppoll");
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        char drain[64];
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }
    }

    std::lock_guard lock(m_mutex);
    ++m_rounds;
    m_round_done.notify_all();
    const TimeUs now = now_us();
    // The master may have been hung up or replaced while we waited; read only the one we polled.
    if (ready > 0 && master >= 0 && master == m_master && !m_hung_up && (fds[1].revents & POLLIN)) {
        std::uint8_t buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
            m_cable.send(buf[i], now);
        }
    }
    follow_plug();
    if (!m_hung_up) {
        write_due(now);
    }
}

void PtyServer::write_due(TimeUs now) {
    // Every byte whose time has come goes out in one write, as a device's UART sends its reply: a server
    // that was not run in time never leaves gaps of its own inside a reply or an echo.
    std::vector<std::uint8_t> due;
    while (const auto b = m_cable.take_due(now)) {
        due.push_back(*b);
    }
    if (!due.empty()) {
        // A full terminal buffer loses the bytes, as a receiver that is not read overruns.
        [[maybe_unused]] const ssize_t n = ::write(m_master, due.data(), due.size());
    }
}

void PtyServer::follow_plug() {
    if (!m_cable.plugged() && !m_hung_up) {
        hang_up_locked();
    } else if (m_cable.plugged() && m_hung_up) {
        plug_back_locked();
    }
}

void PtyServer::hang_up() {
    std::unique_lock lock(m_mutex);
    m_cable.unplug();
    if (m_hung_up) {
        return;
    }
    hang_up_locked();
    if (m_terminal_gone && m_running && m_runner != std::this_thread::get_id()) {
        // The loop may still be polling the master we closed, which keeps it open until the poll
        // returns; wait for that, so that the program's side is hung up when we return.
        wake();
        const std::uint64_t seen = m_rounds;
        m_round_done.wait(lock, [&] { return m_rounds != seen || !m_running; });
    }
}

void PtyServer::hang_up_locked() {
    m_cable.unplug();
    m_hung_up = true;
    if (::ioctl(m_slave, TIOCVHANGUP) == 0) {
        return;
    }
    // No right to hang a terminal up: closing the master hangs the slave up as well, but ends the
    // terminal.
    close_terminal();
    m_terminal_gone = true;
}

bool PtyServer::plug_back() {
    std::lock_guard lock(m_mutex);
    return plug_back_locked();
}

bool PtyServer::plug_back_locked() {
    m_cable.plug();
    if (!m_hung_up) {
        return true;
    }
    if (!m_terminal_gone) {
        close_fd(m_slave);
        m_slave = ::open(m_slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_slave >= 0) {
            // The program could not clear its exclusive mode on the hung-up descriptor, and the mode
            // belongs to the terminal: left alone it would keep the program out of the new plugging.
            ::ioctl(m_slave, TIOCNXCL);
            // The hang-up reset the line settings, and what the program wrote before it is stale.
            make_raw(m_master);
            ::tcflush(m_master, TCIOFLUSH);
            m_hung_up = false;
            return true;
        }
        close_fd(m_master);
    }
    open_terminal();
    return false;
}

void PtyServer::log_frame(const Frame& frame, bool device) {
    std::ostream& out = *m_options.frame_log;
    out << "frame " << frame.describe();
    if (frame.kind == FrameKind::BadCheck || frame.kind == FrameKind::Unknown || frame.kind == FrameKind::Cut) {
        out << " [" << hex(frame.bytes) << "]";
    }
    if (!device) {
        out << " (no device)\n";
        out.flush();
        return;
    }
    if (frame.kind == FrameKind::Write || frame.kind == FrameKind::Block) {
        out << (frame.accepted ? " accepted" : " refused");
    }
    out << (frame.answered ? "" : " (no answer)") << '\n';
    out.flush();
}

}  // namespace kiwel_sim
