// SPDX-License-Identifier: GPL-3.0-or-later
// One cable and the device on it, as every front end keeps them: the window's line thread, each cable of
// kiwel's bench, the web page and each run of kiwel hold one. The steps they all take go through it: the
// monitor's tick (presence, identification, a pulled cable and its port got back, and the device
// forgotten by one rule), the update (its blocks, the version that confirms it, the read-back after it),
// the settings read and written, and a file of settings checked for the device attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device_settings.h"
#include "identify.h"
#include "link.h"
#include "monitor.h"
#include "settings_file.h"
#include "settings_table.h"
#include "upload.h"

namespace session {

using Stop = monitor::Stop;
using Between = monitor::Between;

// Whether a device of `type` running firmware `major`.`minor` has the five settings: a speed controller
// (not the programming card) with firmware. One without firmware (0.0) runs nothing that keeps them.
bool has_settings(std::uint8_t type, int major, int minor);
bool has_settings(const DeviceState& d);

// A device that was there counts as gone after this many presence checks in a row went unanswered: one
// damaged, missing or late reply does not send a front end back to waiting.
inline constexpr int kChecksBeforeGone = kReadTries;  // as identify::present counts them

// One tick of the connection monitor.
struct Tick {
    enum class Kind {
        PortLost,  // the port no longer worked: it was closed, and the front end asked to get it back
        Answers,   // the device answered its presence check
        NoAnswer,  // it did not, kChecksBeforeGone times in a row for a device known
    };
    Kind kind = Kind::NoAnswer;
    bool reopened = false;  // PortLost: the port works again
    // NoAnswer: not even the cable's echo came back; the port opens, but no cable answers on it.
    bool cable_silent = false;
    // Answers: a device new or changed since the one known, identified, and its settings; nothing when it
    // is the one known or a read failed (a later tick tries again).
    std::optional<identify::Identity> identity;
    device_settings::Settings settings;
    DeviceState device;  // what is known afterwards
};

// Settings written one after another, each read back.
struct Written {
    struct Result {
        const settings_table::Setting* setting = nullptr;
        std::uint8_t wanted = 0;
        std::optional<std::uint8_t> held;  // what the device holds afterwards; nothing when unread
    };
    std::vector<Result> results;
    device_settings::Settings settings;  // all five, read afterwards
};

class Session {
public:
    explicit Session(port_os::PortOs& os = port_os::platform()) : m_link(os) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Link& link() { return m_link; }
    const Link& link() const { return m_link; }
    // What is known of the attached device; type 0: none.
    const DeviceState& device() const { return m_device; }
    // What a front end learned of the device another way (its own identification of it).
    void remember(const DeviceState& d) { m_device = d; }
    // The device counts as gone: the next tick that reaches one identifies it anew.
    void forget() { m_device.device_type = 0; }

    // One look at the cable. A port that no longer works is closed, the device forgotten, and `reopen`
    // (the front end's way of getting its port back: KELD.ini's name, the port given, or none) asked once.
    Tick tick(const std::function<bool(Link&)>& reopen, const Stop& stop = {});

    // The versions an update to a package of `major`.`minor` is judged by, from what the device reported.
    upload::Versions versions(int major, int minor) const;
    // An update: the blocks sent and, when every one was stored, the version the device runs checked
    // against the package's, judged by what it reported before.
    monitor::Sent update(const std::vector<FirmwareBlock>& blocks, int major, int minor,
                         const std::function<void(std::size_t)>& progress = {}, const Between& between = {},
                         const Stop& stop = {});
    // After an update: the version (the one given, or read now when `ask` says so) and the settings.
    monitor::ReadBack read_back(bool ask, std::optional<upload::Version> version, const Between& between = {},
                                const Stop& stop = {});

    device_settings::Settings read_settings(const Stop& stop = {});
    // One setting written; what the device holds at its address afterwards.
    std::optional<std::uint8_t> write_setting(const settings_table::Setting& setting, std::uint8_t value);
    Written write_settings(const std::vector<settings_file::Wanted>& wanted, const Stop& stop = {});

    // The settings file `text` checked for the device attached.
    settings_file::Checked check_settings_file(const std::string& text) const;

private:
    Link m_link;
    DeviceState m_device;
};

}  // namespace session
