// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel bench and flash --json, run as a workshop runs them: the built program against kiwel-sim on
// pseudo-terminals, controllers attached and taken off through the simulator's terminal commands, and
// the program's output read as it comes. Every wait is for a line to appear, never for a time.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "file_text.h"
#include "package_writer.h"
#include "sim_program.h"
#include "temp_dir.h"

namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// A kiwel process in the test's folder, in English, its standard output and standard error in files
// there, read while it runs.
class KiwelProcess {
public:
    KiwelProcess(const std::filesystem::path& dir, std::vector<std::string> args) : m_dir(dir) {
        args.insert(args.begin(), KIWEL_CLI_PATH);
        const std::vector<char*> argv = child_process::pointers(args);
        std::vector<std::string> env = {"KIWEL_LANG=en"};
        for (const char* name : {"KIWEL_LOCK_DIR", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                env.push_back(std::string(name) + "=" + value);
            }
        }
        const std::vector<char*> envp = child_process::pointers(env);
        const std::string out = (dir / "out.txt").string();
        const std::string err = (dir / "err.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    KiwelProcess(const KiwelProcess&) = delete;
    KiwelProcess& operator=(const KiwelProcess&) = delete;
    ~KiwelProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    std::string out() const { return read_all(m_dir / "out.txt"); }
    std::string err() const { return read_all(m_dir / "err.txt"); }

    // Waits until standard error (or standard output) holds `part` `times` times; false after 30 s.
    bool wait_err(const std::string& part, std::size_t times = 1) const { return wait_for(false, part, times); }
    bool wait_out(const std::string& part, std::size_t times = 1) const { return wait_for(true, part, times); }

    void signal(int sig) const { ::kill(m_pid, sig); }
    // The exit status once it ended; -1 when it did not end by itself.
    int wait_exit() {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) {
            return -1;
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool wait_for(bool on_out, const std::string& part, std::size_t times) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (count_of(on_out ? out() : err(), part) < times) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
};

// kiwel-sim with a Kiwel 20 (type H, hardware 1, firmware 1.2) unless told otherwise.
std::unique_ptr<SimProgram> start_sim(std::vector<std::string> extra, std::string& port) {
    std::vector<std::string> args;
    for (const auto& [option, value] : {std::pair{"--type", "H"}, {"--version", "1.2"}, {"--hw", "1"}}) {
        if (std::find(extra.begin(), extra.end(), option) == extra.end()) {
            args.insert(args.end(), {option, value});
        }
    }
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<SimProgram>(args);
    port = sim->line();
    return sim;
}

class Bench : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir.path() / "k20-2.0.upd", std::ios::binary)
            << package_writer::sample_package({'H', 2, 0, 1, "", true});
        std::ofstream(dir.path() / "mine.json") << R"({"format": 1, "brake": {"value": 2}, "timing": 1})";
    }

    std::unique_ptr<KiwelProcess> kiwel(std::vector<std::string> args) {
        return std::make_unique<KiwelProcess>(dir.path(), std::move(args));
    }

    // The controller on the simulator's cable runs `major`.`minor` from now: as another one would.
    static void runs(SimProgram& sim, int major, int minor) {
        EXPECT_EQ(sim.command("set 65 " + std::to_string(major)), "ok");
        EXPECT_EQ(sim.command("set 66 " + std::to_string(minor)), "ok");
    }

    TempDir dir;
};

// Three controllers in a row on one cable, the second of which refuses its blocks: each is served when
// it is attached, the bench waits for it to be taken off before the next, and the refused one is
// counted failed.
TEST_F(Bench, ControllersOneAfterAnotherOneFailing) {
    std::string port;
    const auto sim = start_sim({}, port);
    ASSERT_FALSE(port.empty());
    auto k = kiwel({"--port", port, "bench", "--flash", "k20-2.0.upd", "--settings", "mine.json"});

    ASSERT_TRUE(k->wait_out(" #1: ")) << k->err();
    ASSERT_TRUE(k->wait_err("take the controller off", 1)) << k->err();
    EXPECT_EQ(sim->command("image"), "image 97 version 2.0");
    // Still attached: nothing more is done to it, however long it stays.
    EXPECT_EQ(sim->command("detach"), "ok");
    ASSERT_TRUE(k->wait_err("waiting for the next controller", 1)) << k->err();

    // The next controller runs 1.2, as the first did before.
    runs(*sim, 1, 2);
    EXPECT_EQ(sim->command("refuse 10"), "ok");
    EXPECT_EQ(sim->command("attach"), "ok");
    ASSERT_TRUE(k->wait_out(" #2: ")) << k->err();
    ASSERT_TRUE(k->wait_err("take the controller off", 2)) << k->err();
    EXPECT_EQ(sim->command("detach"), "ok");
    ASSERT_TRUE(k->wait_err("waiting for the next controller", 2)) << k->err();

    runs(*sim, 1, 2);
    EXPECT_EQ(sim->command("attach"), "ok");
    ASSERT_TRUE(k->wait_out(" #3: ")) << k->err();
    k->signal(SIGINT);
    EXPECT_EQ(k->wait_exit(), 7) << "the status of the failure: blocks refused";

    const std::vector<std::string> lines = lines_of(k->out());
    ASSERT_EQ(lines.size(), 4U) << k->out();
    EXPECT_EQ(lines[0], port + " #1: Tervan Kiwel 20, hardware 1, firmware 1.2 -> 2.0, settings taken: 2 of 2: good (" +
                            lines[0].substr(lines[0].rfind('(') + 1));
    EXPECT_EQ(lines[1].rfind(port + " #2: Tervan Kiwel 20, hardware 1, firmware 1.2: FAILED 7 (", 0), 0U) << lines[1];
    EXPECT_NE(lines[1].find("refused block 1 of 97 10 times"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" #3: Tervan Kiwel 20, hardware 1, firmware 1.2 -> 2.0, settings taken: 2 of 2: good"),
              std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[3], "good 2, failed 1");
    EXPECT_NE(k->err().find("kiwel: 1 of 3 controllers failed"), std::string::npos) << k->err();
}

