// SPDX-License-Identifier: GPL-3.0-or-later
// The termios backend against real pseudo-terminals.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "as_nobody.h"
#include "cable_search.h"
#include "com_names.h"
#include "link.h"
#include "link_calls.h"
#include "open_at.h"
#include "port_reason.h"
#include "pty_pair.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

class PosixPort : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    void TearDown() override { link.com_close(); }

    // Whether a fresh open of the terminal finds it in exclusive mode.
    bool terminal_exclusive() const {
        const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int exclusive = -1;
        if (fd >= 0) {
            ::ioctl(fd, TIOCGEXCL, &exclusive);
            ::close(fd);
        }
        return exclusive == 1;
    }

    // Waits until `n` bytes written on the master are waiting on the terminal's side, read through `fd`:
    // the system hands them over a moment after the write, later still on a busy machine.
    static bool arrived(int fd, int n) {
        const auto until = Clock::now() + std::chrono::seconds(30);
        int waiting = 0;
        while (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting < n && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return waiting >= n;
    }

    PtyPair pty;
    Link link;
};

TEST_F(PosixPort, OpensRawAtNineteenThousandTwoHundredEightNOne) {
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    termios t{};
    // On a pseudo-terminal the master reports the settings of the program's side.
    ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0U);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0U);
    EXPECT_EQ(t.c_oflag & OPOST, 0U);
    EXPECT_TRUE(link.com_is_open());
}

TEST_F(PosixPort, APseudoTerminalHasNoLowLatencyModeAndIsUsedAsItIs) {
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    EXPECT_EQ(link.low_latency(), port_os::LowLatency::NotSupported);
    EXPECT_TRUE(link.com_is_open());
    link.com_close();
    EXPECT_EQ(link.low_latency(), port_os::LowLatency::NotAsked);
}

TEST_F(PosixPort, BytesGoBothWaysUnchanged) {
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    for (unsigned char b : {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0xFF}) {
        write_byte(link, b);
        EXPECT_EQ(pty.receive(), b);
        pty.send(b);
        EXPECT_EQ(read_byte(link), b);
    }
}

TEST_F(PosixPort, AReadWithNothingArrivingGivesZeroAfterTheTimeOut) {
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    pty.send('A');
    EXPECT_EQ(read_byte(link), 'A');
    const auto start = Clock::now();
    EXPECT_EQ(read_byte(link), 0);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(95));
    EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST_F(PosixPort, PurgeDiscardsWhatArrivedBefore) {
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    pty.send('X');
    pty.send('Y');
    ASSERT_TRUE(arrived(static_cast<int>(link.handle()), 2));
    link.com_purge();
    EXPECT_EQ(read_byte(link), 0);
    pty.send('Z');
    EXPECT_EQ(read_byte(link), 'Z');
}

TEST_F(PosixPort, TheOpenedPortStartsEmpty) {
    // A byte left over from before the program opened the port, seen to arrive through another opening
    // of the terminal.
    const int earlier = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(earlier, 0);
    pty.send('S');
    ASSERT_TRUE(arrived(earlier, 1));
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    ::close(earlier);
    EXPECT_EQ(read_byte(link), 0);
}

