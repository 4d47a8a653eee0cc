// SPDX-License-Identifier: GPL-3.0-or-later
// How long the window goes without handling its events, state by state: the real window, on its
// offscreen platform, against kiwel-sim on a pseudo-terminal paced at 19200 baud. A timer that should
// fire every 5 ms stands for the desktop's "is it alive" questions; a state's figure is the longest
// time beyond those 5 ms that the timer had to wait, and its 95th percentile. The goal is 50 ms in every
// state.
//
// Then the time of a firmware update through a USB adapter that holds received bytes 16 ms (the
// simulator's adapter model), with and without its driver's low-latency mode: on a pseudo-terminal the
// program's request cannot reach the simulator, so the run "with" sets the mode as the driver would.
//
//   responsiveness_bench [path to kiwel-sim]
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "fw_page.h"
#include "message_box.h"
#include "package_writer.h"
#include "sim_program.h"
#include "unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kProbeMs = 5;
constexpr int kBlocks = 97;
// A block exchange puts 77 bytes out and 3 back on the line, 10 bits a byte.
constexpr double kLineSeconds = kBlocks * 80 * 10 / 19200.0;

// Runs the event loop until `done` says so; false when `seconds` passed first.
bool wait_for(const std::function<bool()>& done, double seconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > static_cast<qint64>(seconds * 1000)) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The desktop's questions: a timer due every kProbeMs, and how late each answer came.
class Probe {
public:
    Probe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { lap(); });
    }
    void start() {
        m_waits.clear();
        m_start = m_last = Clock::now();
        m_timer.start();
    }
    void stop() {
        if (!m_timer.isActive()) {
            return;
        }
        lap();
        m_timer.stop();
        m_seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    }
    // Runs while the timer is due, also inside the window's own event handling.
    std::function<void()> on_lap;

    double longest() const { return m_waits.empty() ? 0 : *std::max_element(m_waits.begin(), m_waits.end()); }
    double p95() const {
        if (m_waits.empty()) {
            return 0;
        }
        std::vector<double> sorted = m_waits;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() * 95 / 100];
    }
    double seconds() const { return m_seconds; }

private:
    void lap() {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - m_last).count();
        m_waits.push_back(std::max(0.0, gap - kProbeMs));
        m_last = now;
        if (on_lap) {
            on_lap();
        }
    }

    QTimer m_timer;
    Clock::time_point m_start;
    Clock::time_point m_last;
    std::vector<double> m_waits;
    double m_seconds = 0;
};

void print_row(const char* state, const Probe& probe, const char* note = "") {
    std::printf("| %s | %.1f ms | %.1f ms | %.1f s |%s\n", state, probe.longest(), probe.p95(), probe.seconds(), note);
    std::fflush(stdout);
}

