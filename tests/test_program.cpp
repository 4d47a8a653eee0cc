// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, end to end: the built executable runs on Qt's offscreen platform in a folder of its
// own, with KELD.ini naming a link to a pseudo-terminal served by the simulated cable and device. What
// it did is read from the frames it put on the line, and from how it ended.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "kiwel_version.h"
#include "pty_server.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using kiwel_sim::Cable;
using kiwel_sim::Frame;
using kiwel_sim::PtyServer;
using Tick = std::vector<std::string>;

// Generous: the program may start slowly under the sanitizers on a busy machine.
constexpr auto kPatience = 60s;

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The program, started in `folder` with its output in program.log there.
class Program {
public:
    explicit Program(const std::filesystem::path& folder) {
        // The window in Russian, its texts as the tests know them.
        std::vector<std::string> env = child_process::environment({"QT_QPA_PLATFORM", "KIWEL_LANG"},
                                                                  {"QT_QPA_PLATFORM=offscreen", "KIWEL_LANG=ru"});
        const std::vector<char*> envp = child_process::pointers(env);

        const std::string log = (folder / "program.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::string path = KIWEL_PROGRAM_PATH;
        char* argv[] = {path.data(), nullptr};
        if (::posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() {
        if (running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool started() const { return m_pid > 0; }

    bool running() {
        if (m_pid <= 0 || m_status) {
            return false;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            return false;
        }
        return true;
    }

    // Asks the program to stop, as a logout or Ctrl+C does, and gives its exit code; -1 when it did not
    // end by itself in time or ended by a signal.
    int stop() {
        if (running()) {
            ::kill(m_pid, SIGTERM);
        }
        if (!wait_until([this] { return !running(); })) {
            return -1;
        }
        return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// A simulated cable on a pseudo-terminal; the device starts detached unless told otherwise.
std::unique_ptr<PtyServer> cable(bool device) {
    auto server = std::make_unique<PtyServer>();
    if (!device) {
        server->with_cable([](Cable& c) { c.detach(); });
    }
    server->start_thread();
    return server;
}

std::vector<Frame> line(PtyServer& server) {
    return server.with_cable([](Cable& c) { return c.line_frames(); });
}

// The frames from `from` on, cut into ticks: each tick starts with its presence check.
std::vector<Tick> ticks(const std::vector<Frame>& frames, std::size_t from = 0) {
    std::vector<Tick> out;
    for (std::size_t i = from; i < frames.size(); ++i) {
        const std::string f = frames[i].describe();
        if (f == "check" || out.empty()) {
            out.emplace_back();
        }
        out.back().push_back(f);
    }
    return out;
}

std::string show(const std::vector<Tick>& ticks) {
    std::string s;
    for (const Tick& t : ticks) {
        s += "[";
        for (const std::string& f : t) {
            s += f + (&f == &t.back() ? "" : ", ");
        }
        s += "] ";
    }
    return s;
}

const Tick kCheckOnly = {"check"};
const Tick kUnchanged = {"check", "read 64", "read 65", "read 66"};
const Tick kIdentification = {"check",   "read 64", "read 65", "read 66", "read 65", "read 66", "read 69",
                              "read 70", "read 71", "read 1",  "read 2",  "read 3",  "read 4",  "read 5"};

// The lock files in the tests' own lock folder.
std::vector<std::string> locks() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::getenv("KIWEL_LOCK_DIR"), ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class RealProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(KIWEL_PROGRAM_PATH)); }

    std::filesystem::path link() const { return dir.path() / "cable"; }
    void point_link_to(const std::string& target) {
        std::error_code ec;
        std::filesystem::remove(link(), ec);
        std::filesystem::create_symlink(target, link());
    }
    void write_ini(const std::string& port) {
        std::ofstream(dir.path() / "KELD.ini", std::ios::binary) << "[KELD]\r\nPort=" << port << "\r\n";
    }
    std::string ini() const {
        std::ifstream in(dir.path() / "KELD.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string program_log() const {
        std::ifstream in(dir.path() / "program.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Waits until `server` has seen `n` more ticks after the frame `from`.
    bool wait_ticks(PtyServer& server, std::size_t from, std::size_t n) {
        return wait_until([&] { return ticks(line(server), from).size() >= n + 1; });
    }

    TempDir dir;
};

TEST_F(RealProgram, FollowsTheDeviceAndTheCableOnTheWire) {
    auto first = cable(false);
    point_link_to(first->slave_path());
    write_ini(link().string());
    const std::string ini_before = ini();
    Program program(dir.path());
    ASSERT_TRUE(program.started());

    // Cable without device: a presence check about every 500 ms and nothing else.
    ASSERT_TRUE(wait_ticks(*first, 0, 6)) << program_log();
    std::vector<Frame> frames = line(*first);
    for (const Tick& t : ticks(frames)) {
        EXPECT_EQ(t, kCheckOnly) << show(ticks(frames));
    }
    std::vector<std::int64_t> gaps;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        gaps.push_back(frames[i].time_us - frames[i - 1].time_us);
    }
    std::sort(gaps.begin(), gaps.end());
    const std::int64_t median = gaps[gaps.size() / 2];
    EXPECT_GT(median, 300'000) << "checks come too often";
    EXPECT_LT(median, 1'500'000) << "checks come too seldom";

    // The device is plugged into the cable: one tick identifies it with 13 reads, the later ones read
    // 64, 65 and 66 and stop there.
    std::size_t from = line(*first).size();
    first->with_cable([](Cable& c) { c.attach(); });
    ASSERT_TRUE(wait_until([&] {
        const auto t = ticks(line(*first), from);
        const auto id = std::find(t.begin(), t.end(), kIdentification);
        return id != t.end() && t.end() - id >= 4;
    })) << show(ticks(line(*first), from));
    {
        const auto t = ticks(line(*first), from);
        const auto id = std::find(t.begin(), t.end(), kIdentification);
        EXPECT_TRUE(std::all_of(t.begin(), id, [](const Tick& x) { return x == kCheckOnly; })) << show(t);
        EXPECT_TRUE(std::all_of(id + 1, t.end() - 1, [](const Tick& x) { return x == kUnchanged; })) << show(t);
    }

    // The device is taken off: checks alone again.
    first->with_cable([](Cable& c) { c.detach(); });
    from = line(*first).size();
    ASSERT_TRUE(wait_ticks(*first, from, 4));
    {
        const auto t = ticks(line(*first), from);
        // The tick under way when the device went may have been cut short; every later one is a check.
        EXPECT_TRUE(std::all_of(t.begin() + 1, t.end(), [](const Tick& x) { return x == kCheckOnly; })) << show(t);
    }

    // The device comes back and is identified again; then the cable is pulled with the device on it:
    // its device node goes. Later it is plugged in again and comes back as a new pseudo-terminal under
    // the same name.
    from = line(*first).size();
    first->with_cable([](Cable& c) { c.attach(); });
    ASSERT_TRUE(wait_until([&] {
        const auto t = ticks(line(*first), from);
        return std::find(t.begin(), t.end(), kIdentification) != t.end() && t.back() == kUnchanged;
    })) << show(ticks(line(*first), from));
    // The node goes first, so that no tick can open the old terminal again once it is hung up.
    std::filesystem::remove(link());
    first->hang_up();
    // The program notices: it lets go of the port, and with it the port's lock.
    ASSERT_TRUE(wait_until([] { return locks().empty(); })) << program_log();
    auto second = cable(true);
    point_link_to(second->slave_path());
    ASSERT_TRUE(wait_until([&] {
        const auto t = ticks(line(*second));
        return std::find(t.begin(), t.end(), kIdentification) != t.end() && t.back() == kUnchanged;
    })) << show(ticks(line(*second)))
        << program_log();
    {
        const auto t = ticks(line(*second));
        EXPECT_EQ(t.front(), kIdentification) << "the first tick on the new port identifies the device";
    }

    EXPECT_EQ(program.stop(), 0) << program_log();
    EXPECT_EQ(ini(), ini_before) << "the settings file was written";
    second->stop();
    first->stop();
}

// The line settings of a terminal, as a program that opens it finds them.
termios settings_of(const std::string& path) {
    termios t{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::tcgetattr(fd, &t);
        ::close(fd);
    }
    return t;
}

TEST_F(RealProgram, ASilentDeviceGetsPresenceChecksOnly) {
    auto server = cable(true);
    server->with_cable([](Cable& c) { c.device().set_silent(true); });
    point_link_to(server->slave_path());
    write_ini(link().string());
    const termios before = settings_of(server->slave_path());
    Program program(dir.path());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_ticks(*server, 0, 5)) << program_log();
    const auto t = ticks(line(*server));
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](const Tick& x) { return x == kCheckOnly; })) << show(t);
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.stop(), 0) << program_log();
    // Closing put the port back as the program found it.
    const termios after = settings_of(server->slave_path());
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    server->stop();
}

// What `command` writes to standard output, run without a display.
std::string output_without_display(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + command).c_str(), "r")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        if (::pclose(p) != 0) {
            out += "\n(failed)";
        }
    }
    return out;
}