TEST_F(PosixPort, HeldExclusivelyInThisProcess) {
    const port_os::Handle first = link.com_open(pty.slave_path(), 19200);
    ASSERT_NE(first, port_os::kNoHandle);
    EXPECT_TRUE(terminal_exclusive());
    EXPECT_EQ(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    EXPECT_EQ(link.handle(), first);
    EXPECT_TRUE(link.com_is_open());
    pty.send('K');
    EXPECT_EQ(read_byte(link), 'K');
}

TEST_F(PosixPort, HeldExclusivelyAgainstAnotherProcess) {
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(link.com_open(pty.slave_path(), 19200) == port_os::kNoHandle ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another process opened the held port";
}

TEST_F(PosixPort, ClosingReleasesThePortAndItsExclusiveMode) {
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    link.com_close();
    EXPECT_EQ(link.handle(), port_os::kNoHandle);
    EXPECT_FALSE(terminal_exclusive());
    EXPECT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
}

TEST_F(PosixPort, AHungUpPortIsNotUsable) {
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    ASSERT_TRUE(link.com_is_open());
    pty.close_master();  // the cable is pulled
    EXPECT_FALSE(link.com_is_open());
    EXPECT_EQ(read_byte(link), 0);
    EXPECT_FALSE(link.dev_check());
    link.com_close();
    EXPECT_EQ(link.handle(), port_os::kNoHandle);
}

TEST_F(PosixPort, APortAtAnotherSpeedIsNotUsable) {
    ASSERT_NE(link.com_open(pty.slave_path(), 9600), port_os::kNoHandle);
    EXPECT_FALSE(link.com_is_open());
}

TEST_F(PosixPort, NamesThatAreNoUsablePortDoNotOpen) {
    const std::string regular = (std::filesystem::temp_directory_path() / "kiwel-not-a-port").string();
    std::FILE* f = std::fopen(regular.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const port_os::Handle current = link.com_open(pty.slave_path(), 19200);
    ASSERT_NE(current, port_os::kNoHandle);
    for (const std::string& name : {std::string("/dev/null"), regular, std::string("/nonexistent/ttyUSB0"),
                                    std::string("0"), std::string("\\\\.\\COM97"), std::string("")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(link.com_open(name, 19200), port_os::kNoHandle);
        EXPECT_EQ(link.handle(), current);
    }
    std::filesystem::remove(regular);
}

TEST_F(PosixPort, AFailedOpenKeepsTheSystemsReason) {
    using Kind = ComFailure::Kind;
    const TempDir dir;
    const std::string regular = (dir.path() / "not-a-port").string();
    std::FILE* f = std::fopen(regular.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    PtyPair held_elsewhere;
    ASSERT_TRUE(held_elsewhere.ok());
    ASSERT_NE(link.com_open(held_elsewhere.slave_path(), 19200), port_os::kNoHandle);

    struct Case {
        std::string name;
        std::uint32_t baud;
        Kind kind;
        int code;
    };
    const Case cases[] = {
        {"/nonexistent/ttyUSB0", 19200, Kind::NotFound, ENOENT},
        {R"(\\.\COM97)", 19200, Kind::NotFound, ENOENT},
        {regular, 19200, Kind::NotSerial, ENOTTY},
        {dir.path().string(), 19200, Kind::NotSerial, ENOTTY},
        // Its lock file names this process: the port is not even opened a second time.
        {held_elsewhere.slave_path(), 19200, Kind::Busy, EBUSY},
        {pty.slave_path(), 12345, Kind::SettingsRefused, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link.com_open(c.name, c.baud), port_os::kNoHandle);
        EXPECT_EQ(link.last_failure().kind, c.kind);
        EXPECT_EQ(link.last_failure().name, c.name);
        EXPECT_EQ(link.last_failure().code, c.code);
        EXPECT_EQ(link.last_failure().text, std::generic_category().message(c.code));
        // The lock that keeps the port is told as values, for the front ends' words.
        EXPECT_EQ(link.last_failure().holder, c.kind == Kind::Busy ? static_cast<int>(::getpid()) : 0);
        EXPECT_EQ(link.last_failure().lock.empty(), c.kind != Kind::Busy) << link.last_failure().lock;
    }
    EXPECT_EQ(link.last_failure().path, pty.slave_path());
}

TEST_F(PosixPort, APortTheUserMayNotOpenIsNoAccess) {
    // Root opens anything, so the open is tried by a child that has given up its rights; a normal
    // user takes the rights off the terminal instead.
    const auto refused = [this] {
        return link.com_open(pty.slave_path(), 19200) == port_os::kNoHandle &&
               link.last_failure().kind == ComFailure::Kind::NoAccess;
    };
    if (as_nobody::running_as_root()) {
        EXPECT_TRUE(as_nobody::run(refused));
    } else {
        ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0), 0);
        EXPECT_TRUE(refused());
    }
}

TEST_F(PosixPort, ANameThatLeadsToNoTerminalOfThisUserOpensNothing) {
    // A hostile KELD.ini may name anything: only a terminal is opened, and not one of another user's
    // sessions; what else the name leads to is not even opened.
    using Kind = ComFailure::Kind;
    const TempDir dir;
    const std::string fifo = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    struct Case {
        std::string name;
        Kind kind;
    };
    std::vector<Case> cases = {
        {fifo, Kind::NotSerial},
        {"/dev/null", Kind::NotSerial},
        {"/dev/zero", Kind::NotSerial},
    };
    PtyPair others;
    ASSERT_TRUE(others.ok());
    if (::geteuid() == 0) {
        as_nobody::give(others.slave_path());
        cases.push_back({others.slave_path(), Kind::NoAccess});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link.com_open(c.name, 19200), port_os::kNoHandle);
        EXPECT_EQ(link.last_failure().kind, c.kind) << link.last_failure().text;
    }
    EXPECT_EQ(others.receive(50), -1);
}

// Counts the opens of what a lookup has found (the one step that opens a device).
int g_reopens = 0;
void count_reopens(const char* step) {
    g_reopens += std::string(step) == "reopening" ? 1 : 0;
}

TEST_F(PosixPort, DeviceNodesThatAreNoCableAreNeverOpened) {
    // Terminals that are no cable, devices that are no terminal, links another user planted: refused from
    // what the name leads to, before anything is opened.
    const TempDir dir;
    struct Node {
        const char* name;
        unsigned major;
        unsigned minor;
        bool of_nobody;
    };
    const Node nodes[] = {
        {"tty", 5, 0, false},  {"console", 5, 1, false},       {"ptmx", 5, 2, false}, {"tty0", 4, 0, false},
        {"tty1", 4, 1, false}, {"tty1-of-nobody", 4, 1, true}, {"null", 1, 3, false}, {"random", 1, 8, false},
    };
    std::vector<std::string> names = {"/dev/tty", "/dev/null", "/dev/console", "/dev/ptmx"};
    for (const Node& n : nodes) {
        const std::string path = (dir.path() / n.name).string();
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(n.major, n.minor)) != 0) {
            continue;  // only root makes device nodes
        }
        if (n.of_nobody) {
            as_nobody::give(path);
        }
        names.push_back(path);
    }
    // Links: another user's to this user's own terminal, and a link to a link to it.
    const std::filesystem::path planted = dir.path() / "planted";
    std::filesystem::create_symlink(pty.slave_path(), planted);
    if (as_nobody::running_as_root()) {
        as_nobody::give(planted);
        names.push_back(planted.string());
    }
    std::filesystem::create_symlink(pty.slave_path(), dir.path() / "first");
    std::filesystem::create_symlink(dir.path() / "first", dir.path() / "chain");
    names.push_back((dir.path() / "chain").string());

    open_at::set_step_hook(count_reopens);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        g_reopens = 0;
        EXPECT_EQ(link.com_open(name, 19200), port_os::kNoHandle);
        EXPECT_NE(link.last_failure().kind, ComFailure::Kind::None);
        EXPECT_EQ(g_reopens, 0) << "it was opened: " << link.last_failure().text;
    }
    open_at::set_step_hook(nullptr);
    EXPECT_EQ(pty.receive(50), -1);
    // The user's own terminal, named through a link of the user's own, is a port.
    EXPECT_NE(link.com_open((dir.path() / "first").string(), 19200), port_os::kNoHandle);
}

