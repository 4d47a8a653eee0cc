// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel where there is no device to talk to, or where what it meets must be told whole: packages checked
// without a cable, a damaged package refused before the cable is looked for, failures as JSON documents,
// a KIWEL_LANG it does not speak, a port another program holds, and a search that left a port alone.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "file_text.h"
#include "package_writer.h"
#include "pty_pair.h"
#include "sim_program.h"
#include "temp_dir.h"
#include "uucp_lock.h"

namespace {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

class KiwelOffline : public ::testing::Test {
protected:
    void SetUp() override {
        write("good.upd", package_writer::sample_package({'H', 2, 0, 1, "", true}));
        write("ten.upd", package_writer::sample_package({'H', 2, 0, 1, "", true}, 10));
        write("one.upd", package_writer::sample_package({'K', 1, 3, 2, "", true}, 1));
        write("long.upd", package_writer::sample_package({'H', 2, 0, 1, "", true}, 98));
        write("unknown.upd", package_writer::sample_package({'Z', 1, 0, 1, "", true}, 3));
        std::string damaged = package_writer::sample_package({'H', 2, 0, 1, "", true});
        damaged.replace(damaged.find("[Hex]\r\n") + 7 + 18 * 10, 4, "XYZ!");
        write("damaged.upd", damaged);
        std::string bad_type = package_writer::sample_package({'H', 2, 0, 1, "", true});
        bad_type.replace(bad_type.find("Device=72"), 9, "Device=H");
        write("bad-type.upd", bad_type);
        write("short.upd", "Type=72\r\n");
        write("empty-hex.upd", "Tervan\r\nDevice=72\r\nVersion=2.0\r\nHardware=1\r\nComment\r\n[Hex]\r\n");
    }

    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir.path() / name, std::ios::binary) << content;
    }

    // kiwel with `args` in the test's folder, with `env` set on top of a language-free environment (and
    // English unless told), no KELD.ini unless the test wrote one, and the COM names looked up in a folder
    // of their own (`nodes`), so that a search touches no real port. With `terminal`, that terminal is its
    // controlling one, as a shell's would be.
    Ran kiwel(std::vector<std::string> args, std::map<std::string, std::string> env = {},
              const std::string& terminal = {}) {
        args.insert(args.begin(), KIWEL_CLI_PATH);
        const std::vector<char*> argv = child_process::pointers(args);
        if (env.find("KIWEL_LANG") == env.end() && env.find("LANG") == env.end()) {
            env["KIWEL_LANG"] = "en";
        }
        env["KIWEL_DEVICE_DIR"] = nodes.path().string();
        std::vector<std::string> set;
        for (const auto& [name, value] : env) {
            set.push_back(name + "=" + value);
        }
        std::vector<std::string> vars = child_process::environment(
            {"KIWEL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "KIWEL_DEVICE_DIR"}, set);
        const std::vector<char*> envp = child_process::pointers(vars);
        const std::string out = (dir.path() / "out.txt").string();
        const std::string err = (dir.path() / "err.txt").string();
        const pid_t child = ::fork();
        if (child == 0) {
            if (!terminal.empty()) {
                // A session of its own, whose controlling terminal is the first terminal it opens.
                ::setsid();
                const int tty = ::open(terminal.c_str(), O_RDWR);
                if (tty < 0 || ::dup2(tty, STDIN_FILENO) < 0) {
                    ::_exit(119);
                }
            } else {
                const int in = ::open("/dev/null", O_RDONLY);
                if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) {
                    ::_exit(119);
                }
            }
            const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 || ::dup2(err_fd, STDERR_FILENO) < 0 ||
                ::chdir(dir.path().c_str()) != 0) {
                ::_exit(120);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(121);
        }
        Ran r;
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, 0) == child) {
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        r.out = read_all(out);
        r.err = read_all(err);
        return r;
    }

    TempDir dir;
    TempDir nodes;  // no port at all, unless a test links one in
};

