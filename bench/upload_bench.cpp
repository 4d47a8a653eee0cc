// Times one firmware upload of 97 blocks through the real window and the termios backend, against
// kiwel-sim on a pseudo-terminal with its line paced at 19200 baud and the device answering at once,
// and compares it with the time the bytes alone take on such a line. It also measures the longest time
// the window went without handling its events during the upload: how long a desktop would find it not
// answering.
//
// Then it times `kiwel flash` of the same package, from the command's start to its end, and, when the
// Windows build is there, `kiwel.exe flash` under Wine.
//
//   upload_bench [path to kiwel-sim [path to kiwel [path to kiwel.exe]]]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comport.h"
#include "message_box.h"
#include "package_writer.h"
#include "unit1.h"

extern char** environ;

namespace {

constexpr int kBlocks = 97;
// A block exchange puts 77 bytes out and 3 back on the line, 10 bits a byte.
constexpr double kLineSeconds = kBlocks * 80 * 10 / 19200.0;

std::string make_package() {
    return package_writer::sample_package({'H', 1, 6, 1, "bench", true}, kBlocks);
}

int fail(const char* what) {
    std::fprintf(stderr, "upload_bench: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string sim = argc > 1 ? argv[1] : KIWEL_SIM_PATH;
    const std::string cli = argc > 2 ? argv[2] : KIWEL_CLI_PATH;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    char pattern[] = "/tmp/kiwel-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return fail("no temporary folder");
    }
    const std::filesystem::path dir = pattern;
    std::filesystem::current_path(dir);

    int out[2];
    if (::pipe(out) != 0) {
        return fail("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {sim, "--paced", "--type", "H", "--version", "1.5", "--hw", "1"};
    std::vector<char*> argv_sim;
    for (std::string& a : args) {
        argv_sim.push_back(a.data());
    }
    argv_sim.push_back(nullptr);
    pid_t sim_pid = 0;
    if (posix_spawn(&sim_pid, sim.c_str(), &actions, nullptr, argv_sim.data(), environ) != 0) {
        return fail("cannot start kiwel-sim");
    }
    ::close(out[1]);
    std::string pty;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        pty += c;
    }
    if (pty.empty()) {
        return fail("kiwel-sim printed no terminal");
    }

    std::ofstream(dir / "KELD.ini", std::ios::binary) << "[KELD]\r\nPort=" << pty << "\r\n";
    std::ofstream(dir / "fw.upd", std::ios::binary) << make_package();

    int status = 0;
    {
        QApplication app(argc, argv);
        QStringList messages;
        message_box::set_hook([&messages](const QString& text) { messages << text; });
        TForm1 form;
        form.TimerMy->stop();
        for (int i = 0; i < 3 && device_type != 'H'; ++i) {
            form.TimerMyTimer();
        }
        if (device_type != 'H') {
            status = fail("the simulated device was not identified");
        } else {
            form.mn_fw_loadClick();
            form.fw_lst_av_vers->setCurrentRow(0);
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
            form.fw_but_updClick();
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
    }
    // The window keeps its port to the end; the command needs it now.
    com_close();

    // The same upload by the kiwel command, from its start to its end.
    if (status == 0) {
        std::vector<std::string> cli_args = {cli, "--port", pty, "flash", "fw.upd"};
        std::vector<char*> argv_cli;
        for (std::string& a : cli_args) {
            argv_cli.push_back(a.data());
        }
        argv_cli.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t cli_pid = 0;
        int cli_status = -1;
        if (posix_spawn(&cli_pid, cli.c_str(), &quiet, nullptr, argv_cli.data(), environ) == 0) {
            ::waitpid(cli_pid, &cli_status, 0);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        posix_spawn_file_actions_destroy(&quiet);
        if (!WIFEXITED(cli_status) || WEXITSTATUS(cli_status) != 0) {
            status = fail("kiwel flash did not complete");
        } else {
            std::printf("kiwel flash of %d blocks, start to end: %.3f s, ratio %.3f (goal: at most 1.05)\n", kBlocks,
                        seconds, seconds / kLineSeconds);
        }
    }

    // The same by kiwel.exe under Wine, when the Windows build is there (scripts/build-windows.sh). Wine's
    // own start and its serial layer are part of the figure.
    const std::filesystem::path windows_cli = argc > 3 ? argv[3] : KIWEL_WINDOWS_CLI_PATH;
    const std::filesystem::path wine = "/usr/lib/wine/wine64";
    std::error_code ec;
    if (status == 0 && std::filesystem::exists(windows_cli, ec) && std::filesystem::exists(wine, ec)) {
        const std::filesystem::path prefix = windows_cli.parent_path().parent_path() / "wine-prefix";
        const std::filesystem::path com = prefix / "dosdevices" / "com20";
        std::filesystem::remove(com, ec);
        std::filesystem::create_symlink(std::filesystem::canonical(pty, ec), com, ec);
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

    ::kill(sim_pid, SIGTERM);
    ::waitpid(sim_pid, nullptr, 0);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return status;
}
