// SPDX-License-Identifier: GPL-3.0-or-later
// The kiwel command as a user runs it: the built program against kiwel-sim on a pseudo-terminal, its
// output, its JSON, and one exit status for every way it can fail.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "file_text.h"
#include "package_writer.h"
#include "sim_program.h"
#include "temp_dir.h"
#include "uucp_lock.h"

namespace {

struct Outcome {
    int status = -1;  // the exit status, or 128 and the number of the signal that ended it
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

// Where a kiwel's standard output and standard error go: out.txt and err.txt in the test's folder, unless
// a descriptor is given; and whether it starts with SIGPIPE ignored, as some programs start theirs.
struct Streams {
    int out = -1;
    int err = -1;
    bool sigpipe_ignored = false;
};

class Kiwel : public ::testing::Test {
protected:
    // Starts kiwel-sim with `sim_args` (a Kiwel 20, type H, hardware 1, firmware 1.2 unless told).
    // Its standard error (the frames received, with --log) goes to `log` when given.
    void start_sim(std::vector<std::string> sim_args = {}, const std::string& log = {}) {
        std::vector<std::string> args;
        for (const auto& [option, value] : {std::pair{"--type", "H"}, {"--version", "1.2"}, {"--hw", "1"}}) {
            if (std::find(sim_args.begin(), sim_args.end(), option) == sim_args.end()) {
                args.insert(args.end(), {option, value});
            }
        }
        args.insert(args.end(), sim_args.begin(), sim_args.end());
        sim = std::make_unique<SimProgram>(args, KIWEL_SIM_PATH, log);
        port = sim->line();
        ASSERT_FALSE(port.empty());
    }

    // Starts kiwel in the test's folder with `args`, on the simulator's port unless told otherwise, its
    // output going to out.txt and err.txt there; with `memory` bytes of address space at most when given
    // (so that a program reading a huge input whole fails instead of taking the machine's memory), and
    // `input` as its standard input.
    pid_t start_kiwel(std::vector<std::string> args, bool on_port = true, std::optional<rlim_t> memory = std::nullopt,
                      const std::string& input = "/dev/null", Streams streams = {}) {
        if (on_port) {
            args.insert(args.begin(), {"--port", port});
        }
        args.insert(args.begin(), KIWEL_CLI_PATH);
        const std::vector<char*> argv = child_process::pointers(args);
        // kiwel speaks what `locale` chooses, whatever the machine's locale.
        std::vector<std::string> chosen;
        for (const auto& [name, value] : locale) {
            chosen.push_back(name + "=" + value);
        }
        std::vector<std::string> env =
            child_process::environment({"KIWEL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}, chosen);
        const std::vector<char*> envp = child_process::pointers(env);
        const std::string out = (dir.path() / "out.txt").string();
        const std::string err = (dir.path() / "err.txt").string();
        const pid_t child = ::fork();
        if (child == 0) {
            const int in_fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK);
            const int out_file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_file = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int out_fd = streams.out >= 0 ? streams.out : out_file;
            const int err_fd = streams.err >= 0 ? streams.err : err_file;
            // As a shell starts it, unless the case is one of a starter that ignores SIGPIPE.
            ::signal(SIGPIPE, streams.sigpipe_ignored ? SIG_IGN : SIG_DFL);
            const rlimit limit{memory.value_or(RLIM_INFINITY), memory.value_or(RLIM_INFINITY)};
            if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, STDIN_FILENO) < 0 ||
                ::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(err_fd, STDERR_FILENO) < 0 ||
                ::chdir(dir.path().c_str()) != 0 || (memory && ::setrlimit(RLIMIT_AS, &limit) != 0)) {
                ::_exit(120);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(121);
        }
        return child;
    }

    // Waits for a kiwel started above and gives how it ended.
    Outcome finish_kiwel(pid_t pid) {
        Outcome r;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        r.out = read_all(dir.path() / "out.txt");
        r.err = read_all(dir.path() / "err.txt");
        return r;
    }

    // Runs kiwel to its end.
    Outcome kiwel(std::vector<std::string> args, bool on_port = true, std::optional<rlim_t> memory = std::nullopt,
                  const std::string& input = "/dev/null") {
        return finish_kiwel(start_kiwel(std::move(args), on_port, memory, input));
    }

    std::string write_package(const std::string& name, const package_writer::Header& header) {
        std::ofstream(dir.path() / name, std::ios::binary) << package_writer::sample_package(header);
        return name;
    }

