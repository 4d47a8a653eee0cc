// SPDX-License-Identifier: GPL-3.0-or-later
// Good manners on a shared port, against real pseudo-terminals: a port that another program has
// locked is left alone, a stale lock is taken over, the lock is held while the port is open and gone
// afterwards (however the program ends), and the port's line settings are put back at close.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "as_nobody.h"
#include "cable_search.h"
#include "com_names.h"
#include "file_text.h"
#include "link.h"
#include "port_reason.h"
#include "pty_pair.h"
#include "temp_dir.h"
#include "test_names.h"
#include "uucp_lock.h"

namespace {

class PortLock : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        m_folders = uucp_lock::folders();
        uucp_lock::set_folders({locks.path().string()});
        lock_file = locks.path() / uucp_lock::lock_name(pty.slave_path());
    }
    void TearDown() override {
        link.com_close();
        uucp_lock::set_folders(m_folders);
        com_names::set_device_folder("/dev");
    }

    void write_lock(int pid) {
        std::ofstream(lock_file) << std::string(10 - std::to_string(pid).size(), ' ') << pid << '\n';
    }
    std::string lock_text() { return read_all(lock_file); }

    // The program's side of the terminal as another program left it: 9600 baud, line editing, echo.
    termios set_cooked_9600() {
        termios t{};
        ::tcgetattr(pty.master(), &t);
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_iflag |= ICRNL;
        t.c_oflag |= OPOST;
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(pty.master(), TCSANOW, &t);
        ::tcgetattr(pty.master(), &t);
        return t;
    }
    termios settings_now() {
        termios t{};
        ::tcgetattr(pty.master(), &t);
        return t;
    }
    static void expect_same(const termios& a, const termios& b) {
        EXPECT_EQ(a.c_iflag, b.c_iflag);
        EXPECT_EQ(a.c_oflag, b.c_oflag);
        EXPECT_EQ(a.c_cflag, b.c_cflag);
        EXPECT_EQ(a.c_lflag, b.c_lflag);
        EXPECT_EQ(::cfgetospeed(&a), ::cfgetospeed(&b));
    }

    // A file only its owner may change, standing for one in /etc.
    std::filesystem::path system_path() const { return others.path() / "system.conf"; }
    std::filesystem::path system_file() {
        std::ofstream(system_path()) << "root only\n";
        return system_path();
    }
    static std::string read_file(const std::filesystem::path& path) { return read_all(path); }

    PtyPair pty;
    TempDir locks;
    TempDir others;
    std::filesystem::path lock_file;
    Link link;

private:
    std::vector<std::string> m_folders;
};

