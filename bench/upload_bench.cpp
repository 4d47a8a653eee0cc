// SPDX-License-Identifier: GPL-3.0-or-later
// Times one firmware upload of 97 blocks through the real window and the termios backend, against
// kiwel-sim on a pseudo-terminal with its line paced at 19200 baud and the device answering at once,
// and compares it with the time the bytes alone take on such a line. It also measures the longest time
// the window went without handling its events during the upload: how long a desktop would find it not
// answering.
//
// Then it times `kiwel flash` of the same package, from the command's start to its end: on a clean
// line, and with one fault each, to show what a block that did not go through at once costs. When the
// Windows build is there, it also times `kiwel.exe flash` under Wine.
//
// With KIWEL_BENCH_REPEAT=N it instead makes N clean updates through the window and N through kiwel, and
// says how many were good and their mean and longest ratio to the line time: run it beside busy
// processes (bench/under_load.sh) to see that nothing depends on the program being run in time.
//
//   upload_bench [path to kiwel-sim [path to kiwel [path to kiwel.exe]]]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "fw_page.h"
#include "message_box.h"
#include "package_writer.h"
#include "sim_program.h"
#include "unit1.h"

namespace {

constexpr int kBlocks = 97;
// A block exchange puts 77 bytes out and 3 back on the line, 10 bits a byte.
constexpr double kBlockLineSeconds = 80 * 10 / 19200.0;
constexpr double kLineSeconds = kBlocks * kBlockLineSeconds;

std::string make_package() {
    return package_writer::sample_package({'H', 1, 6, 1, "bench", true}, kBlocks);
}

int fail(const char* what) {
    std::fprintf(stderr, "upload_bench: %s\n", what);
    return 1;
}

// kiwel-sim paced at 19200 baud with a Kiwel 20 at 1.5, and the path of its terminal.
struct Sim {
    Sim(const std::string& program, std::vector<std::string> extra)
        : process(
              [&extra] {
                  std::vector<std::string> args = {"--paced", "--type", "H", "--version", "1.5", "--hw", "1"};
                  args.insert(args.end(), extra.begin(), extra.end());
                  return args;
              }(),
              program),
          path(process.line()) {}

