// SPDX-License-Identifier: GPL-3.0-or-later
// The bench: controllers flashed and set up one after another, on one cable or on several at once. A
// station serves one cable on a thread of its own, with its own Link and port layer; what the stations
// share is the board, where they print and count under one lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "flashing.h"
#include "identify.h"
#include "json.h"
#include "link.h"
#include "link_observer.h"
#include "port_os.h"
#include "session.h"
#include "settings_from.h"

namespace bench {

// The checks of the presence of a device come every this long, as the window's monitor's.
inline constexpr std::chrono::milliseconds kTick{500};
// A controller counts as taken off after this many checks in a row that it did not answer, as a device
// counts as gone everywhere: one lost reply on a noisy line does not end it.
inline constexpr int kMissesForRemoval = session::kChecksBeforeGone;
// A process holds at most this many ports at once.
inline constexpr std::size_t kMaxCables = 8;

// What the bench does to every controller.
struct Plan {
    std::optional<files::Place> package;  // the package to flash, its folder open
    std::vector<Assignment> settings;     // the settings to write, each read back
    std::optional<SettingsFrom> from;     // the file they came from, where one names the model it was saved from
    bool other_model = false;             // such a file goes to another model too
    // A package not newer than a controller's firmware goes too; without it such a controller keeps its
    // firmware and gets the settings alone.
    bool any_version = false;
};

// How one controller went.
struct Served {
    std::string port;
    std::size_t number = 0;            // the how-manieth on its cable
    std::optional<Identity> device;    // what it was, once identified
    std::optional<std::string> after;  // its firmware version at the end, where known
    bool flashed = false;
    bool kept = false;  // the package is not newer than its firmware: it was not flashed
    std::size_t settings_taken = 0;
    std::size_t settings_total = 0;
    int status = 0;  // 0, or the exit status kiwel would have ended with for it
    std::string message;
    double seconds = 0;
};

// The count of one cable.
struct Tally {
    std::string port;
    std::size_t good = 0;
    std::size_t failed = 0;
};

// What the stations share: standard output and standard error, a line at a time, and the counts.
class Board {
public:
    Board(bool json, bool quiet) : m_json(json), m_quiet(quiet) {}
    // A note on standard error, unless quiet.
    void note(const std::string& line);
    // A controller served: its line (or JSON document) on standard output, and its count.
    void served(const Served& s);
    // The counts, by cable, in the order the cables were given.
    void add_cable(const std::string& port);
    std::vector<Tally> tallies() const;
    // The exit status of the first controller that failed; 0 when none did.
    int first_failure() const;
    // The summary on standard output.
    void summary();

private:
    bool m_json;
    bool m_quiet;
    mutable std::mutex m_mutex;
    std::vector<Tally> m_tallies;
    int m_first_failure = 0;
};

class Station {
public:
    // A station for the cable on `port` ("" for the one in KELD.ini, or a search), not yet open.
    // `run_log`: the run's session log, or nothing; the station's link writes to it, its lines named by the port.
    Station(std::string port, const Plan& plan, Board& board, LinkObserver* run_log);
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Opens the cable's port; throws CommandError when it cannot be used.
    void open(const Options& o);
    const std::string& port() const { return m_port; }
    // Serves controller after controller until a stop is requested, then returns.
    void run();

private:
    // The controller served last, as it was left: a controller that answers after a gap, or in place of
    // it, is told apart from it by these.
    struct Left {
        std::size_t number = 0;
        identify::Identity identity;  // the version the one it was left with
    };

    bool port_usable();
    // One check of the cable, once a tick.
    void tick(bool& attached, int& misses);
    void serve(const identify::Identity& found);
    void write_settings(Served& s);
    // Waits until `from` + kTick, or less when a stop is requested.
    static void wait_tick(std::chrono::steady_clock::time_point from);

    std::string m_port;
    const Plan& m_plan;
    Board& m_board;
    std::unique_ptr<port_os::PortOs> m_os;
    LinkObserver* m_run_log;
    // Before the link: the link tells it of its port's closing when it goes.
    std::unique_ptr<LinkObserver> m_log;
    session::Session m_cable;  // the cable and the device on it
    bool m_lost = false;
    std::size_t m_number = 0;
    std::optional<Left> m_left;
};

// Whether a request to stop came: the bench then ends once the controllers in hand are done.
bool stopping();
// Stops every station as a request would: for an error of kiwel's own on one of them.
void stop_all();

}  // namespace bench
