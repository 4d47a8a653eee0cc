// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_station.h"

#include <atomic>
#include <iostream>
#include <thread>

#include "device_settings.h"
#include "device_types.h"
#include "exit_status.h"
#include "identify.h"
#include "port_reason.h"
#include "printable.h"
#include "stop_signal.h"

namespace bench {

namespace {
// Serves controllers one after another on a cable: a station polls its port once a tick, notices
// when a controller is put on, swapped or taken off, updates its firmware and writes its settings
// as the plan asks, and hands the outcome to the board. The board prints results on standard
// output and notes on standard error, and keeps the counts by port and the first failure, all
// under one mutex so that stations can share it from several threads. A station is opened once and
// then run; its loop ends when a stop is asked for by signal or by the flag here.
std::atomic<bool> g_stop_all{false};
}  // namespace

// Polled between ticks and during waits, so a controller already being served is finished first.
// The flag alone does not cut an update short: the cut test in serve() counts signal requests
// only.
bool stopping() {
    return stop_signal::requests() > 0 || g_stop_all;
}

// Nothing clears the flag again, so after this call a station's run() in the same process returns
// without looking for another controller.
void stop_all() {
    g_stop_all = true;
}

void Board::note(const std::string& line) {
    if (m_quiet) {
        return;
    }
    const std::lock_guard<std::mutex> hold(m_mutex);
    std::cerr << line << std::endl;
}

// The name must be the one the station reports in Served::port, which open() may have changed from
// the one asked for. served() finds the tally by comparing the two strings, and a result for a
// port not added here is printed but counted in no tally.
void Board::add_cable(const std::string& port) {
    const std::lock_guard<std::mutex> hold(m_mutex);
    m_tallies.push_back({port, 0, 0});
}

// Hands out a copy, so the caller can go through it without the lock while stations go on
// counting.
std::vector<Tally> Board::tallies() const {
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_tallies;
}

int Board::first_failure() const {
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_first_failure;
}

// The line is put together before the lock is taken, so formatting does not hold up other
// stations; the lock then covers both the counting and the printing. A good result must carry
// device and, if flashed, after, because the text form reads them unchecked.
void Board::served(const Served& s) {
    const bool good = s.status == exit_status::kOk;
    std::string line;
    if (m_json) {
        json::Document doc = document();
        const auto& d = s.device;
        doc.update(json::Document{{"event", "controller"},
                                  {"port", s.port},
                                  {"number", s.number},
                                  {"model", d ? json::Document(d->model()) : json::Document()},
                                  {"type_code", d ? json::Document(int{d->type}) : json::Document()},
                                  {"hardware", d ? json::Document(int{d->hw}) : json::Document()},
                                  {"version_before", d ? json::Document(d->version()) : json::Document()},
                                  {"version_after", s.after ? json::Document(*s.after) : json::Document()},
                                  {"flashed", s.flashed},
                                  {"not_newer", s.kept},
                                  {"settings_taken", s.settings_taken},
                                  {"settings_total", s.settings_total},
                                  {"result", good ? "good" : "failed"},
                                  {"kind", exit_status::kind_name(s.status)},
                                  {"exit_status", s.status},
                                  {"seconds", flashing::rounded_seconds(s.seconds)},
                                  {"message", printable(s.message)}});
        line = json::text(doc);
    } else if (good) {
        // Three outcomes: flashed shows the version before and after, kept means that the package
        // was not newer, and the last is a plan without a package.
        std::string done = s.flashed ? texts::say(texts::bench_firmware_changed, {s.device->version(), *s.after})
                           : s.kept  ? texts::say(texts::bench_firmware_kept, {s.device->version()})
                                     : texts::say(texts::bench_firmware, {s.device->version()});
        if (s.settings_total > 0) {
            done += ", " + texts::say(texts::bench_settings, {num(s.settings_taken), num(s.settings_total)});
        }
        line = texts::say(texts::bench_line_good, {printable(s.port), num(s.number), s.device->model(),
                                                   num(s.device->hw), done, flashing::seconds_text(s.seconds)});
    } else {
        const std::string device =
            s.device ? texts::say(texts::bench_device, {s.device->model(), num(s.device->hw), s.device->version()})
                     : std::string(texts::text(texts::bench_device_unknown));
        line = texts::say(texts::bench_line_failed, {printable(s.port), num(s.number), device, num(s.status),
                                                     flashing::seconds_text(s.seconds), printable(s.message)});
    }
    const std::lock_guard<std::mutex> hold(m_mutex);
    for (Tally& t : m_tallies) {
        if (t.port == s.port) {
            ++(good ? t.good : t.failed);
        }
    }
    // 0 stands for no failure yet, so a later one does not replace the first: statuses 5 and then
    // 7 leave 5.
    if (!good && m_first_failure == 0) {
        m_first_failure = s.status;
    }
    // Whole lines, at once: a rig reading the output sees each controller as it is done.
    std::cout << line << std::endl;
}

void Board::summary() {
    // Must come before the lock below: tallies() takes the same mutex, which is not recursive, so
    // calling it with the lock held would deadlock. Counts and exit status are thus read under two
    // separate locks, and they are sure to agree only once no station is serving.
    const std::vector<Tally> all = tallies();
    Tally total;
    for (const Tally& t : all) {
        total.good += t.good;
        total.failed += t.failed;
    }
    const std::lock_guard<std::mutex> hold(m_mutex);
    if (m_json) {
        json::Document doc = document();
        json::Document cables = json::Document::array();
        for (const Tally& t : all) {
            cables.push_back({{"port", t.port}, {"good", t.good}, {"failed", t.failed}});
        }
        doc.update(json::Document{{"event", "summary"},
                                  {"good", total.good},
                                  {"failed", total.failed},
                                  {"ports", cables},
                                  {"exit_status", m_first_failure}});
        std::cout << json::text(doc) << std::endl;
        return;
    }
    // With a single cable its line would only repeat the total. The JSON form lists the ports
    // whatever their number.
    if (all.size() > 1) {
        for (const Tally& t : all) {
            std::cout << texts::say(texts::bench_summary_port, {printable(t.port), num(t.good), num(t.failed)}) << '\n';
        }
    }
    std::cout << texts::say(texts::bench_summary, {num(total.good), num(total.failed)}) << std::endl;
}

// m_cable is built from *m_os, so the class must declare m_os before m_cable: members are
// initialised in the order of declaration, not in the order of this list.
Station::Station(std::string port, const Plan& plan, Board& board, LinkObserver* run_log)
    : m_port(std::move(port)),
      m_plan(plan),
      m_board(board),
      m_os(port_os::own_platform()),
      m_run_log(run_log),
      m_cable(*m_os) {}

void Station::open(const Options& o) {
    // The observer is attached before the cable is opened, so that it is in place for what the
    // opening does on the link. Without a given port the log is labelled "cable", as the real name
    // is not known yet.
    if (m_run_log != nullptr) {
        m_log = m_run_log->for_link(m_port.empty() ? std::string("cable") : m_port);
        m_cable.link().set_observer(m_log.get());
    }
    // A copy, so the caller's options stay as they are and each station can put in its own port.
    // An empty name becomes no port at all, and the name open_cable() returns is kept for
    // port_usable() to reopen.
    Options one = o;
    one.port = m_port.empty() ? std::nullopt : std::optional<std::string>(m_port);
    m_port = open_cable(one, m_cable.link());
    if (m_plan.package) {
        need_lock_for_update(m_cable.link(), o.quiet);
    }
}

// Waits until one tick after `from`, the start of the tick, so the time spent working counts
// towards it and a tick that ran over is followed by the next at once. Sleeping at most 20 ms at a
// time lets a stop be noticed quickly: 50 ms left is slept as about 20, 20 and 10.
void Station::wait_tick(std::chrono::steady_clock::time_point from) {
    constexpr std::chrono::milliseconds kSlice{20};
    while (!stopping()) {
        const auto left = from + kTick - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kSlice));
    }
}