    SimProgram process;
    std::string path;
};

// Runs `kiwel --port PORT flash fw.upd` and returns its time from start to end; nothing when it failed.
std::optional<double> time_flash(const std::string& cli, const std::string& port) {
    std::vector<std::string> args = {cli, "--port", port, "flash", "fw.upd"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, cli.c_str(), &quiet, nullptr, argv.data(), environ) == 0) {
        ::waitpid(pid, &status, 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&quiet);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return seconds;
}

// The figures of repeated updates.
struct Tally {
    int good = 0;
    int runs = 0;
    double sum = 0;
    double longest = 0;
    void add(std::optional<double> ratio) {
        ++runs;
        if (ratio) {
            ++good;
            sum += *ratio;
            longest = std::max(longest, *ratio);
        }
    }
    void print(const char* what) const {
        std::printf("%s: %d of %d good, ratio to the line time %.3f on average, %.3f at most\n", what, good, runs,
                    good > 0 ? sum / good : 0.0, longest);
    }
};

// The window's upload; 0 when it went well. With `repeat`, that many updates, tallied.
int window_upload(int argc, char* argv[], const std::string& pty, int repeat = 0) {
    const std::filesystem::path dir = std::filesystem::current_path();
    std::ofstream(dir / "KELD.ini", std::ios::binary) << "[KELD]\r\nPort=" << pty << "\r\n";
    int status = 0;
    QApplication app(argc, argv);
    QStringList messages;
    message_box::set_hook([&messages](const QString& text) { messages << text; });
    TForm1 form;
    // The monitor's ticks identify the device on the window's line thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (form.device_state().device_type != 'H' && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (form.device_state().device_type != 'H') {
        status = fail("the simulated device was not identified");
    } else if (repeat > 0) {
        Tally tally;
        for (int i = 0; i < repeat; ++i) {
            messages.clear();
            form.mn_fw_loadClick();
            while (!form.firmware_page().packages_listed()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            form.findChild<QListWidget*>(QStringLiteral("fw_lst_av_vers"))->setCurrentRow(0);
            const auto start = std::chrono::steady_clock::now();
            form.firmware_page().fw_but_updClick();
            while (!form.TimerMy->isActive()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const bool good =
                messages.isEmpty() && form.ProgressBar->value() == kBlocks &&
                form.findChild<QLabel*>(QStringLiteral("fw_lbl_cur_ver"))->text() == QStringLiteral("1.6");
            if (!good) {
                std::printf("window update %d failed: %s\n", i + 1,
                            messages.isEmpty() ? "no version 1.6" : messages.front().toStdString().c_str());
            }
            tally.add(good ? std::optional<double>(seconds / kLineSeconds) : std::nullopt);
        }
        tally.print("window updates");
    } else {
        form.mn_fw_loadClick();
        while (!form.firmware_page().packages_listed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        form.findChild<QListWidget*>(QStringLiteral("fw_lst_av_vers"))->setCurrentRow(0);
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        // A zero timer fires each time the window handles its events.
        auto last = start;
        Clock::duration longest{};
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, now - last);
            last = now;
        });
        answering.start(0);
        form.firmware_page().fw_but_updClick();
        // The update runs on the window's line thread; it has ended when the monitor's timer runs again.
        while (!form.TimerMy->isActive()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const auto end = Clock::now();
        answering.stop();
        longest = std::max(longest, end - last);
        const double seconds = std::chrono::duration<double>(end - start).count();
        const double longest_ms = std::chrono::duration<double, std::milli>(longest).count();
        if (!messages.isEmpty() || form.ProgressBar->value() != kBlocks) {
            status = fail("the upload did not complete");
        } else {
            std::printf("upload of %d blocks: %.3f s\n", kBlocks, seconds);
            std::printf("line time of the same bytes at 19200 baud: %.3f s\n", kLineSeconds);
            std::printf("ratio: %.3f (goal: at most 1.05)\n", seconds / kLineSeconds);
            std::printf("longest time without handling events: %.1f ms (goal: under 50 ms)\n", longest_ms);
        }
    }
    message_box::set_hook(nullptr);
    // The window gives its port back as it closes; the command needs it now.
    form.close();
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string sim = argc > 1 ? argv[1] : KIWEL_SIM_PATH;
    const std::string cli = argc > 2 ? argv[2] : KIWEL_CLI_PATH;
    const std::filesystem::path dir = start_bench();
    if (dir.empty()) {
        return fail("no temporary folder");
    }
    std::filesystem::current_path(dir);
    std::ofstream(dir / "fw.upd", std::ios::binary) << make_package();

    int status = 0;
    const char* repeat_text = std::getenv("KIWEL_BENCH_REPEAT");
    const int repeat = repeat_text != nullptr ? std::atoi(repeat_text) : 0;
    if (repeat > 0) {
        {
            Sim device(sim, {});
            status =
                device.path.empty() ? fail("cannot start kiwel-sim") : window_upload(argc, argv, device.path, repeat);
        }
        Tally tally;
        for (int i = 0; status == 0 && i < repeat; ++i) {
            Sim device(sim, {});
            const std::optional<double> seconds = time_flash(cli, device.path);
            if (!seconds) {
                std::printf("kiwel flash %d failed\n", i + 1);
            }
            tally.add(seconds ? std::optional<double>(*seconds / kLineSeconds) : std::nullopt);
        }
        tally.print("kiwel flash");
        std::filesystem::current_path("/");
        std::filesystem::remove_all(dir);
        return status;
    }
    {
        Sim device(sim, {});
        status = device.path.empty() ? fail("cannot start kiwel-sim") : window_upload(argc, argv, device.path);
    }

    // The same upload by the kiwel command, from its start to its end: on a clean line, then with one
    // fault each. The device is identified by a check and eight reads (27 reply bytes); the reply to
    // block n then starts at reply byte 28 + 3 (n - 1).
    struct Run {
        const char* name;
        std::vector<std::string> options;
        const char* command;
        int extra_blocks;  // block frames beyond the 97
    };
    const Run runs[] = {
        {"clean line", {}, nullptr, 0},
        {"block 1 refused nine times, then taken", {"--refuse-blocks", "9"}, nullptr, 9},
        {"block 40's acknowledgement cut short", {}, "fault 147 drop", 0},
        {"block 40's acknowledgement with a byte damaged", {}, "fault 146 corrupt", 0},
        {"block 40's acknowledgement 700 ms late", {}, "fault 145 delay 700", 0},
    };
    double clean = 0;
    for (const Run& run : runs) {
        if (status != 0) {
            break;
        }
        Sim device(sim, run.options);
        if (device.path.empty() || (run.command != nullptr && device.process.command(run.command) != "ok")) {
            status = fail("cannot start kiwel-sim");
            break;
        }
        const std::optional<double> seconds = time_flash(cli, device.path);
        if (!seconds) {
            status = fail("kiwel flash did not complete");
            break;
        }
        const double line = (kBlocks + run.extra_blocks) * kBlockLineSeconds;
        if (run.command == nullptr && run.extra_blocks == 0) {
            clean = *seconds;
            std::printf("kiwel flash of %d blocks, start to end: %.3f s, ratio %.3f (goal: at most 1.05)\n", kBlocks,
                        *seconds, *seconds / line);
        } else {
            std::printf("kiwel flash, %s: %.3f s, ratio %.3f to its line time, %+.3f s against the clean line\n",
                        run.name, *seconds, *seconds / line, *seconds - clean);
        }
    }

    // The same by kiwel.exe under Wine, when the Windows build is there (scripts/build-windows.sh). Wine's
    // own start and its serial layer are part of the figure.
    const std::filesystem::path windows_cli = argc > 3 ? argv[3] : KIWEL_WINDOWS_CLI_PATH;
    const std::filesystem::path wine = "/usr/lib/wine/wine64";
    std::error_code ec;
    if (status == 0 && std::filesystem::exists(windows_cli, ec) && std::filesystem::exists(wine, ec)) {
        Sim device(sim, {});
        const std::filesystem::path prefix = windows_cli.parent_path().parent_path() / "wine-prefix";
        const std::filesystem::path com = prefix / "dosdevices" / "com20";
        std::filesystem::remove(com, ec);
        std::filesystem::create_symlink(std::filesystem::canonical(device.path, ec), com, ec);
        const std::string command = "WINEPREFIX='" + prefix.string() +
                                    "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' '" + wine.string() + "' '" +
                                    windows_cli.string() + "' --port COM20 flash fw.upd >/dev/null 2>&1";
        // Wine starts its server once; the timed run is the second.
        [[maybe_unused]] const int warm =
            std::system(("WINEPREFIX='" + prefix.string() + "' WINEDEBUG=-all '" + wine.string() + "' '" +
                         windows_cli.string() + "' --version >/dev/null 2>&1")
                            .c_str());
        const auto start = std::chrono::steady_clock::now();
        const int wine_status = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::filesystem::remove(com, ec);
        if (wine_status != 0) {
            status = fail("kiwel.exe flash under Wine did not complete");
        } else {
            std::printf(
                "kiwel.exe flash under Wine, start to end: %.3f s, ratio %.3f (no goal: Wine's cost included)\n",
                seconds, seconds / kLineSeconds);
        }
    }

    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return status;
}