// Each controller is told apart from the one served before it: one quiet for a moment (as one starting
// its new firmware may be) comes back as it was left and is not served again; one put on in place of
// another within half a second is served; one whose firmware is newer than the package keeps it.
TEST_F(Bench, TellsANewControllerFromTheSameOne) {
    std::string port;
    const auto sim = start_sim({}, port);
    ASSERT_FALSE(port.empty());
    auto k = kiwel({"--port", port, "bench", "--flash", "k20-2.0.upd", "--settings", "mine.json"});
    ASSERT_TRUE(k->wait_out(" #1: ")) << k->err();
    ASSERT_TRUE(k->wait_err("take the controller off", 1)) << k->err();

    // Quiet for more than two checks, then answering again, unchanged.
    EXPECT_EQ(sim->command("silent on"), "ok");
    ASSERT_TRUE(k->wait_err("waiting for the next controller", 1)) << k->err();
    EXPECT_EQ(sim->command("silent off"), "ok");
    ASSERT_TRUE(
        k->wait_err("controller #1 answers again as it was left (Tervan Kiwel 20, firmware 2.0): not served "
                    "again"))
        << k->err();
    EXPECT_EQ(sim->command("image"), "image 97 version 2.0") << "flashed once";

    // Swapped at once for one at 1.2: served, whether the bench missed a check of it or none.
    EXPECT_EQ(sim->command("detach"), "ok");
    runs(*sim, 1, 2);
    EXPECT_EQ(sim->command("attach"), "ok");
    ASSERT_TRUE(k->wait_out(" #2: ")) << k->err();
    ASSERT_TRUE(k->wait_err("take the controller off", 2)) << k->err();

    // Swapped for one already running 2.1: it keeps it, and gets the settings.
    EXPECT_EQ(sim->command("detach"), "ok");
    runs(*sim, 2, 1);
    EXPECT_EQ(sim->command("attach"), "ok");
    ASSERT_TRUE(k->wait_out(" #3: ")) << k->err();
    k->signal(SIGINT);
    EXPECT_EQ(k->wait_exit(), 0) << k->err();

    const std::vector<std::string> lines = lines_of(k->out());
    ASSERT_EQ(lines.size(), 4U) << k->out();
    EXPECT_NE(lines[1].find(" #2: Tervan Kiwel 20, hardware 1, firmware 1.2 -> 2.0, settings taken: 2 of 2: good"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find(" #3: Tervan Kiwel 20, hardware 1, firmware 2.1 (the package is not newer: not flashed), "
                            "settings taken: 2 of 2: good"),
              std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[3], "good 3, failed 0");
    EXPECT_EQ(sim->command("image"), "image 194 version 2.1") << "two whole images went, one to each of two";
}

// Controllers the bench must not count good, though nothing goes wrong on the line: each is reported,
// counted failed, and nothing is written to it.
TEST_F(Bench, ControllersThatDoNotFitCountFailed) {
    std::ofstream(dir.path() / "esc.json")
        << R"({"format":1,"device":{"type":71,"model":"Kiwel ESC","firmware":"2.0"},"brake":{"value":2}})";
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> bench;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"the programming card, with settings to write",
         {"--type", "F"},
         {"bench", "--settings", "mine.json"},
         12,
         "the programming card: it has no settings"},
        {"a controller of other hardware",
         {"--hw", "2"},
         {"bench", "--flash", "k20-2.0.upd", "--settings", "mine.json"},
         6,
         "hardware 1), and the attached device is Tervan Kiwel 20 (type H (72), hardware 2). Nothing was sent."},
        {"a controller of another model than the settings were saved from",
         {},
         {"bench", "--settings", "esc.json"},
         6,
         "The file \"esc.json\" was saved from \"Kiwel ESC\", and \"Tervan Kiwel 20\" is attached."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string port;
        const auto sim = start_sim(c.sim, port);
        ASSERT_FALSE(port.empty());
        std::vector<std::string> args = {"--port", port};
        args.insert(args.end(), c.bench.begin(), c.bench.end());
        auto k = kiwel(args);
        ASSERT_TRUE(k->wait_out(" #1: ")) << k->err();
        k->signal(SIGTERM);
        EXPECT_EQ(k->wait_exit(), c.status);
        const std::vector<std::string> lines = lines_of(k->out());
        ASSERT_EQ(lines.size(), 2U) << k->out();
        EXPECT_NE(lines[0].find(": FAILED " + std::to_string(c.status) + " ("), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "good 0, failed 1");
        EXPECT_EQ(sim->command("image").rfind("image 0 ", 0), 0U) << "no block went";
    }
}