// A process that runs until the test kills it.
class Sleeper {
public:
    Sleeper() {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    ~Sleeper() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    int pid() const { return m_pid; }

private:
    pid_t m_pid;
};

// A process id that no process has: one above the highest the system gives out. (The id of a child
// that has ended may be given to another process at once on a busy machine.)
int dead_pid() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    long max = 0;
    if (in >> max && max > 0 && max < 0x7FFFFFFF) {
        return static_cast<int>(max + 1);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST_F(PortLock, APortLockedByARunningProgramIsNotTouched) {
    Sleeper holder;
    write_lock(holder.pid());
    const termios before = set_cooked_9600();

    EXPECT_EQ(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    EXPECT_EQ(link.last_failure().kind, ComFailure::Kind::Busy);
    EXPECT_EQ(link.last_failure().holder, holder.pid());
    EXPECT_EQ(link.last_failure().lock, lock_file.string());

    // Nor does the cable search disturb it.
    TempDir nodes;
    std::filesystem::create_symlink(pty.slave_path(), nodes.path() / "ttyUSB0");
    com_names::set_device_folder(nodes.path().string());
    EXPECT_EQ(com_find_cable(link), "0");
    EXPECT_EQ(link.last_scan_failure().kind, ComFailure::Kind::Busy);

    EXPECT_EQ(pty.receive(100), -1) << "a byte reached the other program's port";
    expect_same(settings_now(), before);
    EXPECT_EQ(std::stoi(lock_text()), holder.pid()) << "its lock is left as it was";
}

// What anybody may have put under the port's lock name in the shared lock folder, and what becomes of
// the port: taken (a stale lock is replaced by ours), or held, and then the entry stays as it was. None
// of it makes the program wait.
enum class Ends { Taken, Held, HeldUnreadable };

struct Planted {
    const char* name;
    std::function<void(PortLock&)> plant;
    Ends ends;
};

void PrintTo(const Planted& p, std::ostream* os) {
    *os << p.name;
}

class PlantedLock : public PortLock, public ::testing::WithParamInterface<Planted> {};

void age(const std::filesystem::path& path) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
}

const Planted kPlanted[] = {
    {"a dead process's lock", [](PortLock& t) { t.write_lock(dead_pid()); }, Ends::Taken},
    // Our own process id, left by an earlier process that had it (process ids repeat).
    {"our own process id from before", [](PortLock& t) { t.write_lock(static_cast<int>(::getpid())); }, Ends::Taken},
    {"garbage, new", [](PortLock& t) { std::ofstream(t.lock_file) << "not a pid\n"; }, Ends::Taken},
    {"garbage, old",
     [](PortLock& t) {
         std::ofstream(t.lock_file) << "x\n";
         age(t.lock_file);
     },
     Ends::Taken},
    // Another program has just made it and not yet written its process id.
    {"empty, new", [](PortLock& t) { std::ofstream{t.lock_file}; }, Ends::HeldUnreadable},
    {"empty, old",
     [](PortLock& t) {
         std::ofstream{t.lock_file};
         age(t.lock_file);
     },
     Ends::Taken},
    {"the lock of process 1", [](PortLock& t) { t.write_lock(1); }, Ends::Held},
    {"a dead process's lock of another user",
     [](PortLock& t) {
         t.write_lock(dead_pid());
         as_nobody::give(t.lock_file);
     },
     Ends::Taken},
    {"a link to a system file", [](PortLock& t) { std::filesystem::create_symlink(t.system_file(), t.lock_file); },
     Ends::HeldUnreadable},
    {"a link to a dead process's lock",
     [](PortLock& t) {
         const auto real = t.locks.path() / "elsewhere";
         std::ofstream(real) << "     99999\n";
         std::filesystem::create_symlink(real, t.lock_file);
     },
     Ends::HeldUnreadable},
    // Opened to be read the usual way, it would hold the program until someone writes into it.
    {"a pipe", [](PortLock& t) { ::mkfifo(t.lock_file.c_str(), 0666); }, Ends::HeldUnreadable},
    {"a folder", [](PortLock& t) { std::filesystem::create_directory(t.lock_file); }, Ends::HeldUnreadable},
    {"a huge file",
     [](PortLock& t) {
         std::ofstream(t.lock_file) << "     99999\n";
         std::filesystem::resize_file(t.lock_file, 1 << 30);
     },
     Ends::HeldUnreadable},
    // Every temporary name a lock could be given before it is put in place, as far as anyone can guess
    // them from the process id: none of them makes the program go without its lock.
    {"planted temporaries and no lock",
     [](PortLock& t) {
         const std::string pid = std::to_string(::getpid());
         std::ofstream(t.locks.path() / ("LTMP." + pid)) << "x";
         for (int i = 0; i < 200; ++i) {
             std::ofstream(t.locks.path() / ("LTMP." + pid + "." + std::to_string(i))) << "x";
         }
     },
     Ends::Taken},
    // The older binary form: the process id as the four bytes of an int.
    {"the binary lock of process 1",
     [](PortLock& t) {
         const std::int32_t one = 1;
         std::ofstream(t.lock_file, std::ios::binary).write(reinterpret_cast<const char*>(&one), sizeof one);
     },
     Ends::Held},
    {"the binary lock of a dead process",
     [](PortLock& t) {
         const std::int32_t dead = dead_pid();
         std::ofstream(t.lock_file, std::ios::binary).write(reinterpret_cast<const char*>(&dead), sizeof dead);
     },
     Ends::Taken},
};

TEST_P(PlantedLock, TakesAStaleLockAndLeavesEverythingElse) {
    const Planted& c = GetParam();
    c.plant(*this);
    std::error_code ec;
    const auto before = std::filesystem::symlink_status(lock_file, ec).type();
    const bool opened = link.com_open(pty.slave_path(), 19200) != port_os::kNoHandle;
    EXPECT_EQ(opened, c.ends == Ends::Taken) << link.last_failure().text;
    if (c.ends == Ends::Taken) {
        EXPECT_EQ(std::stoi(lock_text()), static_cast<int>(::getpid()));
        link.com_close();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(lock_file, ec)));
        return;
    }
    EXPECT_EQ(link.last_failure().kind, ComFailure::Kind::Busy);
    EXPECT_EQ(std::filesystem::symlink_status(lock_file, ec).type(), before) << "another program's lock is left alone";
    // Which lock keeps the port, and whose it is when it says: values, for the front ends' words.
    EXPECT_EQ(link.last_failure().lock, lock_file.string());
    EXPECT_EQ(link.last_failure().holder, c.ends == Ends::HeldUnreadable ? 0 : 1);
    EXPECT_EQ(link.last_failure().code, EBUSY);
    if (std::filesystem::exists(system_path())) {
        EXPECT_EQ(read_file(system_path()), "root only\n");
    }
}