// Each package alone: its line, its status. No cable exists here: nothing is looked for.
TEST_F(KiwelOffline, CheckTellsEachPackageWithoutADevice) {
    struct Case {
        const char* file;
        int status;
        const char* line;  // a part of what it prints
    };
    const Case cases[] = {
        {"good.upd", 0,
         "good.upd: Tervan Kiwel 20, type H (72), version 2.0, hardware 1, 97 blocks: a whole image; "
         "undamaged\n"},
        // Short of a whole image is told, but is no damage: flash --force may send it.
        {"ten.upd", 0, "10 blocks: not a whole image (a whole one has 97); undamaged"},
        {"one.upd", 0, "one.upd: Tervan R-series, type K (75), version 1.3, hardware 2, 1 block: not a whole image"},
        {"unknown.upd", 0, "type Z (90), version 1.0, hardware 1, 3 blocks: whether it is a whole image is unknown"},
        {"long.upd", 5, "damaged: it has 98 blocks, and a whole image for Tervan Kiwel 20 has 97"},
        {"damaged.upd", 5, "damaged.upd: Tervan Kiwel 20, type H (72), version 2.0, hardware 1: damaged: line "},
        {"bad-type.upd", 5, "bad-type.upd: damaged: its header is damaged: 'H' is not a valid integer value"},
        {"short.upd", 5, "short.upd: damaged: not a firmware package (it has 1 line)"},
        {"empty-hex.upd", 5, "damaged: it holds no firmware data"},
        {"missing.upd", 5, "Cannot open file \"missing.upd\". No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Ran r = kiwel({"check", c.file});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        if (c.status != 0) {
            EXPECT_EQ(r.err, "kiwel: damaged or unreadable: 1 of 1 package\n");
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
    // Several at once: a line each, in order, and one failure for them all.
    Ran r = kiwel({"check", "good.upd", "damaged.upd", "ten.upd", "missing.upd"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
    EXPECT_LT(r.out.find("good.upd"), r.out.find("damaged.upd"));
    EXPECT_EQ(r.err, "kiwel: damaged or unreadable: 2 of 4 packages\n");
    // In Russian, with its plural forms.
    r = kiwel({"check", "good.upd", "short.upd"}, {{"KIWEL_LANG", "ru"}});
    EXPECT_NE(r.out.find("97 блоков: полная прошивка; не повреждён"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("short.upd: повреждён: это не пакет прошивки (в нём 1 строка)"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "kiwel: повреждены или не читаются: 1 из 2 пакетов\n");
}

TEST_F(KiwelOffline, CheckWritesOneJsonDocument) {
    Ran r = kiwel({"check", "--json", "good.upd", "ten.upd", "unknown.upd", "damaged.upd", "missing.upd"});
    EXPECT_EQ(r.status, 5);
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one document, on one line: " << r.out;
    const auto doc = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(doc.begin().key(), "format");
    ASSERT_EQ(doc["packages"].size(), 5U);
    EXPECT_EQ(doc["packages"][0], (nlohmann::ordered_json{{"file", "good.upd"},
                                                          {"damaged", false},
                                                          {"why", ""},
                                                          {"type", "H"},
                                                          {"type_code", 72},
                                                          {"model", "Tervan Kiwel 20"},
                                                          {"version", "2.0"},
                                                          {"hardware", 1},
                                                          {"blocks", 97},
                                                          {"image_blocks", 97},
                                                          {"whole", true}}));
    EXPECT_EQ(doc["packages"][1]["whole"], false);
    EXPECT_EQ(doc["packages"][1]["damaged"], false);
    EXPECT_TRUE(doc["packages"][2]["whole"].is_null()) << "a type the program does not know";
    EXPECT_TRUE(doc["packages"][2]["image_blocks"].is_null());
    EXPECT_EQ(doc["packages"][3]["damaged"], true);
    EXPECT_TRUE(doc["packages"][3]["blocks"].is_null());
    EXPECT_EQ(doc["packages"][4]["damaged"], true);
    EXPECT_TRUE(doc["packages"][4]["type_code"].is_null());
    EXPECT_EQ(doc["error"]["code"], 5);
    EXPECT_EQ(doc["error"]["kind"], "bad package");
    EXPECT_EQ(r.err, "kiwel: damaged or unreadable: 2 of 5 packages\n");

    r = kiwel({"check", "--json", "good.upd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(nlohmann::json::parse(r.out).contains("error"));
}

// flash looks at the file first: with no cable anywhere, a damaged package is said to be damaged, and only
// a sound one goes on to look for the cable.
TEST_F(KiwelOffline, FlashRefusesADamagedPackageBeforeLookingForTheCable) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"flash", "damaged.upd"}, 5, "damaged.upd is damaged: line"},
        {{"--port", "/nonexistent/ttyUSB0", "flash", "damaged.upd"}, 5, "damaged.upd is damaged: line"},
        {{"flash", "short.upd"}, 5, "The file short.upd is no firmware package: it has 1 line."},
        {{"flash", "--force", "long.upd"}, 5, "long.upd holds 98 firmware blocks, but Tervan Kiwel 20 holds only"},
        {{"flash", "missing.upd"}, 5, "Cannot open file \"missing.upd\""},
        // Sound, or only short of a whole image: only the device can tell whether it fits.
        {{"flash", "good.upd"}, 3, "The cable was not found"},
        {{"--port", "/nonexistent/ttyUSB0", "flash", "ten.upd"}, 3, "/nonexistent/ttyUSB0 was not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Ran r = kiwel(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// packages --all with no cable: every package by its header, and a note of why nothing is said of fitting.
TEST_F(KiwelOffline, PackagesAllListsByHeaderWithoutADevice) {
    Ran r = kiwel({"packages", "--all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/good.upd  type H (72), hardware 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/unknown.upd  type Z (90), hardware 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/bad-type.upd: 'H' is not a valid integer value"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("The cable was not found"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("The packages are shown by their headers, without whether they fit."), std::string::npos);

    r = kiwel({"packages", "--all", "--json", "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_TRUE(doc["device"].is_null());
    EXPECT_FALSE(doc["packages"].empty());
    for (const auto& p : doc["packages"]) {
        EXPECT_TRUE(p["fits"].is_null()) << p;
    }
    // Without --all the list is of what fits the device: without one, that is a failure still.
    r = kiwel({"packages"});
    EXPECT_EQ(r.status, 3);
}

// Every --json command that fails writes a document of the failure too, for a script that reads only
// its output; the line on standard error stays.
TEST_F(KiwelOffline, AFailureIsAJsonDocumentToo) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* kind;
    };
    const Case cases[] = {
        {{"--port", "/nonexistent/ttyUSB0", "info", "--json"}, 3, "no cable"},
        {{"find", "--json"}, 3, "no cable"},
        {{"get", "--json"}, 3, "no cable"},
        {{"packages", "--json"}, 3, "no cable"},
        {{"packages", "no-such-folder", "--json"}, 2, "usage"},
        {{"info", "--json", "--what"}, 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Ran r = kiwel(c.args);
        EXPECT_EQ(r.status, c.status);
        ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        const auto doc = nlohmann::ordered_json::parse(r.out);
        EXPECT_EQ(doc["format"], 1);
        EXPECT_EQ(doc["error"]["code"], c.status);
        EXPECT_EQ(doc["error"]["kind"], c.kind);
        // The same words as the line on standard error.
        EXPECT_EQ("kiwel: " + doc["error"]["message"].get<std::string>() + "\n", r.err);
    }
    // flash tells a failure in its own result line: no second document follows it.
    const Ran flash = kiwel({"flash", "--json", "damaged.upd"});
    EXPECT_EQ(flash.status, 5);
    ASSERT_EQ(std::count(flash.out.begin(), flash.out.end(), '\n'), 1) << flash.out;
    const auto result = nlohmann::json::parse(flash.out);
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["outcome"], "bad package");
    EXPECT_FALSE(result.contains("error"));
    // Without --json, standard output stays empty.
    EXPECT_EQ(kiwel({"--port", "/nonexistent/ttyUSB0", "info"}).out, "");
}

// A KIWEL_LANG kiwel does not speak is said once, in the language it then speaks, and the command goes on.
TEST_F(KiwelOffline, AnUnknownKiwelLangIsSaidOnce) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        const char* warning;  // nullptr: none
    };
    const Case cases[] = {
        {{{"KIWEL_LANG", "de"}},
         {"check", "good.upd"},
         "kiwel: KIWEL_LANG=de is not a language kiwel speaks: ru or en; using English\n"},
        {{{"KIWEL_LANG", "de"}, {"LANG", "ru_RU.UTF-8"}},
         {"check", "good.upd"},
         "kiwel: KIWEL_LANG=de — такого языка kiwel не знает (только ru или en); говорю по-русски\n"},
        {{{"KIWEL_LANG", "de"}}, {"-q", "check", "good.upd"}, nullptr},
        {{{"KIWEL_LANG", "de"}}, {"--lang", "en", "check", "good.upd"}, nullptr},
        {{{"KIWEL_LANG", "ru"}}, {"check", "good.upd"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.begin()->second + " " + c.args.front());
        const Ran r = kiwel(c.args, c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.warning == nullptr ? "" : c.warning);
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

// A port another program holds names that program, from the process id in its lock file.
TEST_F(KiwelOffline, ABusyPortNamesTheProgramHoldingIt) {
    SimProgram sim({"--type", "H"});
    const std::string port = sim.line();
    ASSERT_FALSE(port.empty());
    const char* folder = std::getenv("KIWEL_LOCK_DIR");
    ASSERT_NE(folder, nullptr) << "every test program locks in a folder of its own";
    // The lock of a program that holds the port: this test's own process.
    const std::filesystem::path lock = std::filesystem::path(folder) / uucp_lock::lock_name(port);
    char line[16];
    std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(::getpid()));
    std::ofstream(lock) << line;
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    const Ran r = kiwel({"--port", port, "info"});
    std::filesystem::remove(lock);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("is in use by " + name + " (process " + std::to_string(::getpid()) + ")."), std::string::npos)
        << r.err;
}

// A search says what it tried and what it left alone: here COM1 stands for kiwel's own terminal.
TEST_F(KiwelOffline, AFailedSearchSaysWhatItTriedAndSkipped) {
    PtyPair terminal;
    ASSERT_TRUE(terminal.ok());
    std::filesystem::create_symlink(terminal.slave_path(), nodes.path() / "ttyS0");
    const Ran r = kiwel({"find"}, {}, terminal.slave_path());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.find("the system has none of the ports"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Not in the system: 99 ports."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Skipped \\\\.\\COM1 (" + (nodes.path() / "ttyS0").string() +
                         "): it is the system's console or this program's terminal."),
              std::string::npos)
        << r.err;
    // With every port missing, that is what it says.
    std::filesystem::remove(nodes.path() / "ttyS0");
    EXPECT_NE(kiwel({"find"}).err.find("the system has none of the ports"), std::string::npos);
}

}  // namespace