TEST_F(PosixPort, WithoutSysfsNoDeviceIsTakenForAPortOnTrust) {
    // A container or a chroot without /sys: the system cannot say what a character device is, and none
    // is opened; the user's own pseudo-terminal, which needs no such word, still is.
    port_os::set_device_info_folder("/nonexistent/sys/dev/char");
    open_at::set_step_hook(count_reopens);
    for (const char* name : {"/dev/null", "/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(name);
        g_reopens = 0;
        EXPECT_EQ(link.com_open(name, 19200), port_os::kNoHandle);
        EXPECT_EQ(link.last_failure().refusal, port_os::Refusal::NoSysfs);
        EXPECT_NE(port_reason::reason(link.last_failure()).find("/sys"), std::string::npos)
            << port_reason::reason(link.last_failure());
        EXPECT_EQ(g_reopens, 0) << "it was opened";
    }
    open_at::set_step_hook(nullptr);
    EXPECT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    port_os::set_device_info_folder("");
}

TEST_F(PosixPort, ATerminalOfAnySessionIsNoPort) {
    // A shell's terminal, even one of this very user: another process has it as its controlling
    // terminal. Once that session is gone, the same terminal is a port like any other.
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
        const char ok = ::setsid() >= 0 && fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c = 0;
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_EQ(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    EXPECT_EQ(link.last_failure().kind, ComFailure::Kind::NotSerial);
    EXPECT_EQ(link.last_failure().refusal, port_os::Refusal::SessionTerminal);
    (void)!::write(done[1], "x", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const int fd : {ready[0], ready[1], done[0], done[1]}) {
        ::close(fd);
    }
    EXPECT_EQ(pty.receive(50), -1) << "something was written to the session's terminal";
    EXPECT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
}

// The link that names the port, and what it is turned into at the n-th step of an open.
struct PortSwap {
    int at = 0;
    int steps = 0;
    std::filesystem::path link;
    std::filesystem::path elsewhere;
};
PortSwap g_port_swap;
void swap_port(const char*) {
    if (++g_port_swap.steps == g_port_swap.at) {
        std::filesystem::remove(g_port_swap.link);
        std::filesystem::create_symlink(g_port_swap.elsewhere, g_port_swap.link);
    }
}

TEST_F(PosixPort, ANameTurnedElsewhereWhileThePortOpensOpensNothingElse) {
    // Between any two steps of an open, the link that names the cable is turned to a pipe: the open
    // either fails or opens the very terminal it looked at, never the pipe.
    const TempDir dir;
    const std::filesystem::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const std::filesystem::path name = dir.path() / "cable";
    struct stat terminal {};
    ASSERT_EQ(::stat(pty.slave_path().c_str(), &terminal), 0);
    open_at::set_step_hook(swap_port);
    g_port_swap = PortSwap{0, 0, name, fifo};
    std::filesystem::create_symlink(pty.slave_path(), name);
    ASSERT_NE(link.com_open(name.string(), 19200), port_os::kNoHandle);
    link.com_close();
    const int steps = g_port_swap.steps;
    ASSERT_GT(steps, 0);
    for (int at = 1; at <= steps; ++at) {
        SCOPED_TRACE("swapped before step " + std::to_string(at));
        std::filesystem::remove(name);
        std::filesystem::create_symlink(pty.slave_path(), name);
        g_port_swap = PortSwap{at, 0, name, fifo};
        const port_os::Handle h = link.com_open(name.string(), 19200);
        if (h != port_os::kNoHandle) {
            struct stat opened {};
            ASSERT_EQ(::fstat(static_cast<int>(h), &opened), 0);
            EXPECT_TRUE(S_ISCHR(opened.st_mode));
            EXPECT_EQ(opened.st_rdev, terminal.st_rdev);
            link.com_close();
        }
    }
    open_at::set_step_hook(nullptr);
}

TEST_F(PosixPort, TheSearchLeavesTheProgramsOwnTerminalAlone) {
    // A child whose controlling terminal is the pseudo-terminal searches a folder in which that
    // terminal stands as ttyS3: it is reported as kept out, and nothing is written to it.
    const TempDir nodes;
    std::filesystem::create_symlink(pty.slave_path(), nodes.path() / "ttyS3");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
        if (::setsid() < 0 || fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) {
            ::_exit(2);
        }
        com_names::set_device_folder(nodes.path().string());
        bool kept_out = false;
        const std::string found = com_find_cable(link, [&kept_out](const ComFailure& f) {
            kept_out = kept_out || (f.name == "\\\\.\\COM4" && f.kind == ComFailure::Kind::KeptOut);
        });
        ::_exit(found == "0" && kept_out ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(pty.receive(50), -1) << "the search wrote to the program's own terminal";
}

TEST_F(PosixPort, AnUnsupportedSpeedDoesNotOpen) {
    EXPECT_EQ(link.com_open(pty.slave_path(), 12345), port_os::kNoHandle);
    // Nothing was left holding the port.
    EXPECT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
}

}  // namespace