// A request to stop during an update lets the update end: the controller in hand is finished and
// counted. A second request cuts it after the block in flight, and it counts failed.
TEST_F(Bench, StoppedDuringAnUpdate) {
    struct Case {
        const char* name;
        int requests;
        int status;
        const char* line;
        const char* summary;
    };
    const Case cases[] = {
        {"once: the update is finished", 1, 0, "firmware 1.2 -> 2.0: good (", "good 1, failed 0"},
        {"twice: cut after the block in flight", 2, 130, ": FAILED 130 (", "good 0, failed 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string port;
        // Blocks answered 20 ms late: the update lasts long enough to be stopped in its middle.
        const auto sim = start_sim({"--block-answer-ms", "20"}, port);
        ASSERT_FALSE(port.empty());
        auto k = kiwel({"--port", port, "bench", "--flash", "k20-2.0.upd"});
        ASSERT_TRUE(k->wait_err("Tervan Kiwel 20 attached")) << k->err();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string image;
        while ((image = sim->command("image")).rfind("image 0 ", 0) == 0 && std::chrono::steady_clock::now() < until) {
        }
        for (int i = 0; i < c.requests; ++i) {
            k->signal(SIGINT);
            ASSERT_TRUE(k->wait_err("stopping: finishing the controllers in hand")) << k->err();
        }
        EXPECT_EQ(k->wait_exit(), c.status) << k->err();
        const std::vector<std::string> lines = lines_of(k->out());
        ASSERT_EQ(lines.size(), 2U) << k->out();
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], c.summary);
        const std::string held = sim->command("image");
        if (c.status == 0) {
            EXPECT_EQ(held, "image 97 version 2.0");
        } else {
            EXPECT_NE(held, "image 97 version 2.0");
            EXPECT_NE(lines[0].find("stopped by SIGINT after block"), std::string::npos) << lines[0];
        }
    }
}

// Two cables at once, one controller on each, as JSON: one whole line a controller, then the summary.
TEST_F(Bench, TwoCablesAtOnceAsJson) {
    std::string port_a;
    std::string port_b;
    const auto sim_a = start_sim({}, port_a);
    const auto sim_b = start_sim({"--version", "1.3"}, port_b);
    ASSERT_FALSE(port_a.empty());
    ASSERT_FALSE(port_b.empty());
    auto k = kiwel({"--port", port_a, "--port", port_b, "--log", "bench.log", "bench", "--json", "--flash",
                    "k20-2.0.upd", "--settings", "mine.json"});
    ASSERT_TRUE(k->wait_out("\"event\":\"controller\"", 2)) << k->err();
    k->signal(SIGINT);
    EXPECT_EQ(k->wait_exit(), 0) << k->err();

    const std::vector<std::string> lines = lines_of(k->out());
    ASSERT_EQ(lines.size(), 3U) << k->out();
    std::set<std::string> ports;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto doc = nlohmann::json::parse(lines[i]);
        ports.insert(doc.at("port").get<std::string>());
        const bool on_a = doc.at("port") == port_a;
        EXPECT_EQ(doc.at("format"), 1);
        EXPECT_EQ(doc.at("number"), 1);
        EXPECT_EQ(doc.at("model"), "Tervan Kiwel 20");
        EXPECT_EQ(doc.at("hardware"), 1);
        EXPECT_EQ(doc.at("version_before"), on_a ? "1.2" : "1.3");
        EXPECT_EQ(doc.at("version_after"), "2.0");
        EXPECT_EQ(doc.at("settings_taken"), 2);
        EXPECT_EQ(doc.at("result"), "good");
        EXPECT_EQ(doc.at("kind"), "ok");
        EXPECT_EQ(doc.at("exit_status"), 0);
        EXPECT_TRUE(doc.at("seconds").is_number());
    }
    EXPECT_EQ(ports, (std::set<std::string>{port_a, port_b}));
    const auto summary = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(summary.at("event"), "summary");
    EXPECT_EQ(summary.at("good"), 2);
    EXPECT_EQ(summary.at("failed"), 0);
    EXPECT_EQ(summary.at("exit_status"), 0);
    EXPECT_EQ(summary.at("ports"), (nlohmann::json{{{"port", port_a}, {"good", 1}, {"failed", 0}},
                                                   {{"port", port_b}, {"good", 1}, {"failed", 0}}}));
    EXPECT_EQ(sim_a->command("image"), "image 97 version 2.0");
    EXPECT_EQ(sim_b->command("image"), "image 97 version 2.0");

    // The session log holds both cables' exchanges, each line whole and named by its cable.
    const std::string log = read_all(dir.path() / "bench.log");
    for (const std::string& port : {port_a, port_b}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(count_of(log, "[" + port + "] block 97 of 97: decided: counted as stored, as acknowledged\n"), 1U);
        EXPECT_EQ(count_of(log, "[" + port + "] write 2=2: "), 1U);
    }
    for (const std::string& line : lines_of(log)) {
        EXPECT_TRUE(line.size() > 9 && line[8] == ' ' && std::isdigit(static_cast<unsigned char>(line[7]))) << line;
    }
}