// kiwel-sim with a Kiwel 20 at 1.5 (unless told otherwise), and the window on its terminal, started as
// the program starts, KELD.ini naming that terminal.
class Setup {
public:
    Setup(const std::string& sim_path, std::vector<std::string> options, bool device = true)
        : m_sim(
              [&options, device] {
                  std::vector<std::string> args = {"--paced"};
                  if (device) {
                      args.insert(args.end(), {"--type", "H", "--version", "1.5", "--hw", "1"});
                  } else {
                      args.emplace_back("--no-device");
                  }
                  args.insert(args.end(), options.begin(), options.end());
                  return args;
              }(),
              sim_path) {
        m_pty = m_sim.line();
        if (m_pty.empty()) {
            return;
        }
        std::ofstream("KELD.ini", std::ios::binary) << "[KELD]\r\nPort=" << m_pty << "\r\n";
        message_box::set_hook([this](const QString& text) { messages << text; });
        form = std::make_unique<TForm1>();
        m_ready = device ? wait_for([this] { return form->device_state().device_type == 'H'; }, 20)
                         : wait_for([this] { return form->led_yellow->isVisibleTo(form.get()); }, 20);
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
    ~Setup() {
        if (form) {
            form->close();
            form.reset();
        }
        message_box::set_hook(nullptr);
    }

    bool ready() const { return m_ready; }
    const std::string& pty() const { return m_pty; }
    std::string command(const std::string& text) { return m_sim.command(text); }

    std::unique_ptr<TForm1> form;
    QStringList messages;

private:
    SimProgram m_sim;
    std::string m_pty;
    bool m_ready = false;
};

// Lists fw.upd, presses the update button and runs the event loop until the update has ended (the
// monitor's timer runs again). `on_progress` hears the progress bar's values.
bool run_update(Setup& s, Probe& probe, const std::function<void(int)>& on_progress = {},
                const std::function<void()>& on_message = {}) {
    TForm1& form = *s.form;
    form.mn_fw_loadClick();
    wait_for([&form] { return form.firmware_page().packages_listed(); }, 60);
    form.findChild<QListWidget*>(QStringLiteral("fw_lst_av_vers"))->setCurrentRow(0);
    bool started = false;
    probe.on_lap = [&] { started |= !form.TimerMy->isActive(); };
    QMetaObject::Connection progress;
    if (on_progress) {
        progress = QObject::connect(form.ProgressBar, &QProgressBar::valueChanged, on_progress);
    }
    if (on_message) {
        message_box::set_hook([&s, on_message](const QString& text) {
            s.messages << text;
            on_message();
        });
    }
    QMetaObject::invokeMethod(
        &form, [&form] { form.firmware_page().fw_but_updClick(); }, Qt::QueuedConnection);
    probe.start();
    const bool ended = wait_for([&] { return started && form.TimerMy->isActive(); }, 120);
    probe.stop();
    probe.on_lap = nullptr;
    QObject::disconnect(progress);
    return ended;
}

int fail(const char* what) {
    std::fprintf(stderr, "responsiveness_bench: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string sim = argc > 1 ? argv[1] : KIWEL_SIM_PATH;
    // Its own folders: for the search's ports (below) and for the port locks.
    const std::filesystem::path dir = start_bench();
    if (dir.empty()) {
        return fail("no temporary folder");
    }
    std::filesystem::create_directory(dir / "dev");
    std::filesystem::create_directory(dir / "locks");
    ::setenv("KIWEL_DEVICE_DIR", (dir / "dev").c_str(), 1);
    ::setenv("KIWEL_LOCK_DIR", (dir / "locks").c_str(), 1);
    ::setenv("KIWEL_LANG", "ru", 1);
    std::filesystem::current_path(dir);
    std::ofstream("fw.upd", std::ios::binary) << package_writer::sample_package({'H', 1, 6, 1, "bench", true}, kBlocks);

    QApplication app(argc, argv);
    int status = 0;
    std::printf("| state | longest wait | p95 | duration |\n|---|---|---|---|\n");

    // Idle, with the device identified and with a cable but no device: the monitor's ticks only.
    for (const bool device : {true, false}) {
        Setup s(sim, {}, device);
        if (!s.ready()) {
            return fail("the simulator's cable was not taken up");
        }
        Probe probe;
        probe.start();
        wait_for([] { return false; }, 5);
        probe.stop();
        print_row(device ? "idle, device identified" : "idle, cable but no device", probe);
    }

    struct Update {
        const char* state;
        std::vector<std::string> options;
        bool good;
        std::function<void(Setup&, int)> on_progress;
    };
    const Update updates[] = {
        {"a good 97-block update", {}, true, nullptr},
        {"update refused (block 1 refused ten times), with its read-back", {"--refuse-blocks", "10"}, false, nullptr},
        {"update, cable pulled at block 40",
         {},
         false,
         [](Setup& s, int v) {
             if (v == 40) {
                 s.command("unplug");
             }
         }},
        {"update with a reply 400 ms late on every third block",
         {},
         true,
         [](Setup& s, int v) {
             if (v % 3 == 2) {
                 s.command("fault 1 delay 400");
             }
         }},
    };
    for (const Update& u : updates) {
        Setup s(sim, u.options);
        if (!s.ready()) {
            return fail("the device was not identified");
        }
        Probe probe;
        std::function<void(int)> progress;
        if (u.on_progress) {
            progress = [&s, &u](int v) { u.on_progress(s, v); };
        }
        if (!run_update(s, probe, progress) || s.messages.isEmpty() == !u.good) {
            status = fail(u.state);
            continue;
        }
        print_row(u.state, probe);
    }

    // A device that falls silent at block 40: the blocks until the failure's message, and the settings
    // read back after it, each a row of its own.
    {
        Setup s(sim, {"--silent-after-blocks", "39"});
        if (!s.ready()) {
            return fail("the device was not identified");
        }
        Probe probe;
        Probe read_back;
        const bool ended = run_update(s, probe, {}, [&] {
            probe.stop();
            read_back.start();
        });
        read_back.stop();
        if (!ended || s.messages.size() != 1) {
            status = fail("the silent device's update");
        } else {
            print_row("update, device silent from block 40", probe);
            print_row("the settings read back after that failure", read_back);
        }
    }

    // The cable search over every port of the device folder (96), each one opening but not echoing.
    {
        Setup s(sim, {}, false);
        if (!s.ready() || s.command("echo off") != "ok") {
            return fail("the simulator's cable was not taken up");
        }
        // Every port leads to the one terminal: the search closes each before it opens the next.
        for (const char* family : {"ttyS", "ttyUSB", "ttyACM"}) {
            for (int i = 0; i < 32; ++i) {
                std::filesystem::create_symlink(s.pty(), dir / "dev" / (std::string(family) + std::to_string(i)));
            }
        }
        TForm1& form = *s.form;
        form.status_lbl->setToolTip(QStringLiteral("-"));
        QMetaObject::invokeMethod(
            &form, [&form] { form.mn_usb_searchClick(); }, Qt::QueuedConnection);
        Probe probe;
        probe.start();
        const bool ended = wait_for([&form] { return form.status_lbl->toolTip() != QStringLiteral("-"); }, 120);
        probe.stop();
        if (!ended) {
            status = fail("the cable search");
        } else {
            print_row("cable search over 96 ports that open but do not echo", probe);
        }
        std::filesystem::remove_all(dir / "dev");
        std::filesystem::create_directory(dir / "dev");
    }

    // The firmware page opened on a folder of 100,000 packages that fit the device.
    {
        constexpr int kPackages = 100'000;
        const std::filesystem::path many = dir / "many";
        std::filesystem::create_directory(many);
        std::filesystem::current_path(many);
        // Headers only: the list reads no further.
        for (int i = 0; i < kPackages; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "fw-%06d.upd", i);
            std::ofstream(name, std::ios::binary) << "Tervan Kiwel firmware package\r\nDevice=72\r\nVersion=1." << i
                                                  << "\r\nHardware=1\r\nComment=\r\n[Hex]\r\n";
        }
        {
            Setup s(sim, {});
            if (!s.ready()) {
                return fail("the device was not identified");
            }
            TForm1& form = *s.form;
            const auto* list = form.findChild<QListWidget*>(QStringLiteral("fw_lst_av_vers"));
            QMetaObject::invokeMethod(
                &form, [&form] { form.mn_fw_loadClick(); }, Qt::QueuedConnection);
            Probe probe;
            probe.start();
            const bool ended = wait_for(
                [&form, list] {
                    return form.firmware_page().packages_listed() && list->count() == kPackages &&
                           list->currentRow() == 0;
                },
                300);
            probe.stop();
            if (!ended) {
                status = fail("the list of 100,000 packages");
            } else {
                print_row("firmware page listing 100,000 packages", probe);
            }
        }
        std::filesystem::current_path(dir);
        std::filesystem::remove_all(many);
    }

    // An update through a USB adapter whose latency timer is 16 ms, without and with low latency.
    std::printf(
        "\n| update through a USB adapter (16 ms latency timer) | time | ratio to line time |\n"
        "|---|---|---|\n");
    for (const bool low_latency : {false, true}) {
        Setup s(sim, {"--latency-timer", "16"});
        if (!s.ready() || (low_latency && s.command("low-latency on") != "ok")) {
            return fail("the device was not identified");
        }
        Probe probe;
        const auto start = Clock::now();
        if (!run_update(s, probe) || !s.messages.isEmpty()) {
            status = fail("the update through the adapter");
            continue;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("| %s | %.2f s | %.2f |\n", low_latency ? "low latency on (timer 1 ms)" : "as the adapter comes",
                    seconds, seconds / kLineSeconds);
    }

    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return status;
}