TEST(ProgramCommandLine, HelpAndVersionAnswerWithoutADisplay) {
    const std::string program = KIWEL_PROGRAM_PATH;
    EXPECT_EQ(output_without_display(program + " --version"), "kiwel-prog-tool " KIWEL_VERSION "\n");
    const std::string help = output_without_display("KIWEL_LANG=en " + program + " --help");
    EXPECT_EQ(help.rfind("usage: kiwel-prog-tool", 0), 0U) << help;
    EXPECT_NE(help.find("KIWEL_LANG"), std::string::npos);
    EXPECT_EQ(output_without_display("KIWEL_LANG=ru " + program + " -h").rfind("использование:", 0), 0U);
}

// What `command` writes to standard error, and its exit status, run without a display.
std::pair<std::string, int> errors_without_display(const std::string& command) {
    std::string err;
    int status = -1;
    if (FILE* p = ::popen(
            ("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + command + " 2>&1 >/dev/null").c_str(), "r")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            err.append(buf, n);
        }
        const int waited = ::pclose(p);
        status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    }
    return {err, status};
}

TEST(ProgramCommandLine, WithoutADisplayOrWithAnUnknownOptionItSaysSoInOneLine) {
    const std::string program = KIWEL_PROGRAM_PATH;
    struct Case {
        std::string command;
        std::string says;
        int status;
    };
    const Case cases[] = {
        {"KIWEL_LANG=en " + program,
         "kiwel-prog-tool: no display found: start it from a desktop session, or use kiwel on the command line\n", 1},
        {"KIWEL_LANG=ru " + program,
         "kiwel-prog-tool: не найден дисплей: запустите программу из сеанса рабочего стола или пользуйтесь kiwel "
         "в командной строке\n",
         1},
        // A platform that needs a display is no help without one.
        {"KIWEL_LANG=en QT_QPA_PLATFORM=xcb " + program + " --own-folder",
         "kiwel-prog-tool: no display found: start it from a desktop session, or use kiwel on the command line\n", 1},
        {"KIWEL_LANG=en " + program + " --bogus",
         "kiwel-prog-tool: unknown option '--bogus' (see kiwel-prog-tool --help)\n", 2},
        // Qt's own options and their values are taken; what follows them is still looked at.
        {"KIWEL_LANG=en " + program + " -platform offscreen -style=Fusion --reverse -x",
         "kiwel-prog-tool: unknown option '-x' (see kiwel-prog-tool --help)\n", 2},
        {"KIWEL_LANG=en " + program + " --folder",
         "kiwel-prog-tool: '--folder' needs a folder (see kiwel-prog-tool --help)\n", 2},
        {"KIWEL_LANG=en " + program + " stray",
         "kiwel-prog-tool: unexpected argument 'stray' (see kiwel-prog-tool --help)\n", 2},
        {"KIWEL_LANG=en " + program + " --folder /tmp --own-folder",
         "kiwel-prog-tool: --folder and --own-folder cannot be given together\n", 2},
        {"KIWEL_LANG=ru " + program + " --bogus",
         "kiwel-prog-tool: неизвестный параметр «--bogus» (см. kiwel-prog-tool --help)\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto [err, status] = errors_without_display(c.command);
        EXPECT_EQ(err, c.says);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(RealProgram, AStopWhileAnExchangeRunsEndsWithThePortPutBackAndItsLockGone) {
    auto server = cable(true);
    // A device slow to answer: the program is asked to stop while it waits for a reply.
    server->with_cable([](Cable& c) { c.device().set_answer_time(60'000); });
    point_link_to(server->slave_path());
    write_ini(link().string());
    const termios before = settings_of(server->slave_path());
    Program program(dir.path());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return line(*server).size() >= 3; })) << program_log();
    EXPECT_EQ(locks().size(), 1U) << "the port is locked while the program has it";
    EXPECT_EQ(program.stop(), 0) << program_log();
    EXPECT_TRUE(locks().empty());
    const termios after = settings_of(server->slave_path());
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    server->stop();
}

TEST_F(RealProgram, WithoutACableItKeepsRunningAndSendsNothing) {
    // A cable is there, but the settings file names a port that is not there yet, or none at all.
    for (const bool named : {true, false}) {
        const std::string port = named ? (dir.path() / "later").string() : std::string("0");
        SCOPED_TRACE(port);
        auto server = cable(true);
        point_link_to(server->slave_path());
        write_ini(port);
        Program program(dir.path());
        ASSERT_TRUE(program.started());
        // Nothing may reach the cable the program was not told of: watched for several ticks' time. This
        // waits for nothing to happen, so no condition can end it sooner.
        std::this_thread::sleep_for(3s);
        EXPECT_TRUE(program.running()) << program_log();
        EXPECT_TRUE(line(*server).empty());
        if (named) {
            // The cable appears under the stored name: a later tick opens it and finds the device.
            std::filesystem::create_symlink(server->slave_path(), port);
            EXPECT_TRUE(wait_until([&] {
                const auto t = ticks(line(*server));
                return std::find(t.begin(), t.end(), kIdentification) != t.end();
            })) << show(ticks(line(*server)))
                << program_log();
            std::filesystem::remove(port);
        }
        EXPECT_EQ(program.stop(), 0) << program_log();
        EXPECT_EQ(ini(), "[KELD]\r\nPort=" + port + "\r\n");
        server->stop();
    }
}

}  // namespace
