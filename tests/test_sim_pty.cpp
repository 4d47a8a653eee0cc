// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator on a real pseudo-terminal: the test opens the slave side the way the program does and
// talks to the simulated cable and device through it.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link.h"
#include "link_calls.h"
#include "pty_server.h"

namespace {

using kiwel_sim::Cable;
using kiwel_sim::PtyServer;
using Bytes = std::vector<std::uint8_t>;

// The tests send this frame in a single write and expect it back as the echo, followed by the
// bytes that with_ack adds.
const Bytes kCheckFrame = {0x55, 0x4D, 0x53, 0x45, 0x54, 0x39};
// Only a guard against a hanging test: a byte normally comes within a millisecond or so.
constexpr int kGiveUpMs = 3000;

// The program's side of the terminal, opened and set up as the program's port code does it.
class ProgramSide {
public:
    // If opening, locking or claiming the terminal fails, the descriptor is closed and ok()
    // returns false. O_NONBLOCK keeps open and read from waiting, which leaves the waiting to poll
    // in receive(), and O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    explicit ProgramSide(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(m_fd, TIOCEXCL) != 0) {
            close();
            return;
        }
        // Raw mode turns off the terminal's own echo, line buffering and character translation, so
        // the bytes that come back are those the simulated cable sent.
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        ::cfsetspeed(&t, B19200);
        ::tcsetattr(m_fd, TCSANOW, &t);
    }
    ~ProgramSide() { close(); }
    // A copy would close the same descriptor a second time.
    ProgramSide(const ProgramSide&) = delete;
    ProgramSide& operator=(const ProgramSide&) = delete;

    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // A short write counts as a failure, just like an error.
    bool send(const Bytes& bytes) const {
        return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Up to `n` bytes, stopping early when nothing comes for a long while.
    Bytes receive(std::size_t n) const {
        Bytes out;
        while (out.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            // The limit applies to each byte, not to the whole call. After a hang-up poll returns
            // at once and the read then fails, so the loop ends without waiting.
            if (::poll(&p, 1, kGiveUpMs) != 1) {
                break;
            }
            std::uint8_t b = 0;
            if (::read(m_fd, &b, 1) != 1) {
                break;
            }
            out.push_back(b);
        }
        return out;
    }
    // May be called more than once: the descriptor is reset to -1, so the destructor does nothing
    // after an explicit close. Exclusive mode belongs to the terminal rather than to the
    // descriptor, so it is lifted first and cannot keep the next open out.
    void close() {
        if (m_fd >= 0) {
            ::ioctl(m_fd, TIOCNXCL);
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

// Takes the frame by value, so the caller's constant stays as it is. Six bytes become the nine
// that the tests ask receive() for.
Bytes with_ack(Bytes frame) {
    frame.insert(frame.end(), {0x4D, 0x4F, 0x9C});
    return frame;
}

TEST(SimPty, AnswersAFrameThroughTheTerminal) {
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        std::ostringstream log;
        // The server keeps a pointer to the log, so the log is declared first and outlives it.
        PtyServer server({.paced = paced, .frame_log = &log});
        server.start_thread();
        ProgramSide program(server.slave_path());
        ASSERT_TRUE(program.ok());
        ASSERT_TRUE(program.send(kCheckFrame));
        EXPECT_EQ(program.receive(9), with_ack(kCheckFrame));
        server.with_cable([](Cable& c) { EXPECT_EQ(c.device().describe(), std::vector<std::string>{"check"}); });
        // A string stream has no lock of its own, so the server is stopped before the text is
        // read.
        server.stop();
        EXPECT_EQ(log.str(), "frame check\n");
    }
}

TEST(SimPty, KeepsServingWhenTheProgramClosesAndReopens) {
    PtyServer server;
    server.start_thread();
    {
        ProgramSide first(server.slave_path());
        ASSERT_TRUE(first.ok());
        // These bytes bring back only their echo. The full answer after reopening shows that they
        // do not spoil the next program's first frame.
        ASSERT_TRUE(first.send({'M', 's'}));
        EXPECT_EQ(first.receive(2), (Bytes{'M', 's'}));
    }
    ProgramSide second(server.slave_path());
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second.send(kCheckFrame));
    EXPECT_EQ(second.receive(9), with_ack(kCheckFrame));
}

TEST(SimPty, HangingUpLooksLikeAnUnpluggedCableUntilPluggedBack) {
    PtyServer server;
    server.start_thread();
    const std::string before = server.slave_path();
    ProgramSide program(before);
    ASSERT_TRUE(program.ok());
    server.hang_up();
    termios t{};
    EXPECT_NE(::tcgetattr(program.fd(), &t), 0);
    EXPECT_FALSE(program.send({'M'}));
    EXPECT_FALSE(server.with_cable([](Cable& c) { return c.plugged(); }));

    // The program closes the vanished port before it tries the name again.
    program.close();
    server.plug_back();
    // The path is asked for again instead of using the earlier one, so the test does not depend on
    // the name staying the same.
    ProgramSide again(server.slave_path());
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(again.send(kCheckFrame));
    EXPECT_EQ(again.receive(9), with_ack(kCheckFrame));
}

TEST(SimPty, ACableThatUnplugsItselfHangsTheTerminalUp) {
    PtyServer server;
    // Set before the server thread starts, so the count is in place before any byte can pass.
    server.with_cable([](Cable& c) { c.unplug_after(3); });
    server.start_thread();
    ProgramSide program(server.slave_path());
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(program.send(kCheckFrame));
    termios t{};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
    // The write succeeds at once, and the server hangs up only when it has handled the bytes. The
    // test therefore polls for the hang-up, and the check after the loop fails if the time ran out
    // first.
    while (::tcgetattr(program.fd(), &t) == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(::tcgetattr(program.fd(), &t), 0);
}

// The program's own termios backend against the simulator: what the end-to-end scripts rely on.
TEST(SimPty, ServesTheProgramsPortFunctions) {
    Link link;
    PtyServer server;
    server.with_cable([](Cable& c) { c.device().set_type('K'); });
    server.start_thread();
    ASSERT_NE(link.com_open(server.slave_path(), kCableBaud), port_os::kNoHandle);
    EXPECT_TRUE(link.com_is_open());
    EXPECT_TRUE(link.dev_check());
    EXPECT_EQ(read_param(link, 64), 'K');
    FirmwareBlock block{};
    block[0] = 0xA5;
    EXPECT_TRUE(send_block(link, block));
    server.with_cable([&](Cable& c) {
        // ASSERT_EQ leaves only this lambda, which is enough to keep the next line from indexing
        // an empty image.
        ASSERT_EQ(c.device().image().size(), 1U);
        EXPECT_EQ(c.device().image()[0], block);
    });
    server.hang_up();
    EXPECT_FALSE(link.com_is_open());
    // This helper gives 0 for a failed read; the same call gave 'K' while the line was up.
    EXPECT_EQ(read_param(link, 64), 0);
    link.com_close();
}

}  // namespace