// Notes are given only when the state changes: m_lost keeps a port that stays away from being
// reported on every tick, and a port that reopens at the first try is not mentioned at all.
bool Station::port_usable() {
    if (m_cable.link().com_is_open()) {
        return true;
    }
    // The cable was pulled, or its port failed: it is opened again on every tick until it works.
    m_cable.link().com_close();
    if (m_cable.link().com_open(m_port, kCableBaud) != port_os::kNoHandle) {
        if (m_lost) {
            m_board.note(texts::say(texts::bench_port_back, {printable(m_port)}));
        }
        m_lost = false;
        return true;
    }
    if (!m_lost) {
        m_board.note(texts::say(texts::bench_port_lost,
                                {printable(m_port), port_reason::reason(m_cable.link().last_failure())}));
    }
    m_lost = true;
    return false;
}

void Station::run() {
    m_board.note(texts::say(texts::bench_ready, {printable(m_port)}));
    bool attached = false;  // a controller was served and has not been taken off yet
    int misses = 0;         // checks in a row it did not answer
    while (!stopping()) {
        const auto started = std::chrono::steady_clock::now();
        if (port_usable()) {
            tick(attached, misses);
        }
        wait_tick(started);
    }
}

namespace {

// Type, hardware and version are all that is compared, so two controllers alike in these count as
// the same one.
bool same_controller(const identify::Identity& a, const identify::Identity& b) {
    return a.type == b.type && a.hw == b.hw && a.major == b.major && a.minor == b.minor;
}

}  // namespace

