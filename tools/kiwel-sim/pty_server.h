// SPDX-License-Identifier: GPL-3.0-or-later
// Serves the simulated cable and device on a pseudo-terminal, in real time.
//
// The program under test opens the terminal's slave side as it would open a serial port, with its real
// termios code; the server sits on the master side, feeds what the program writes into the cable with
// steady-clock timestamps and writes the cable's bytes back when they are due. It keeps a slave
// descriptor of its own open, so that the master never sees the line close when the program closes its
// side, and it never locks the slave: the program takes that lock.
//
// Unplugging hangs the terminal up (TIOCVHANGUP), which the program sees as a vanished port: reads and
// writes fail with EIO and tcgetattr fails. Plugging back reopens the same slave path, which Linux
// allows once the program has closed its hung-up descriptor (the program's lock on the old descriptor
// keeps it out until then, as with a real cable). Hanging up needs CAP_SYS_ADMIN; without it the server
// closes the master instead, which hangs the slave up just the same but ends the terminal, and plugging
// back then creates a fresh one under a new path.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cable.h"

namespace kiwel_sim {

class PtyServer {
public:
    struct Options {
        bool paced = false;                 // 19200-baud pacing on both wires
        std::ostream* frame_log = nullptr;  // every frame the device receives, one line each
    };

    // Creates the pseudo-terminal; throws std::system_error when that fails.
    PtyServer();
    explicit PtyServer(Options options);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // The file the program opens. Changes only when plugging back had to create a fresh terminal.
    std::string slave_path() const;

    // Runs `fn` with the cable (and through it the device) while the server cannot touch them. The
    // server follows what `fn` did to the plug at its next step.
    template <class Fn>
    decltype(auto) with_cable(Fn&& fn) {
        std::lock_guard lock(m_mutex);
        return std::forward<Fn>(fn)(m_cable);
    }

    // Puts `bytes` on the line towards the program now, as noise: what was to come holds back behind them.
    void noise(const std::vector<std::uint8_t>& bytes);

    // Serves in a thread of its own until stop().
    void start_thread();
    // Serves on the calling thread until request_stop().
    void run();
    // Ends run() or the thread; safe to call from a signal handler.
    void request_stop();
    // request_stop() and waits for the thread to end.
    void stop();

    // Unplugs the cable and hangs the terminal up, at once.
    void hang_up();
    // Plugs the cable back. True when the same terminal serves again, false when a fresh one had to be
    // made: its path (see slave_path()) may differ.
    bool plug_back();

private:
    void open_terminal();
    void close_terminal();
    // One round: wait for host bytes or the next due byte, pass bytes both ways, follow the plug.
    void step();
    void follow_plug();
    void hang_up_locked();
    bool plug_back_locked();
    void write_due(TimeUs now);
    // Ends the serving loop's wait at once; safe from a signal handler.
    void wake();
    // One line of the frame log; `device` false for a frame no device heard.
    void log_frame(const Frame& frame, bool device = true);
    TimeUs now_us() const;

    Options m_options;
    mutable std::mutex m_mutex;
    Cable m_cable;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slave_path;
    bool m_hung_up = false;
    bool m_terminal_gone = false;  // hung up by closing the master: plugging back needs a new terminal
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // The serving loop counts its rounds, so that a hang-up from another thread can wait until the loop
    // has let go of the master it was polling: only then is the master really closed.
    bool m_running = false;
    std::thread::id m_runner;
    std::uint64_t m_rounds = 0;
    std::condition_variable m_round_done;
    std::int64_t m_epoch_us = 0;
};

}  // namespace kiwel_sim
