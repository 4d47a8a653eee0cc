// SPDX-License-Identifier: GPL-3.0-or-later
#include "session.h"

#include "device_types.h"

namespace session {

// Joins one link to what is known of the device on it. A tick either closes a dead port and
// forgets the device, or lets the monitor look at the cable with the device state at hand.
// Updates, read-backs and the check of a settings file are then judged by that same state, so a
// tick or remember() has to come before them.
bool has_settings(std::uint8_t type, int major, int minor) {
    return type != 0 && type != device_types::kProgCard && (major != 0 || minor != 0);
}

bool has_settings(const DeviceState& d) {
    return has_settings(d.device_type, d.fw_major, d.fw_minor);
}

Tick Session::tick(const std::function<bool(Link&)>& reopen, const Stop& stop) {
    Tick t;
    if (!m_link.com_is_open()) {
        t.kind = Tick::Kind::PortLost;
        m_link.com_close();
        forget();
        // An empty `reopen` leaves `reopened` false. Even when the port is back, this tick does
        // not look at the device: that waits for the next one.
        t.reopened = reopen && reopen(m_link);
        t.device = m_device;
        return t;
    }
    const monitor::Look l = monitor::look(m_link, m_device, stop);
    t.kind = l.answers ? Tick::Kind::Answers : Tick::Kind::NoAnswer;
    t.cable_silent = l.cable_silent;
    t.identity = l.identity;
    t.settings = l.settings;
    t.device = m_device;
    return t;
}

upload::Versions Session::versions(int major, int minor) const {
    return monitor::versions(m_device, major, minor);
}

monitor::Sent Session::update(const std::vector<FirmwareBlock>& blocks, int major, int minor,
                              const std::function<void(std::size_t)>& progress, const Between& between,
                              const Stop& stop) {
    return monitor::send_image(m_link, blocks, versions(major, minor), progress, between, stop);
}

monitor::ReadBack Session::read_back(bool ask, std::optional<upload::Version> version, const Between& between,
                                     const Stop& stop) {
    return monitor::read_back(m_link, m_device, ask, version, between, stop);
}

device_settings::Settings Session::read_settings(const Stop& stop) {
    return device_settings::read_settings(m_link, {}, stop);
}

std::optional<std::uint8_t> Session::write_setting(const settings_table::Setting& setting, std::uint8_t value) {
    return device_settings::write_setting(m_link, setting, value);
}

Written Session::write_settings(const std::vector<settings_file::Wanted>& wanted, const Stop& stop) {
    Written r;
    for (const settings_file::Wanted& w : wanted) {
        // A stop takes effect between two writes, not within one, and skips the final read:
        // `results` then holds just the settings reached, and `settings` stays at its default.
        if (stop && stop()) {
            return r;
        }
        // A write that gives nothing back is recorded too, with `held` empty, and the settings
        // after it are still tried.
        r.results.push_back({w.setting, w.value, write_setting(*w.setting, w.value)});
    }
    r.settings = read_settings(stop);
    return r;
}

settings_file::Checked Session::check_settings_file(const std::string& text) const {
    // With no device known the type is 0, and check() then compares no models.
    return settings_file::check(text, m_device.device_type);
}

}  // namespace session