// One check of the cable. Silence counts towards removal; an answer is compared with m_left, the
// state in which the last controller was left, and only one that differs is served. `attached` and
// `misses` belong to run() and carry over from tick to tick.
void Station::tick(bool& attached, int& misses) {
    const bool here = identify::present(m_cable.link(), identify::Presence::Looking);
    if (!here) {
        // Misses are counted only while a controller is attached. Fewer than kMissesForRemoval
        // leave it attached, but the next answer then counts as coming after a gap and its
        // identity is read in full.
        if (attached && ++misses >= kMissesForRemoval) {
            attached = false;
            m_board.note(texts::say(texts::bench_waiting_next, {printable(m_port)}));
        }
        return;
    }
    const bool gap = !attached || misses > 0;
    misses = 0;
    if (!gap && m_left) {
        // Answering on every check: still the one served, unless its type or version changed (another was
        // put on within a tick).
        const identify::Read<identify::Glance> g = identify::glance(m_cable.link());
        if (!g.value) {
            return;
        }
        const identify::Identity& was = m_left->identity;
        if (g.value->type == was.type && g.value->major == was.major && g.value->minor == was.minor) {
            return;
        }
    }
    // A controller answers after a gap, or another one answers in place of the one served: which is it?
    const identify::Read<identify::Identity> read = identify::read_identity(m_cable.link());
    if (!read.value) {
        // Not now: the next check asks again.
        return;
    }
    // m_left holds the version after an update: one found at 1.5 and flashed to 1.6 is recognised
    // when it answers as 1.6, while another of its type at 1.5 is served as new.
    if (m_left && same_controller(*read.value, m_left->identity)) {
        if (!attached) {
            // As it was left: the same one back (a controller quiet for a moment, as one starting new
            // firmware may be), or one just like it, which needs nothing the bench would do.
            m_board.note(texts::say(texts::bench_same_again,
                                    {printable(m_port), num(m_left->number), device_types::name(read.value->type),
                                     num(read.value->major) + "." + num(read.value->minor)}));
        }
        attached = true;
        return;
    }
    // Still attached, yet different: it was swapped before enough checks were missed, so no
    // removal was announced.
    if (attached && m_left) {
        m_board.note(texts::say(texts::bench_replaced, {printable(m_port), num(m_left->number)}));
    }
    // serve() returns normally after a CommandError too, so a failed controller also counts as
    // attached and is not tried again as long as it reads the same as m_left.
    serve(*read.value);
    attached = true;
    if (!stopping()) {
        m_board.note(texts::say(texts::bench_take_off, {printable(m_port)}));
    }
}