INSTANTIATE_TEST_SUITE_P(PortLock, PlantedLock, ::testing::ValuesIn(kPlanted), NameOfCase());

TEST_F(PortLock, OfSeveralProgramsTakingOverOneStaleLockOnlyOneHoldsIt) {
    // Four processes at once, two hundred times over: each takes the stale lock or finds it held, and
    // holds on until all have tried.
    constexpr int kProcesses = 4;
    constexpr int kRounds = 200;
    int rounds_with_two_holders = 0;
    int rounds_without_holder = 0;
    for (int round = 0; round < kRounds; ++round) {
        write_lock(dead_pid());
        int go[2];
        int result[2];
        int done[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(result), 0);
        ASSERT_EQ(::pipe(done), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                char b = 0;
                ::close(go[1]);
                ::close(done[1]);
                [[maybe_unused]] ssize_t n = ::read(go[0], &b, 1);  // all start together
                const uucp_lock::Outcome o = uucp_lock::acquire(pty.slave_path());
                b = o.kind == uucp_lock::Outcome::Kind::Taken ? 'T' : 'H';
                n = ::write(result[1], &b, 1);
                n = ::read(done[0], &b, 1);  // hold it until every process has tried
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(result[1]);
        ::close(done[0]);
        ::close(go[1]);  // every child's read ends now
        int taken = 0;
        char b = 0;
        for (int i = 0; i < kProcesses && ::read(result[0], &b, 1) == 1; ++i) {
            taken += b == 'T' ? 1 : 0;
        }
        ::close(done[1]);
        for (pid_t child : children) {
            ::waitpid(child, nullptr, 0);
        }
        ::close(result[0]);
        rounds_with_two_holders += taken > 1 ? 1 : 0;
        rounds_without_holder += taken == 0 ? 1 : 0;
        std::filesystem::remove(lock_file);
    }
    EXPECT_EQ(rounds_with_two_holders, 0);
    EXPECT_EQ(rounds_without_holder, 0);
}

TEST_F(PortLock, AStaleLockThatCannotBeRemovedStillKeepsThePort) {
    write_lock(dead_pid());
    // The lock folder is closed to the user who opens the port (an unprivileged one when the tests run
    // as root, in a child process that has given up root).
    const bool root = as_nobody::running_as_root();
    if (root) {
        as_nobody::give(pty.slave_path());    // the terminal of that user's session
        ::chmod(locks.path().c_str(), 0755);  // readable, not writable, for that user
    } else {
        std::filesystem::permissions(locks.path(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const auto refused = [this] {
        return link.com_open(pty.slave_path(), 19200) == port_os::kNoHandle &&
               link.last_failure().kind == ComFailure::Kind::Busy;
    };
    const bool kept = root ? as_nobody::run(refused) : refused();
    std::filesystem::permissions(locks.path(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(kept) << "the port was opened over a lock that could not be removed";
    EXPECT_TRUE(std::filesystem::exists(lock_file));
}

TEST_F(PortLock, AStaleLockIsTakenOverAndOursIsGoneAfterClose) {
    for (const char* stale : {"dead process"}) {
        SCOPED_TRACE(stale);
        write_lock(dead_pid());
        ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
        EXPECT_EQ(std::stoi(lock_text()), static_cast<int>(::getpid()));
        EXPECT_EQ(lock_text().size(), 11U) << "ten columns and a line end, as other programs write it";
        link.com_close();
        EXPECT_FALSE(std::filesystem::exists(lock_file));
    }
}

TEST_F(PortLock, TheSettingsFoundAtOpenAreBackAfterClose) {
    const termios before = set_cooked_9600();
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    const termios open_now = settings_now();
    EXPECT_EQ(::cfgetospeed(&open_now), static_cast<speed_t>(B19200));
    link.com_close();
    expect_same(settings_now(), before);

    // Also when opening stops half-way: a second open of a port this program holds fails and changes
    // nothing of the first.
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    const termios open_settings = settings_now();
    const port_os::Handle first = link.handle();
    EXPECT_EQ(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    EXPECT_EQ(link.handle(), first);
    expect_same(settings_now(), open_settings);
    EXPECT_TRUE(std::filesystem::exists(lock_file));
}

TEST_F(PortLock, AMissingOrClosedLockFolderDoesNotStopThePort) {
    TempDir closed;
    std::filesystem::permissions(closed.path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    for (const std::string& folder : {(locks.path() / "missing").string(), closed.path().string()}) {
        SCOPED_TRACE(folder);
        uucp_lock::set_folders({folder});
        if (folder == closed.path().string() && ::geteuid() == 0) {
            // Root writes into any folder; the lock is then simply taken there.
            ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
        } else {
            ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
            EXPECT_FALSE(
                std::filesystem::exists(std::filesystem::path(folder) / uucp_lock::lock_name(pty.slave_path())));
        }
        link.com_close();
    }
    // Said where the user looks: the port's tooltip and kiwel -v.
    uucp_lock::set_folders({(locks.path() / "missing").string()});
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    EXPECT_EQ(link.lock_file(), port_os::LockFile::Missing);
    EXPECT_NE(port_reason::open_port(port_reason::PortView::of(link)).find("without a lock file"), std::string::npos)
        << port_reason::open_port(port_reason::PortView::of(link));
    link.com_close();
    // The next folder of the list takes the lock when the first cannot.
    uucp_lock::set_folders({(locks.path() / "missing").string(), locks.path().string()});
    ASSERT_NE(link.com_open(pty.slave_path(), 19200), port_os::kNoHandle);
    EXPECT_TRUE(std::filesystem::exists(lock_file));
    EXPECT_EQ(link.lock_file(), port_os::LockFile::Held);
    EXPECT_EQ(port_reason::open_port(port_reason::PortView::of(link)).find("lock file"), std::string::npos)
        << port_reason::open_port(port_reason::PortView::of(link));
}

TEST_F(PortLock, TheLockGoesHoweverTheProgramEnds) {
    struct Ending {
        const char* name;
        void (*end)();
    };
    const Ending endings[] = {
        {"exit", [] { std::exit(0); }},
        {"quick_exit", [] { std::quick_exit(0); }},
        {"terminate", [] { std::terminate(); }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        const pid_t child = ::fork();
        if (child == 0) {
            if (link.com_open(pty.slave_path(), 19200) == port_os::kNoHandle || !std::filesystem::exists(lock_file)) {
                ::_exit(3);
            }
            e.end();  // the port is still open
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the child could not open the port";
        EXPECT_FALSE(std::filesystem::exists(lock_file));
    }
}

}  // namespace