    TempDir dir;
    std::unique_ptr<SimProgram> sim;
    std::string port;
    // The language variables of the kiwel started.
    std::map<std::string, std::string> locale = {{"KIWEL_LANG", "en"}};
};

TEST_F(Kiwel, InfoGetAndSet) {
    start_sim({"--param", "2=0"});
    Outcome r = kiwel({"info"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("model:     Tervan Kiwel 20"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("type:      H (72)"), std::string::npos);
    EXPECT_NE(r.out.find("firmware:  1.2"), std::string::npos);
    EXPECT_NE(r.out.find("hardware:  1"), std::string::npos);
    EXPECT_NE(r.out.find("blocks:    97"), std::string::npos);

    r = kiwel({"info", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.back(), '\n') << "one document, on one line";
    EXPECT_EQ(nlohmann::ordered_json::parse(r.out), (nlohmann::ordered_json{{"format", 1},
                                                                            {"port", port},
                                                                            {"model", "Tervan Kiwel 20"},
                                                                            {"type", "H"},
                                                                            {"type_code", 72},
                                                                            {"firmware", "1.2"},
                                                                            {"major", 1},
                                                                            {"minor", 2},
                                                                            {"hardware", 1},
                                                                            {"blocks", 97},
                                                                            {"known", true},
                                                                            {"low_latency", "not supported"},
                                                                            {"lock_file", "held"}}));
    // A pseudo-terminal has no low-latency mode: -v says so, and the port is used as it is.
    r = kiwel({"info", "-v"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Low latency: the port's driver has no such mode"), std::string::npos) << r.out;

    r = kiwel({"get"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("brake      0    Off"), std::string::npos) << r.out;
    // The three columns line up, whatever the number of digits of a value.
    EXPECT_NE(r.out.find("\nvoltage    100  10.0\n"), std::string::npos) << r.out;

    // A list's text, a number, a voltage as the list shows it.
    r = kiwel({"set", "brake=Жесткий", "timing=2", "voltage=11.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "brake = 2 (Hard)\ntiming = 2 (22 degrees)\nvoltage = 115 (11.5)\n");
    EXPECT_EQ(sim->command("image"), "image 0 version 1.2");
    r = kiwel({"get", "--json"});
    const auto settings = nlohmann::json::parse(r.out);
    EXPECT_EQ(settings["brake"], (nlohmann::json{{"value", 2}, {"text", "Hard"}})) << r.out;
    EXPECT_EQ(settings["voltage"], (nlohmann::json{{"value", 115}, {"text", "11.5"}}));

    // Values as a person types them: any letter case, ё for е, short names, degrees, a decimal comma.
    r = kiwel({"set", "brake=жёсткий", "timing=15", "voltage=11,5", "direction=REVERSE", "cutoff=lipo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "brake = 2 (Hard)\ntiming = 1 (15 degrees)\nvoltage = 115 (11.5)\ndirection = 1 (Reverse)\n"
              "cutoff = 2 (1-4 LiPo)\n");
}

TEST_F(Kiwel, SettingsGoFromOneControllerToAnother) {
    start_sim({"--param", "1=3", "--param", "2=2", "--param", "3=0", "--param", "4=1", "--param", "5=123"});
    const Outcome saved = kiwel({"get", "--json"});
    ASSERT_EQ(saved.status, 0);
    std::ofstream(dir.path() / "mine.json") << saved.out;
    start_sim();  // a second controller with other settings
    EXPECT_NE(kiwel({"get", "--json"}).out, saved.out);
    const Outcome r = kiwel({"set", "--from", "mine.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kiwel({"get", "--json"}).out, saved.out);
}

TEST_F(Kiwel, SettingsDocumentsThatAreRefused) {
    start_sim();
    struct Case {
        std::optional<std::string> document;  // none: no such file
        const char* message;
    };
    const Case cases[] = {
        // Values as kiwel writes them: no fraction, no exponent (1e-400 would read as 0).
        {R"({"brake": {"value": 2.7}})",
         "The file \"bad.json\" is no settings file of this program: the value of the setting \"brake\" is no whole "
         "number."},
        {R"({"brake": {"value": -0.9}})", "the value of the setting \"brake\" is no whole number"},
        {R"({"brake": {"value": 1e30}})", "the value of the setting \"brake\" is no whole number"},
        {R"({"brake": {"value": 1e-400}})", "the value of the setting \"brake\" is no whole number"},
        {R"({"brake": {"value": 2e0}})", "the value of the setting \"brake\" is no whole number"},
        // A text is an entry's text or short name, never the device's value written as text.
        {R"({"brake": {"value": "2"}})", "\"2\" is no value of the setting \"brake\"."},
        {R"({"brake": "very hard"})", "\"very hard\" is no value of the setting \"brake\"."},
        {R"({"brake": {"value": [2]}})", "the value of the setting \"brake\" is no whole number"},
        {R"({"brake": {"value": 9223372036854775808}})", "the value of the setting \"brake\" is no whole number"},
        {R"({"brake": {"value": nan}})", "bad.json\" is no settings file of this program: it holds no JSON document"},
        {R"({"brake": {"value": 0x2}})", "it holds no JSON document of settings."},
        {R"({"brake": {"value": +1}})", "it holds no JSON document of settings."},
        {"{}", "it holds no setting."},
        {R"({"format": 1})", "it holds no setting."},
        {R"({"format": 1, "brakes": 1})", "it holds an unknown setting \"brakes\"."},
        {R"({"format": 2, "brake": 1})", "it is written in format 2, and the program knows format 1."},
        {R"({"format": 18446744073709551615, "brake": 1})",
         "it is written in format 18446744073709551615, and the program knows format 1."},
        {R"({"format": -1, "brake": 1})", "it is written in format -1, and the program knows format 1."},
        // One value its setting does not take refuses the whole file: timing, before it, is not written.
        {R"({"timing": 1, "brake": 7})", "the value 7 of the setting \"brake\" is out of range (0–2)."},
        // A number is the device's value, never degrees or volts.
        {R"({"timing": {"value": 15}})", "the value 15 of the setting \"timing\" is out of range (0–2)."},
        {R"({"voltage": {"value": 12}})", "the value 12 of the setting \"voltage\" is out of range (55–180)."},
        {R"({"brake": 1, "timing": 1, "brake": 2})", "the setting \"brake\" is given in it twice."},
        {R"({"brake": 1, "note": ")" + std::string(70000, 'x') + "\"}", "it is larger than 64 KiB."},
        {std::nullopt, "bad.json: not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document ? c.document->substr(0, 80) : "no file");
        std::filesystem::remove(dir.path() / "bad.json");
        if (c.document) {
            std::ofstream(dir.path() / "bad.json") << *c.document;
        }
        const Outcome r = kiwel({"set", "--from", "bad.json"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "nothing was written";
    }
    EXPECT_EQ(sim->command("image"), "image 0 version 1.2");
    std::ofstream(dir.path() / "good.json") << R"({"format": 1, "brake": {"value": 2}, "timing": 1})";
    EXPECT_EQ(kiwel({"set", "--from", "good.json"}).status, 0);
    // A file the window saved names the device it came from: that is no setting.
    std::ofstream(dir.path() / "saved.json")
        << R"({"format":1,"device":{"type":72,"model":"Tervan Kiwel 20","firmware":"1.5"},"brake":{"value":1}})";
    const Outcome saved = kiwel({"set", "--from", "saved.json"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "brake = 1 (Soft)\n");
    // One saved from another model is written only with --other-model.
    std::ofstream(dir.path() / "esc.json")
        << R"({"format":1,"device":{"type":71,"model":"Kiwel ESC","firmware":"2.0"},"brake":{"value":2}})";
    const Outcome other = kiwel({"set", "--from", "esc.json"});
    EXPECT_EQ(other.status, 6) << other.err;
    EXPECT_NE(other.err.find("The file \"esc.json\" was saved from \"Kiwel ESC\", and \"Tervan Kiwel 20\" is attached. "
                             "To write it all the same, add --other-model."),
              std::string::npos)
        << other.err;
    EXPECT_EQ(other.out, "");
    const Outcome allowed = kiwel({"set", "--from", "esc.json", "--other-model"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(allowed.out, "brake = 2 (Hard)\n");
    // Entries by their texts: the list's, in either language, or their short names.
    std::ofstream(dir.path() / "texts.json") << R"({"brake": "Жесткий", "timing": "15", "voltage": {"value": "11.5"}})";
    const Outcome by_text = kiwel({"set", "--from", "texts.json"});
    EXPECT_EQ(by_text.status, 0) << by_text.err;
    EXPECT_NE(by_text.out.find("brake = 2 (Hard)"), std::string::npos) << by_text.out;
    EXPECT_NE(by_text.out.find("timing = 1 ("), std::string::npos) << by_text.out;
    EXPECT_NE(by_text.out.find("voltage = 115 ("), std::string::npos) << by_text.out;
}

TEST_F(Kiwel, PackagesAndFlash) {
    start_sim();
    write_package("k20-2.0.upd", {'H', 2, 0, 1, "", true});
    write_package("k20-hw2.upd", {'H', 2, 1, 2, "", true});
    write_package("k40.upd", {'I', 3, 0, 1, "", true});
    Outcome r = kiwel({"packages"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2.0  " + (dir.path() / "k20-2.0.upd").string() + "\n");
    r = kiwel({"packages", "--all"});
    EXPECT_NE(r.out.find("made for other hardware"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("made for another device type"), std::string::npos);
    {
        // A header's own text reaches the terminal only escaped: no retitled window, no cleared screen.
        std::string text = package_writer::sample_package({'H', 2, 0, 1, "", true});
        text.replace(text.find("Hardware=1"), 10, "Hardware=\x1b]0;owned\x07\x1b[2J");
        std::ofstream(dir.path() / "escapes.upd", std::ios::binary) << text;
        r = kiwel({"packages", "--all"});
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\\x1B]0;owned\\x07\\x1B[2J"), std::string::npos) << r.out;
        std::filesystem::remove(dir.path() / "escapes.upd");
    }
    r = kiwel({"packages", "--json"});
    EXPECT_EQ(nlohmann::json::parse(r.out)["packages"][0]["version"], "2.0") << r.out;
    EXPECT_EQ(r.out.find("k40"), std::string::npos);

    r = kiwel({"flash", "k20-2.0.upd"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string done = "flashed k20-2.0.upd: Tervan Kiwel 20 now reports firmware 2.0\n";
    EXPECT_EQ(r.out.substr(0, done.size()), done);
    // Then the time taken and the rate, in blocks and bytes (72 a block) a second.
    unsigned blocks = 0;
    double seconds = -1;
    double per_second = -1;
    double kilobytes = -1;
    char end = 0;
    EXPECT_EQ(std::sscanf(r.out.substr(done.size()).c_str(), "%u blocks in %lf s (%lf blocks/s, %lf KB/s)%c", &blocks,
                          &seconds, &per_second, &kilobytes, &end),
              5)
        << r.out;
    EXPECT_EQ(blocks, 97U);
    EXPECT_EQ(end, '\n');
    EXPECT_GT(per_second, 0);
    EXPECT_NEAR(kilobytes, per_second * 72 / 1000, 0.1) << r.out;
    // Not a terminal: a line for every tenth.
    EXPECT_NE(r.err.find("flash: 50% ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("flash: 100% (97 of 97 blocks)"), std::string::npos);
    EXPECT_EQ(sim->command("image"), "image 97 version 2.0");

    // The same version again, asked for: it goes, with a line on what can confirm it, and every reply
    // whole does.
    r = kiwel({"flash", "--any-version", "k20-2.0.upd"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the package's version is the device's own: only a whole reply to every block can "
                         "confirm the update"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.substr(0, done.size()), done);
}

TEST_F(Kiwel, AnUpdateWithoutALockFileIsSaidAndRootDoesNotMakeOne) {
    // No lock folder takes a lock file: another program could open the port in the middle of the update.
    start_sim();
    write_package("k20-2.0.upd", {'H', 2, 0, 1, "", true});
    const std::string locks = std::getenv("KIWEL_LOCK_DIR") != nullptr ? std::getenv("KIWEL_LOCK_DIR") : "";
    ::setenv("KIWEL_LOCK_DIR", (dir.path() / "no-such-lock-folder").c_str(), 1);
    const Outcome plain = kiwel({"flash", "k20-2.0.upd"});
    const Outcome json = kiwel({"flash", "--json", "k20-2.0.upd"});
    ::setenv("KIWEL_LOCK_DIR", locks.c_str(), 1);
    for (const Outcome* r : {&plain, &json}) {
        EXPECT_NE(r->err.find("The port is used without a lock file"), std::string::npos) << r->err;
    }
    const auto result = nlohmann::json::parse(json.out.substr(json.out.rfind("{\"format\"")));
    EXPECT_EQ(result.at("lock_file"), "none");
    if (::geteuid() == 0) {
        EXPECT_EQ(plain.status, 3);
        EXPECT_NE(plain.err.find("As root, firmware is not updated without a lock file: nothing was sent"),
                  std::string::npos)
            << plain.err;
        EXPECT_EQ(result.at("exit_status"), 3);
        EXPECT_EQ(sim->command("image").rfind("image 0 ", 0), 0U) << "nothing was sent";
    } else {
        EXPECT_EQ(plain.status, 0) << plain.err;
    }
}

TEST_F(Kiwel, APipeOrALinkUnderAFilesNameNeverHoldsKiwelNorLeadsItElsewhere) {
    // Each file kiwel reads or writes for the user, replaced by a pipe no one writes to, or by a link to a
    // file kiwel must not touch: refused at once, with a line, and nothing written through the link.
    start_sim();
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0666), 0);
    std::ofstream(dir.path() / "precious") << "keep me\n";
    std::filesystem::create_symlink(dir.path() / "precious", dir.path() / "link.log");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"set", "--from", "pipe"}, 2},
        {{"check", "pipe"}, 5},
        {{"flash", "pipe"}, 5},
        {{"--log", "pipe", "info"}, 2},
        {{"--log", "link.log", "info"}, 2},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& a : c.args) {
            words += a + " ";
        }
        SCOPED_TRACE(words);
        const Outcome r = kiwel(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(read_all(dir.path() / "precious"), "keep me\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.log"));
}

TEST_F(Kiwel, ThePortFromKeldIni) {
    start_sim();
    std::ofstream(dir.path() / "KELD.ini") << "[KELD]\r\nPort=" << port << "\r\n";
    EXPECT_EQ(kiwel({"info"}, false).status, 0);
    // "0", as the window writes it when its search found nothing, asks for a search, as no file does. The
    // search looks in a device folder of its own, where the simulator's terminal is ttyUSB0 (COM33).
    std::ofstream(dir.path() / "KELD.ini") << "[KELD]\r\nPort=0\r\n";
    const TempDir nodes;
    ::setenv("KIWEL_DEVICE_DIR", nodes.path().c_str(), 1);
    Outcome r = kiwel({"info"}, false);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("The cable was not found"), std::string::npos) << r.err;
    std::filesystem::create_symlink(port, nodes.path() / "ttyUSB0");
    r = kiwel({"info"}, false);
    ::unsetenv("KIWEL_DEVICE_DIR");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\\\\.\\COM33"), std::string::npos) << r.out;
}

struct Failure {
    const char* name;
    std::vector<std::string> sim_args;
    std::vector<std::string> sim_commands;
    std::vector<std::string> args;
    int status;
    const char* message;  // a part of the one line on standard error
    bool nothing_sent;    // no firmware block reached the device
};

void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

class KiwelFails : public Kiwel, public ::testing::WithParamInterface<Failure> {};

TEST_P(KiwelFails, WithItsOwnStatusAndOneLine) {
    const Failure& c = GetParam();
    start_sim(c.sim_args);
    for (const std::string& command : c.sim_commands) {
        ASSERT_EQ(sim->command(command), "ok");
    }
    write_package("good.upd", {'H', 2, 0, 1, "", true});
    write_package("other.upd", {'H', 2, 0, 2, "", true});
    std::string damaged = package_writer::sample_package({'H', 2, 0, 1, "", true});
    damaged.replace(damaged.find("[Hex]\r\n") + 7 + 18 * 10, 4, "XYZ!");
    std::ofstream(dir.path() / "damaged.upd", std::ios::binary) << damaged;
    std::ofstream(dir.path() / "short.upd", std::ios::binary) << "Type=72\r\n";
    const std::string whole = package_writer::sample_package({'H', 2, 0, 1, "", true});
    std::ofstream(dir.path() / "cut.upd", std::ios::binary) << whole.substr(0, whole.size() * 3 / 5);
    std::ofstream(dir.path() / "ten.upd", std::ios::binary)
        << package_writer::sample_package({'H', 2, 0, 1, "", true}, 10);
    std::ofstream(dir.path() / "long.upd", std::ios::binary)
        << package_writer::sample_package({'H', 2, 0, 1, "", true}, 200);
    // Its header says 2.0; the firmware inside runs as 2.1.
    std::string tagged = package_writer::sample_package({'H', 2, 1, 1, "", true});
    tagged.replace(tagged.find("Version=2.1"), 11, "Version=2.0");
    std::ofstream(dir.path() / "tagged-2.1.upd", std::ios::binary) << tagged;

    const bool on_port = c.args.front() != "--port";
    const Outcome r = kiwel(c.args, on_port);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("kiwel: ", 0) != std::string::npos || r.err.find("\nkiwel: ") != std::string::npos, true)
        << r.err;
    EXPECT_EQ(r.out.find("flashed"), std::string::npos) << "nothing is reported as flashed that was not";
    if (c.nothing_sent) {
        EXPECT_EQ(sim->command("image").rfind("image 0 ", 0), 0U);
    }
}

const Failure kFailures[] = {
    {"usage: unknown command", {}, {}, {"dance"}, 2, "unknown command dance", true},
    {"usage: a value the setting does not have", {}, {}, {"set", "brake=7"}, 2, "brake=7: brake takes off", true},
    {"usage: a word that is no assignment", {}, {}, {"set", "brake"}, 2, "brake: expected NAME=VALUE", true},
    {"usage: a voltage out of its range",
     {},
     {},
     {"set", "voltage=3"},
     2,
     "voltage=3: voltage takes 5.5 to 18.0 volts in steps of 0.1, or the device's values 55 to 180",
     true},
    {"the programming card has no settings",
     {"--type", "F"},
     {},
     {"get"},
     12,
     "programming card: it has no settings",
     true},
    // A controller without firmware runs nothing that keeps settings: it is not read as one that does.
    {"a controller without firmware has no settings",
     {"--version", "0.0"},
     {},
     {"get"},
     12,
     "the attached device has no firmware (version 0.0): it has no settings until it is flashed",
     true},
    {"usage: flash without a file", {}, {}, {"flash"}, 2, "flash takes one package file", true},
    {"no cable at the port", {}, {}, {"--port", "/nonexistent/ttyUSB0", "info"}, 3, "was not found", true},
    {"a cable without a device", {"--no-device"}, {}, {"info"}, 4, "no device answers", true},
    {"a silent device", {}, {"silent on"}, {"get"}, 4, "no device answers", true},
    {"a package for other hardware",
     {},
     {},
     {"flash", "other.upd"},
     6,
     "hardware 2), and the attached device is",
     true},
    {"a damaged package", {}, {}, {"flash", "damaged.upd"}, 5, "damaged.upd is damaged: line", true},
    {"no package at all",
     {},
     {},
     {"flash", "short.upd"},
     5,
     "The file short.upd is no firmware package: it has 1 line.",
     true},
    // The port works, but nothing comes back: not even the cable's echo.
    {"a port that gives nothing back", {"--no-device"}, {"echo off"}, {"info"}, 3, "not even the cable's echo", true},
    {"a package cut off in mid-block",
     {},
     {},
     {"flash", "cut.upd"},
     5,
     "and a whole firmware of this device has 97 blocks",
     true},
    {"a missing package", {}, {}, {"flash", "missing.upd"}, 5, "Cannot open file", true},
    {"blocks refused ten times",
     {},
     {"refuse 10"},
     {"flash", "good.upd"},
     7,
     "The device refused block 1 of 97 10 times. The firmware in the device has not changed.",
     true},
    // After the check and the eight reads of the identification, 27 reply bytes: the code byte of block
    // 41's acknowledgement turned
    // into the refusal's.
    {"a reply to a block that cannot be told",
     {},
     {"fault 149 corrupt 0x6E"},
     {"flash", "good.upd"},
     11,
     "The device's reply to block 41 of 97 could not be read: the block may have been stored twice. The firmware "
     "in the device is now incomplete.",
     false},
    {"every block stored, another version reported",
     {},
     {},
     {"flash", "tagged-2.1.upd"},
     10,
     "the device reports version 2.1 instead of 2.0: the firmware was not written right.",
     false},
    {"a package short of a whole image",
     {},
     {},
     {"flash", "ten.upd"},
     5,
     "ten.upd holds 10 firmware blocks, and a whole firmware of this device has 97 blocks. Nothing was sent. --force",
     true},
    {"a short package sent with --force",
     {},
     {},
     {"flash", "--force", "ten.upd"},
     10,
     "the device reports version 0.0 instead of 2.0",
     false},
    // --force covers short packages only: the device has no room for more than a whole image.
    {"a long package sent with --force",
     {},
     {},
     {"flash", "--force", "long.upd"},
     5,
     "long.upd holds 200 firmware blocks, but Tervan Kiwel 20 holds only its whole firmware of 97 blocks. Nothing was "
     "sent.",
     true},
    {"the same version again, without --any-version",
     {"--version", "2.0"},
     {},
     {"flash", "good.upd"},
     2,
     "Tervan Kiwel 20 already runs firmware 2.0, the version of good.upd: nothing was sent (--any-version",
     true},
    {"an older version, without --any-version",
     {"--version", "2.1"},
     {},
     {"flash", "good.upd"},
     2,
     "good.upd holds version 2.0, older than firmware 2.1 in Tervan Kiwel 20: nothing was sent",
     true},
    // Block 41's acknowledgement lost: the block goes again and is stored twice, and a device that reports
    // its old version over such an image says 2.0, as it did before. That proves nothing.
    {"the same version again, a reply lost",
     {"--version", "2.0", "--keeps-old-version"},
     {"fault 148 drop", "fault 149 drop", "fault 150 drop"},
     {"flash", "--any-version", "good.upd"},
     13,
     "but that was its version before the update too, and some replies to the blocks did not come whole (1 reply). "
     "Whether the firmware was written exactly cannot be confirmed.",
     false},
    {"the device stops answering in mid-update",
     {"--silent-after-blocks", "40"},
     {},
     {"flash", "good.upd"},
     8,
     "stopped answering at block 41 of 97",
     false},
    {"usage: a log file that cannot be written",
     {},
     {},
     {"--log", "no-such-folder/session.log", "flash", "good.upd"},
     2,
     "cannot write the log to no-such-folder/session.log: No such file or directory",
     true},
    {"the cable pulled in mid-update",
     {"--unplug-after", "3000"},
     {},
     {"flash", "good.upd"},
     3,
     "The cable was disconnected at block",
     false},
};

INSTANTIATE_TEST_SUITE_P(Kiwel, KiwelFails, ::testing::ValuesIn(kFailures), [](const auto& test) {
    std::string name;
    for (const char* p = test.param.name; *p != 0; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
});

TEST_F(Kiwel, LogsTheSessionToAFileAndOnStandardError) {
    start_sim();
    Outcome r = kiwel({"--log", "session.log", "get"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "--log alone writes nothing on standard error";
    const std::string log = read_all(dir.path() / "session.log");
    struct Want {
        const char* line;  // a part of a line of the log
        bool summary;      // -v shows it; -vv shows every line
    };
    const Want wanted[] = {
        {"session log, started ", true},
        {"command: get", true},
        {"check: acknowledged", true},
        {"  out     55 4D 53 45 54 39", false},
        {"  in      echo 55 4D 53 45 54 39 | reply 4D 4F 9C", false},
        {"read 64: value 72", true},
        {"read 1: value ", true},
        {"  out     55 4D 52 01 30 D0", false},
        {"read 5: value ", true},
        {"close ", true},
    };
    for (const Want& w : wanted) {
        EXPECT_NE(log.find(w.line), std::string::npos) << w.line << "\n" << log;
    }
    // The same log on standard error: its summary with -v, all of it with -vv.
    for (const int v : {1, 2}) {
        SCOPED_TRACE(v);
        r = kiwel({v == 1 ? "-v" : "-vv", "get"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("brake "), std::string::npos) << "standard output stays as it was";
        for (const Want& w : wanted) {
            EXPECT_EQ(r.err.find(w.line) != std::string::npos, w.summary || v == 2) << w.line << "\n" << r.err;
        }
    }
}

TEST_F(Kiwel, ALateReplyCostsRetriesAndIsNeverTakenForAnother) {
    // After the check and the eight reads of the identification, the replies of a command come from
    // reply byte 28.
    struct Case {
        const char* name;
        std::vector<std::string> sim_args;
        const char* fault;
        std::vector<std::string> args;
        const char* out;  // a part of standard output
    };
    const Case cases[] = {
        {"the first check answered 700 ms late", {}, "fault 1 delay 700", {"info"}, "firmware:  1.2"},
        // The next checks come back from the cable only behind it, too late to tell anything of the device.
        {"the first check answered 1.5 s late", {}, "fault 1 delay 1500", {"info"}, "firmware:  1.2"},
        // The acknowledgement 4D 4F 9C is also the reply to a read of the value 79.
        {"a write acknowledged 700 ms late, local echo",
         {"--local-echo"},
         "fault 28 delay 700",
         {"set", "brake=2"},
         "brake = 2 (Hard)\n"},
        {"a read answered 1 s late, local echo",
         {"--local-echo"},
         "fault 31 delay 1000",
         {"get"},
         "brake      2    Hard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.sim_args;
        args.insert(args.end(), {"--paced", "--param", "2=2"});
        start_sim(args);
        ASSERT_EQ(sim->command(c.fault), "ok");
        const Outcome r = kiwel(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
}

// Inputs of any size cost kiwel no more memory than small ones: each is refused early, with its size.
TEST_F(Kiwel, HugeInputsAreRefusedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    start_sim();
    const std::string good = package_writer::sample_package({'H', 2, 0, 1, "", true});
    const auto make = [this](const std::string& name, const std::string& content, std::uintmax_t size = 0) {
        std::ofstream(dir.path() / name, std::ios::binary) << content;
        if (size != 0) {
            std::filesystem::resize_file(dir.path() / name, size);  // sparse: no disk is used
        }
    };
    make("followed-by-zeros.upd", good, 1ULL << 30);
    make("sparse.upd", "", 1ULL << 30);
    const std::string header = good.substr(0, good.find("[Hex]\r\n") + 7);
    make("long-line.upd", header + std::string(600'000, 'A') + "\r\n");
    make("long-version.upd", "Tervan\r\nDevice=72\r\nVersion=" + std::string(10'000'000, '1') + ".0\r\nHardware=1\r\n");
    make("more-blocks.upd", package_writer::sample_package({'H', 2, 0, 1, "", true}, 98));
    ::mkfifo((dir.path() / "pipe.json").c_str(), 0666);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool on_port;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"a package followed by a gigabyte of zeros",
         {"flash", "followed-by-zeros.upd"},
         true,
         5,
         "followed-by-zeros.upd is 1073741824 bytes long: it is no firmware package"},
        {"a sparse gigabyte", {"flash", "sparse.upd"}, true, 5, "sparse.upd is 1073741824 bytes long"},
        {"one data line of 600 kB", {"flash", "long-line.upd"}, true, 5, "long-line.upd is damaged: line 7."},
        {"a version line of 10 MB", {"flash", "long-version.upd"}, true, 5, "long-version.upd is 10000043 bytes long"},
        {"more blocks than a whole image", {"flash", "more-blocks.upd"}, true, 5, "holds 98 firmware blocks"},
        {"settings from a device without end", {"set", "--from", "/dev/zero"}, true, 2, "is not a regular file"},
        {"settings from a pipe nobody writes", {"set", "--from", "pipe.json"}, true, 2, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = kiwel(c.args, c.on_port, rlim_t{256} << 20);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 400U) << "a message quotes at most a line's start";
    }
    EXPECT_EQ(sim->command("image"), "image 0 version 1.2") << "nothing was sent";

    // A settings file of a gigabyte (millions of lines) is not read at all.
    std::ofstream(dir.path() / "KELD.ini", std::ios::binary) << "[KELD]\r\nPort=" << port << "\r\n";
    std::filesystem::resize_file(dir.path() / "KELD.ini", 1ULL << 30);
    Outcome r = kiwel({"info"}, false, rlim_t{256} << 20);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("it is 1073741824 bytes long, and a settings file is at most 64 KiB"), std::string::npos)
        << r.err;
    std::filesystem::remove(dir.path() / "KELD.ini");

    // Standard input is a settings document too.
    std::ofstream(dir.path() / "doc.json") << "{\"brake\": 2}";
    r = kiwel({"set", "--from", "-"}, true, std::nullopt, (dir.path() / "doc.json").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "brake = 2 (Hard)\n");
}

TEST_F(Kiwel, NamesGoToTheTerminalWithTheirControlCharactersEscaped) {
    start_sim();
    // A file name that would retitle a terminal window and clear its screen.
    const std::string evil = "evil\x1b]0;owned\x07\x1b[2J.upd";
    std::ofstream(dir.path() / evil, std::ios::binary) << package_writer::sample_package({'H', 2, 0, 1, "", true});
    const Outcome r = kiwel({"packages"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find("evil\\x1B]0;owned\\x07\\x1B[2J.upd"), std::string::npos) << r.out;
    const Outcome flash = kiwel({"flash", "--force", "nothing\x1b[31m.upd"});
    EXPECT_EQ(flash.err.find('\x1b'), std::string::npos) << flash.err;
}

// kiwel asked to stop by the system, as Ctrl+C, a logout or a closed terminal do: the port goes back as
// it was found, its lock goes, and during a flash the user learns what the device now holds.
class KiwelStopped : public Kiwel {
protected:
    // Whether the terminal is still in exclusive mode, as kiwel set it while it had the port.
    bool exclusive() const {
        const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        int on = -1;
        if (fd >= 0) {
            ::ioctl(fd, TIOCGEXCL, &on);
            ::close(fd);
        }
        return on == 1;
    }

    // Whether the lock file of the simulator's port is there, in the lock folder the tests use.
    bool locked() const {
        const char* folder = std::getenv("KIWEL_LOCK_DIR");
        return folder != nullptr && std::filesystem::exists(std::filesystem::path(folder) / uucp_lock::lock_name(port));
    }

    static int image_blocks(const std::string& image) {
        return std::atoi(image.c_str() + std::string("image ").size());
    }
};

TEST_F(KiwelStopped, DuringAFlashAfterTheBlockInFlight) {
    start_sim({"--paced"});
    write_package("good.upd", {'H', 2, 0, 1, "", true});
    const pid_t pid = start_kiwel({"flash", "good.upd"});
    // Some blocks go, then Ctrl+C.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (image_blocks(sim->command("image")) < 20 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGINT);
    const Outcome r = finish_kiwel(pid);
    EXPECT_EQ(r.status, 128 + SIGINT);
    const std::string& err = r.err;
    const int stored = image_blocks(sim->command("image"));
    EXPECT_GE(stored, 20);
    EXPECT_LT(stored, 97);
    EXPECT_NE(err.find("kiwel: stopped by SIGINT after block " + std::to_string(stored) +
                       " of 97: the firmware in the device is now incomplete; flash it again (kiwel flash good.upd)"),
              std::string::npos)
        << err;
    EXPECT_FALSE(locked()) << "the lock went with the port";
    EXPECT_FALSE(exclusive()) << "the port was put back";
}

TEST_F(KiwelStopped, OtherwiseAtOnce) {
    // A device that never answers: kiwel is busy asking it for a second, and is stopped meanwhile.
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::filesystem::path log = dir.path() / "frames.log";
        start_sim({"--no-device", "--log"}, log.string());
        const pid_t pid = start_kiwel({"info"});
        // Stopped once it has begun to ask.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (read_all(log).find("frame check") == std::string::npos && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, sig);
        // Ended by the request, not by the end of its work (which says that no device answers).
        const Outcome r = finish_kiwel(pid);
        EXPECT_EQ(r.status, 128 + sig);
        const std::string& err = r.err;
        EXPECT_NE(err.find("kiwel: stopped"), std::string::npos) << err;
        EXPECT_EQ(err.find("no device answers"), std::string::npos) << err;
        EXPECT_FALSE(locked());
        EXPECT_FALSE(exclusive());
    }
}

// The reader of kiwel's output closes it early, as `kiwel flash FILE 2>&1 | head -2` does. kiwel stops as
// it does for SIGTERM: never killed by the signal, never in the middle of a block, the port put back and
// its lock gone, and an exit status of 128 and SIGPIPE's number. The line about the device goes to
// standard error, and is lost where that is the closed pipe.
TEST_F(KiwelStopped, WhenTheReaderOfItsOutputCloses) {
    constexpr int kSome = -1;  // some blocks, not all
    struct Case {
        const char* name;
        std::vector<std::string> sim_args;
        std::vector<std::string> args;
        bool out_to_pipe;
        bool err_to_pipe;
        int lines;  // read from the pipe before it is closed
        bool sigpipe_ignored;
        int status;
        int stored;       // blocks the device holds afterwards
        const char* err;  // a part of standard error, where that is a file
    };
    // Blocks answered 40 ms late: the reader is gone long before such a flash could end.
    const std::vector<std::string> slow = {"--paced", "--block-answer-ms", "40"};
    const Case cases[] = {
        {"flash 2>&1 | head -2", slow, {"flash", "good.upd"}, true, true, 2, false, 141, kSome, nullptr},
        {"flash 2>&1 >out.txt | head -2", slow, {"flash", "good.upd"}, false, true, 2, false, 141, kSome, nullptr},
        {"closed before a word was written", {}, {"flash", "good.upd"}, true, true, 0, false, 141, 0, nullptr},
        // Nothing goes to standard output before the flash is done: a closed one cannot stop it, and the
        // flash ends as a good one does, its last line lost.
        {"flash | true", {}, {"flash", "good.upd"}, true, false, 0, false, 0, 97, "flash: 100% (97 of 97 blocks)"},
        {"get | true", {}, {"get"}, true, false, 0, false, 141, 0, "kiwel: stopped (SIGPIPE)"},
        // Started with SIGPIPE ignored, kiwel keeps it so, as it keeps an ignored SIGTERM: its writes to the
        // closed pipe fail, and the flash goes on to its end.
        {"SIGPIPE ignored: flash 2>&1 | head -2",
         {"--paced"},
         {"flash", "good.upd"},
         true,
         true,
         2,
         true,
         0,
         97,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> sim_args = c.sim_args;
        sim_args.push_back("--log");
        const std::filesystem::path log = dir.path() / "frames.log";
        start_sim(sim_args, log.string());
        write_package("good.upd", {'H', 2, 0, 1, "", true});
        int pipe_fds[2];
        ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        Streams streams;
        streams.out = c.out_to_pipe ? pipe_fds[1] : -1;
        streams.err = c.err_to_pipe ? pipe_fds[1] : -1;
        streams.sigpipe_ignored = c.sigpipe_ignored;
        const pid_t pid = start_kiwel(c.args, true, std::nullopt, "/dev/null", streams);
        ::close(pipe_fds[1]);
        // The reader takes its lines and goes.
        std::string read;
        char buf[256];
        while (std::count(read.begin(), read.end(), '\n') < c.lines) {
            pollfd p{pipe_fds[0], POLLIN, 0};
            const ssize_t n = ::poll(&p, 1, 30'000) == 1 ? ::read(pipe_fds[0], buf, sizeof buf) : 0;
            if (n <= 0) {
                break;
            }
            read.append(buf, static_cast<std::size_t>(n));
        }
        ::close(pipe_fds[0]);
        const Outcome r = finish_kiwel(pid);

        EXPECT_EQ(r.signal, 0) << "killed by a signal";
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.lines > 0) {
            EXPECT_NE(read.find("flash: 10% (10 of 97 blocks)"), std::string::npos) << read;
        }
        if (c.err != nullptr) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_FALSE(locked()) << "the lock went with the port";
        EXPECT_FALSE(exclusive()) << "the port was put back";
        const int stored = image_blocks(sim->command("image"));
        if (c.stored == kSome) {
            EXPECT_GE(stored, 10) << "the blocks before the reader went";
            EXPECT_LT(stored, 97);
        } else {
            EXPECT_EQ(stored, c.stored);
        }
        // The device was told nothing half: every frame it took in was whole, every block it holds was
        // one, and it answers the next program at once.
        EXPECT_EQ(kiwel({"info"}).status, 0);
        const std::string frames = read_all(log);
        EXPECT_EQ(frames.find("cut"), std::string::npos) << frames;
        EXPECT_EQ(frames.find("bad"), std::string::npos) << frames;
        std::size_t blocks = 0;
        for (std::size_t at = frames.find("frame block accepted"); at != std::string::npos;
             at = frames.find("frame block accepted", at + 1)) {
            ++blocks;
        }
        EXPECT_EQ(blocks, static_cast<std::size_t>(stored));
    }
}

TEST_F(Kiwel, ReadsTheSettingsInTheWindowsOrderOnTheWire) {
    // The same exchanges as the window's: the presence check, the identification, then settings 1 to 5
    // by address, however kiwel lists them.
    const std::filesystem::path log = dir.path() / "frames.log";
    start_sim({"--log"}, log.string());
    const Outcome r = kiwel({"get"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> reads;
    std::istringstream frames(read_all(log));
    for (std::string line; std::getline(frames, line);) {
        if (line.rfind("frame read ", 0) == 0) {
            reads.push_back(line.substr(11, line.find(' ', 11) - 11));
        }
    }
    EXPECT_EQ(reads,
              (std::vector<std::string>{"64", "65", "66", "65", "66", "69", "70", "71", "1", "2", "3", "4", "5"}));
}

TEST_F(Kiwel, ADeviceGoneInMidUpdateCostsTwoTriesOfABlockAndOneQuestion) {
    // Block 41 goes twice unanswered; one read asks whether the device is still there, and with no
    // answer to it either the update ends, instead of after ten silent tries.
    const std::filesystem::path log = dir.path() / "frames.log";
    start_sim({"--silent-after-blocks", "40", "--log"}, log.string());
    write_package("good.upd", {'H', 2, 0, 1, "", true});
    const Outcome r = kiwel({"flash", "good.upd"});
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_NE(r.err.find("stopped answering at block 41 of 97"), std::string::npos) << r.err;
    std::vector<std::string> after;  // the frames after block 40
    int blocks = 0;
    std::istringstream frames(read_all(log));
    for (std::string line; std::getline(frames, line);) {
        if (line.rfind("frame ", 0) != 0) {
            continue;
        }
        const std::string frame = line.substr(6);
        if (blocks >= 40) {
            // "block" or "read 65", without what the log adds after them.
            const std::size_t words = frame.rfind("read ", 0) == 0 ? frame.find(' ', 5) : frame.find(' ');
            after.push_back(frame.substr(0, words));
        }
        blocks += frame.rfind("block", 0) == 0 ? 1 : 0;
    }
    ASSERT_GE(after.size(), 3U) << read_all(log);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3),
              (std::vector<std::string>{"block", "block", "read 65"}));
    EXPECT_EQ(blocks, 42);
}

TEST_F(Kiwel, FindsTheCableAmongTheMachinesOwnPorts) {
    // The one test that opens the machine's own serial ports, and writes the search's two bytes to each
    // that opens: only on request, with a cable plugged in (or to see what the ports say).
    const char* wanted = std::getenv("KIWEL_TEST_REAL_PORTS");
    if (wanted == nullptr || std::string(wanted) != "1") {
        GTEST_SKIP() << "set KIWEL_TEST_REAL_PORTS=1 to search the machine's own ports";
    }
    const Outcome r = kiwel({"find", "-v"}, false);
    EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err;
    EXPECT_NE(r.err.find("\\\\.\\COM100: "), std::string::npos) << r.err;
    std::cout << r.out << r.err;
}

TEST_F(Kiwel, SpeaksTheUsersLanguage) {
    start_sim();
    struct Case {
        std::map<std::string, std::string> locale;
        std::vector<std::string> args;
        const char* said;  // a part of what it writes, on either stream
    };
    const Case cases[] = {
        {{{"KIWEL_LANG", "ru"}}, {"get"}, "brake      1    Мягкий"},
        {{{"LANG", "ru_RU.UTF-8"}}, {"get"}, "brake      1    Мягкий"},
        {{{"LANG", "en_US.UTF-8"}}, {"get"}, "brake      1    Soft"},
        {{{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", "C"}}, {"get"}, "brake      1    Soft"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:ru"}}, {"get"}, "brake      1    Мягкий"},
        {{{"LANG", "ru_RU.UTF-8"}, {"KIWEL_LANG", "en"}}, {"get"}, "brake      1    Soft"},
        {{{"KIWEL_LANG", "ru"}}, {"--lang", "en", "get"}, "brake      1    Soft"},
        {{{"KIWEL_LANG", "en"}}, {"--lang=ru", "info"}, "модель:    Tervan Kiwel 20"},
        {{{"KIWEL_LANG", "ru"}}, {"set", "brake=9"}, "brake=9: brake принимает off (Выключен)"},
        {{{"KIWEL_LANG", "ru"}}, {"set", "cutoff=volts"}, "cutoff = 3 (в вольтах)\n"},
        {{{"KIWEL_LANG", "ru"}}, {"flash", "missing-dir/x.upd"}, "Не удаётся открыть файл"},
        {{{"KIWEL_LANG", "ru"}}, {"dance"}, "неизвестная команда dance (как пользоваться — kiwel --help)"},
        {{{"KIWEL_LANG", "ru"}}, {"--help"}, "использование: kiwel"},
        {{{"KIWEL_LANG", "ru"}},
         {"--port", "/nonexistent/ttyUSB0", "info"},
         "Порт /nonexistent/ttyUSB0 не найден: такого устройства в системе нет. Проверьте, вставлен ли кабель. "
         "Сообщение системы: Нет такого файла или каталога."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        locale = c.locale;
        const bool on_port = c.args.front() != "--port";
        const Outcome r = kiwel(c.args, on_port);
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
}

// The first two English words in a row in `text`, as in a sentence; "" when there are none.
std::string english_sentence(const std::string& text) {
    const auto latin = [&text](std::size_t i) {
        return i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) != 0 &&
               static_cast<unsigned char>(text[i]) < 0x80;
    };
    for (std::size_t start = 0; start < text.size(); ++start) {
        if (!latin(start) || (start > 0 && latin(start - 1))) {
            continue;
        }
        std::size_t i = start;
        while (latin(i)) {
            ++i;
        }
        if (i - start < 2 || i >= text.size() || text[i] != ' ') {
            continue;
        }
        std::size_t second = i;
        while (second < text.size() && text[second] == ' ') {
            ++second;
        }
        std::size_t end = second;
        while (latin(end)) {
            ++end;
        }
        if (end - second >= 2) {
            return text.substr(start, end - start);
        }
    }
    return {};
}

// Why a package cannot be read or is damaged is said in the run's language: in Russian without a
// sentence of English left, in English as it always has been.
TEST_F(Kiwel, PackageFaultsInTheRunsLanguage) {
    start_sim();
    std::string bad_type = package_writer::sample_package({'H', 2, 0, 1, "", true});
    bad_type.replace(bad_type.find("Device=72"), 9, "Device=H");
    std::ofstream(dir.path() / "bad-type.upd", std::ios::binary) << bad_type;
    std::ofstream(dir.path() / "big.upd", std::ios::binary) << "Tervan\r\n";
    std::filesystem::resize_file(dir.path() / "big.upd", 2U << 20);
    std::filesystem::create_directory(dir.path() / "folder.upd");
    ::mkfifo((dir.path() / "pipe.upd").c_str(), 0666);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* english;  // kiwel's standard error in English
        const char* russian;  // and in Russian
    };
    const Case cases[] = {
        {"a missing package",
         {"flash", "missing.upd"},
         "kiwel: Cannot open file \"missing.upd\". No such file or directory. Nothing was sent.\n",
         "kiwel: Не удаётся открыть файл «missing.upd». Нет такого файла или каталога. Ничего не отправлено.\n"},
        {"a folder",
         {"flash", "folder.upd"},
         "kiwel: Cannot open file \"folder.upd\". Is a directory. Nothing was sent.\n",
         "kiwel: Не удаётся открыть файл «folder.upd». Это каталог. Ничего не отправлено.\n"},
        {"a pipe",
         {"flash", "pipe.upd"},
         "kiwel: Cannot open file \"pipe.upd\". Not a regular file. Nothing was sent.\n",
         "kiwel: Не удаётся открыть файл «pipe.upd». Это не обычный файл. Ничего не отправлено.\n"},
        {"a damaged header",
         {"flash", "bad-type.upd"},
         "kiwel: The header of the update file bad-type.upd is damaged: 'H' is not a valid integer value. Nothing "
         "was sent.\n",
         "kiwel: Заголовок файла обновления bad-type.upd повреждён: «H» не является целым числом. Ничего не "
         "отправлено.\n"},
        {"a package too large",
         {"flash", "big.upd"},
         "kiwel: The update file big.upd is 2097152 bytes long: it is no firmware package (a package is at most 1 "
         "MiB). Nothing was sent.\n",
         "kiwel: Файл обновления big.upd занимает 2097152 байта: это не пакет прошивки (пакет не больше 1 МиБ). "
         "Ничего не отправлено.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        locale = {{"KIWEL_LANG", "en"}};
        Outcome r = kiwel(c.args);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.err, c.english);
        locale = {{"KIWEL_LANG", "ru"}};
        r = kiwel(c.args);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.err, c.russian);
        EXPECT_EQ(english_sentence(r.err), "") << r.err;
    }
    // The package list says why each of them is no package for the device.
    locale = {{"KIWEL_LANG", "ru"}};
    Outcome r = kiwel({"packages", "--all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(english_sentence(r.out + r.err), "") << r.out << r.err;
    for (const char* why : {"«H» не является целым числом", "Это каталог", "Это не обычный файл"}) {
        EXPECT_NE(r.out.find(why), std::string::npos) << why << "\n" << r.out;
    }
    locale = {{"KIWEL_LANG", "en"}};
    r = kiwel({"packages", "--all"});
    for (const char* why : {"'H' is not a valid integer value", "Is a directory", "Not a regular file"}) {
        EXPECT_NE(r.out.find(why), std::string::npos) << why << "\n" << r.out;
    }
    EXPECT_EQ(sim->command("image"), "image 0 version 1.2") << "nothing was sent";
}

TEST_F(Kiwel, PortsNamesEveryPortAndTheStoredOne) {
    start_sim();
    // A device folder of its own: the simulator's terminal is ttyUSB0 (COM33); no real port is looked at.
    const TempDir nodes;
    std::filesystem::create_symlink(port, nodes.path() / "ttyUSB0");
    std::filesystem::create_symlink(port, nodes.path() / "ttyS4");
    std::ofstream(nodes.path() / "ttyS0") << "a file is no port";
    std::ofstream(dir.path() / "KELD.ini") << "[KELD]\r\nPort=COM33\r\n";
    ::setenv("KIWEL_DEVICE_DIR", nodes.path().c_str(), 1);
    Outcome r = kiwel({"ports"}, false);
    const Outcome json = kiwel({"ports", "--json"}, false);
    ::unsetenv("KIWEL_DEVICE_DIR");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string folder = nodes.path().string();
    EXPECT_EQ(r.out,
              "PORT        DEVICE          USB        DESCRIPTION\n"
              "\\\\.\\COM5    " +
                  folder +
                  "/ttyS4\n"
                  "\\\\.\\COM33   " +
                  folder + "/ttyUSB0  <- the cable's port in KELD.ini\n")
        << r.out;
    EXPECT_EQ(json.status, 0);
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["format"], 1);
    ASSERT_EQ(doc["ports"].size(), 2U);
    EXPECT_EQ(doc["ports"][1]["port"], "\\\\.\\COM33");
    EXPECT_EQ(doc["ports"][1]["stored"], true);
    EXPECT_EQ(doc["ports"][0]["stored"], false);
    EXPECT_TRUE(doc["ports"][0]["vid"].is_null());
}

TEST_F(Kiwel, HelpVersionAndFind) {
    Outcome r = kiwel({"--help"}, false);
    EXPECT_EQ(r.status, 0);
    for (const char* part : {"find", "info", "get", "set NAME=VALUE", "packages", "flash FILE",
                             "Exit status:", "9  the device did not take a setting",
                             "10  every block was sent, but the device does not report the package's version",
                             "141 the reader of kiwel's output closed it (SIGPIPE)"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
    r = kiwel({"flash", "--help"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: kiwel flash [--force] [--any-version] [--json] FILE", 0), 0U);
    r = kiwel({"--version"}, false);
    EXPECT_EQ(r.out.rfind("kiwel ", 0), 0U);
    // A machine without a cable on any COM port (a device folder of its own, so that no real port is
    // touched): every port is tried, and each says why it is not it.
    const TempDir nodes;
    ::setenv("KIWEL_DEVICE_DIR", nodes.path().c_str(), 1);
    r = kiwel({"find", "-v"}, false);
    ::unsetenv("KIWEL_DEVICE_DIR");
    EXPECT_EQ(r.status, 3);
    std::istringstream lines(r.err);
    int tried = 0;
    for (std::string line; std::getline(lines, line);) {
        tried += line.rfind("\\\\.\\COM", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(tried, 100) << r.err;
    EXPECT_NE(r.err.find("\\\\.\\COM100: "), std::string::npos);
    // And the session log's summary of the search.
    EXPECT_NE(r.err.find("search: no cable found"), std::string::npos) << r.err;
}

}  // namespace
