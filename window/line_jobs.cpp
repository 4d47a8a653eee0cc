// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_jobs.h"

#include <QCoreApplication>

#include "comport.h"
#include "keld.h"
#include "port_status.h"
#include "settings_table.h"
#include "unit1.h"

namespace line_jobs {

Settings read_settings(const Between& between, const Stop& stop) {
    const settings_table::Setting* order[] = {&settings_table::cutoff(), &settings_table::brake(),
                                              &settings_table::timing(), &settings_table::direction(),
                                              &settings_table::voltage()};
    Settings values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (stop && stop()) {
            break;
        }
        values[i] = dev_read_value(order[i]->address);
        if (between) {
            between();
        }
    }
    return values;
}

StartUp start_up(const Stop& stop) {
    StartUp s;
    if (keld::exists(ini_path)) {
        const std::string name = keld::stored_port(*ini_file);
        if (com_open(name, kCableBaud) == port_os::kNoHandle) {
            s.port = name;
            s.tooltip = port_status::open_failure(name, *ini_file);
        } else {
            s.opened = true;
            s.port = keld::stored_port(*ini_file);
            s.tooltip = port_status::open_port();
        }
        return s;
    }
    s.searched = true;
    const std::string found = com_find_cable({}, stop);
    keld::store_port(*ini_file, found);
    s.opened = found != kNoPort;
    s.port = keld::stored_port(*ini_file);
    s.tooltip = s.opened ? port_status::open_port() : port_status::scan_failure();
    return s;
}

namespace {

// A device that was there is asked again before it counts as gone: one damaged, missing or late reply
// must not send the window back to the splash page. Without a device, one check is all a tick spends.
bool device_present(const Known& known) {
    return known.type != 0 ? identify::present(kReadTries) : dev_check();
}

}  // namespace

Tick tick(const Known& known, const Stop& stop) {
    Tick t;
    if (!com_is_open()) {
        t.kind = Tick::Kind::PortLost;
        com_close();
        // The name is read anew on every such tick: the search may have stored another one.
        const std::string name = keld::stored_port(*ini_file);
        t.reopened = com_open(name, kCableBaud) != port_os::kNoHandle;
        t.tooltip = t.reopened ? port_status::open_port() : port_status::open_failure(name, *ini_file);
        return t;
    }
    if (!device_present(known)) {
        t.kind = Tick::Kind::NoAnswer;
        return t;
    }
    t.kind = Tick::Kind::Answers;
    // Only values the device really sent are used: when a read fails even after its retries, the window
    // stays as it is and a later tick identifies the device.
    const identify::Read<identify::Glance> glance = identify::glance();
    if (!glance.value || (stop && stop())) {
        return t;
    }
    const identify::Glance& g = *glance.value;
    if (known.type != 0 && g.type == known.type && g.minor == known.minor && g.major == known.major) {
        return t;
    }
    const identify::Read<identify::Identity> identified = identify::identify(g.type);
    if (!identified.value || (stop && stop())) {
        return t;
    }
    t.identity = identified.value;
    t.settings = read_settings({}, stop);
    return t;
}

Search search(const Stop& stop) {
    // A usable port is closed so that the search can open the cable's own port, which is held
    // exclusively. A port that the system has dropped is closed as well: the search would otherwise
    // replace its handle and leave it open for good.
    com_close();
    const std::string found = com_find_cable({}, stop);
    Search s;
    if (found == kNoPort) {
        s.tooltip = port_status::scan_failure();
        return s;
    }
    keld::store_port(*ini_file, found);
    s.found = true;
    s.tooltip = port_status::open_port();
    return s;
}

std::optional<std::uint8_t> write_setting(std::uint8_t address, std::uint8_t value) {
    dev_write_param(address, value);
    // What the device holds now, whether or not it took the write.
    return dev_read_value(address);
}

Sent send_image(const std::vector<FirmwareBlock>& blocks, int major, int minor,
                const std::function<void(std::size_t)>& progress, const Between& between) {
    Sent s;
    s.result = upload::send(blocks, progress, between, {}, upload::version_of(major, minor));
    if (s.result.outcome == upload::Outcome::Completed) {
        // Every block was stored: the update is good only when the device now runs the package's version.
        s.confirmed = upload::confirm_version(major, minor);
    }
    return s;
}

ReadBack read_back(bool ask, std::optional<upload::Version> version, const Between& between, const Stop& stop) {
    ReadBack r;
    r.version = ask ? upload::read_version() : version;
    if (r.version) {
        r.settings = read_settings(between, stop);
    }
    return r;
}

}  // namespace line_jobs