// What the bench refuses before it opens a port.
TEST_F(Bench, RefusedBeforeItStarts) {
    std::ofstream(dir.path() / "damaged.upd", std::ios::binary)
        << "Package\nDevice=72\nVersion=2.0\nHardware=1\n[Hex]\nnot hex data at all\n";
    std::ofstream(dir.path() / "newer.json") << R"({"format": 2, "brake": 1})";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"bench"}, 2, "bench needs --flash PACKAGE, --settings FILE or both"},
        {{"--port", "/dev/null", "--port", "/dev/null", "bench", "--settings", "mine.json"}, 2, "given twice"},
        {{"--port", "/dev/null", "--port", "/dev/zero", "info"}, 2, "--port is given once"},
        {{"bench", "--flash", "missing.upd"}, 5, "missing.upd"},
        {{"bench", "--flash", "damaged.upd"}, 5, "firmware data"},
        {{"bench", "--settings", "newer.json"}, 2, "written in format 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        auto k = kiwel(c.args);
        EXPECT_EQ(k->wait_exit(), c.status) << k->err();
        EXPECT_NE(k->err().find(c.says), std::string::npos) << k->err();
        EXPECT_EQ(k->out(), "");
    }
}

// flash --json: a line for every block stored, then the result; nothing else on standard output, and a
// result also for an update that fails.
TEST_F(Bench, FlashAsJsonLines) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        int status;
        const char* outcome;
        std::size_t sent;
        nlohmann::json version;
    };
    const Case cases[] = {
        {"a good update", {}, 0, "flashed", 97, "2.0"},
        {"blocks refused", {"--refuse-blocks", "10"}, 7, "refused", 0, nullptr},
        {"silent from block 41", {"--silent-after-blocks", "40"}, 8, "stopped answering", 40, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string port;
        const auto sim = start_sim(c.sim, port);
        ASSERT_FALSE(port.empty());
        auto k = kiwel({"--port", port, "flash", "--json", "k20-2.0.upd"});
        EXPECT_EQ(k->wait_exit(), c.status) << k->err();
        const std::vector<std::string> lines = lines_of(k->out());
        ASSERT_EQ(lines.size(), c.sent + 1) << k->out();
        for (std::size_t i = 0; i < c.sent; ++i) {
            EXPECT_EQ(nlohmann::ordered_json::parse(lines[i]),
                      (nlohmann::ordered_json{{"format", 1}, {"event", "progress"}, {"sent", i + 1}, {"total", 97}}));
        }
        const auto result = nlohmann::json::parse(lines.back());
        EXPECT_EQ(result.at("event"), "result");
        EXPECT_EQ(result.at("outcome"), c.outcome);
        EXPECT_EQ(result.at("sent"), c.sent);
        EXPECT_EQ(result.at("total"), 97);
        EXPECT_EQ(result.at("version"), c.version);
        EXPECT_EQ(result.at("exit_status"), c.status);
        EXPECT_TRUE(result.at("seconds").is_number());
        // The failure's line goes to standard error as always, and into the document.
        const std::string message = result.at("message");
        EXPECT_EQ(message.empty(), c.status == 0) << message;
        EXPECT_EQ(k->err().find('{'), std::string::npos) << "no JSON on standard error: " << k->err();
        if (!message.empty()) {
            EXPECT_NE(k->err().find("kiwel: " + message), std::string::npos) << k->err();
        }
    }
}

}  // namespace