// Takes one controller through checks, firmware and settings, in that order. A CommandError at any
// step skips the rest and becomes the status and message of the result; m_left is set and the
// board told either way.
void Station::serve(const identify::Identity& found) {
    Served s;
    s.port = m_port;
    s.number = ++m_number;
    s.settings_total = m_plan.settings.size();
    const auto start = std::chrono::steady_clock::now();
    Identity id;
    id.port = m_port;
    id.type = found.type;
    id.major = found.major;
    id.minor = found.minor;
    id.hw = found.hw;
    s.device = id;
    s.after = id.version();
    // What is known of it as it is left: what it reported, until an update says otherwise.
    Left left{s.number, found};
    try {
        m_board.note(texts::say(texts::bench_found, {printable(m_port), id.model(), id.version(), num(id.hw)}));
        // Everything is checked before anything is written: a controller is served whole or not at all.
        if (!m_plan.settings.empty()) {
            need_settings(id);
        }
        if (m_plan.from) {
            need_same_model(*m_plan.from, id.type, m_plan.other_model);
        }
        if (m_plan.package) {
            const package::Checked checked = flashing::prepared(*m_plan.package, id, prepare::WholeImage::Required);
            const upload::Change change =
                upload::change({upload::version_of(checked.major, checked.minor), upload::Version{id.major, id.minor}});
            // With any_version unset, a device at 1.6 and a package of 1.6 or 1.5 end here: the
            // firmware is kept and the settings are still written.
            if (!m_plan.any_version && (change == upload::Change::Same || change == upload::Change::Older)) {
                s.kept = true;
            } else {
                flashing::Report report;
                // Once sending begins the old version no longer holds. If the update fails without
                // a version in the report, the result goes out with none.
                s.after.reset();
                // A first request to stop lets the update end; a second cuts it after the block in flight.
                const auto cut = [] { return stop_signal::requests() >= 2; };
                try {
                    flashing::send(m_cable.link(), checked, m_plan.package->shown, upload::Version{id.major, id.minor},
                                   report, {}, cut);
                } catch (const CommandError&) {
                    if (report.version) {
                        s.after = flashing::version_text(*report.version);
                        left.identity.major = report.version->major;
                        left.identity.minor = report.version->minor;
                    } else {
                        // Not known: it is told apart by nothing but its version 0.0, as one with a broken
                        // image reports.
                        left.identity.major = 0;
                        left.identity.minor = 0;
                    }
                    // Passed on to the outer handler, which records the failure; write_settings()
                    // is skipped.
                    throw;
                }
                s.flashed = true;
                // Relies on send() having filled in report.version whenever it returns without
                // throwing.
                s.after = flashing::version_text(*report.version);
                left.identity.major = report.version->major;
                left.identity.minor = report.version->minor;
            }
        }
        write_settings(s);
    } catch (const CommandError& e) {
        s.status = e.status();
        s.message = e.what();
    }
    m_left = left;
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_board.served(s);
}

// A refused setting does not stop the others: all refusals are gathered and reported as one
// failure at the end. With three settings and one refused, settings_taken is 2 of 3 and the
// controller counts as failed.
void Station::write_settings(Served& s) {
    std::string refused;
    for (const Assignment& a : m_plan.settings) {
        const std::optional<std::uint8_t> held =
            device_settings::write_setting(m_cable.link(), *a.setting, static_cast<std::uint8_t>(a.value));
        // No value came back, so the work ends here; stopped_reading() must not return, since the
        // next step reads *held.
        if (!held) {
            stopped_reading(m_cable.link(), a.setting->address);
        }
        // The value the device holds after the write decides, not the fact that it replied.
        if (*held == a.value) {
            ++s.settings_taken;
        } else {
            refused += (refused.empty() ? "" : "; ") +
                       texts::say(texts::set_refused_one, {a.setting->name, num(a.value), num(int{*held})});
        }
    }
    if (!refused.empty()) {
        fail(exit_status::kSettingRefused, texts::say(texts::set_refused, {refused}));
    }
}

}  // namespace bench
