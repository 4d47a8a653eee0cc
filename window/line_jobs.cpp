// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_jobs.h"

#include "comport.h"
#include "device_types.h"
#include "ini_storage.h"
#include "keld.h"

#include <filesystem>

namespace line_jobs {
namespace {

PortTip tip(const LineSession& s, PortTip::Kind kind, const std::string& name = {}) {
    PortTip t{kind, name, port_reason::PortView::of(s.link), {}, {}};
    if (kind == PortTip::Kind::OpenFailed) {
        t.ini_path = s.ini_file->path();
        t.ini_problem = s.ini_file->unreadable();
    }
    return t;
}

}  // namespace

StartUp start_up(LineSession& s, const std::string& ini_path, const Stop& stop) {
    s.ini_path = ini_path;
    s.ini_file = std::make_unique<IniFile>(ini_path);
    StartUp r;
    if (keld::exists(s.ini_path)) {
        const std::string name = keld::stored_port(*s.ini_file);
        if (com_open(s.link, name, kCableBaud) == port_os::kNoHandle) {
            r.port = name;
            r.tip = tip(s, PortTip::Kind::OpenFailed, name);
        } else {
            r.opened = true;
            r.port = keld::stored_port(*s.ini_file);
            r.tip = tip(s, PortTip::Kind::Opened);
        }
        return r;
    }
    r.searched = true;
    const std::string found = com_find_cable(s.link, {}, stop);
    keld::store_port(*s.ini_file, found);
    r.opened = found != kNoPort;
    r.port = keld::stored_port(*s.ini_file);
    r.tip = tip(s, r.opened ? PortTip::Kind::Opened : PortTip::Kind::ScanFailed);
    return r;
}

Tick tick(LineSession& s, const Stop& stop) {
    Tick t;
    DeviceState& known = s.device;
    if (!com_is_open(s.link)) {
        t.kind = Tick::Kind::PortLost;
        com_close(s.link);
        // The name is read anew on every such tick: the search may have stored another one.
        const std::string name = keld::stored_port(*s.ini_file);
        t.reopened = com_open(s.link, name, kCableBaud) != port_os::kNoHandle;
        t.tip = t.reopened ? tip(s, PortTip::Kind::Opened) : tip(s, PortTip::Kind::OpenFailed, name);
        known.device_type = 0;
        t.device = known;
        return t;
    }
    // A device that was there is asked again before it counts as gone: one damaged, missing or late
    // reply must not send the window back to the splash page.
    if (!identify::present(s.link,
                           known.device_type != 0 ? identify::Presence::Expected : identify::Presence::Looking)) {
        t.kind = Tick::Kind::NoAnswer;
        t.cable_silent = identify::absence(s.link) == identify::Absence::NoEcho;
        t.tip = tip(s, PortTip::Kind::Opened);
        known.device_type = 0;
        t.device = known;
        return t;
    }
    t.kind = Tick::Kind::Answers;
    t.device = known;
    // Only values the device really sent are used: when a read fails even after its retries, the window
    // stays as it is and a later tick identifies the device.
    const identify::Read<identify::Glance> glance = identify::glance(s.link);
    if (!glance.value || (stop && stop())) {
        return t;
    }
    const identify::Glance& g = *glance.value;
    if (known.device_type != 0 && g.type == known.device_type && g.minor == known.fw_minor &&
        g.major == known.fw_major) {
        return t;
    }
    const identify::Read<identify::Identity> identified = identify::identify(s.link, g.type);
    if (!identified.value || (stop && stop())) {
        return t;
    }
    const identify::Identity& id = *identified.value;
    if (const std::optional<std::size_t> blocks = device_types::image_blocks(id.type)) {
        known.block_count = static_cast<std::uint8_t>(*blocks);
    }
    known.device_type = id.type;
    known.fw_major = id.major;
    known.fw_minor = id.minor;
    known.hw_code = id.hw;
    t.identity = id;
    t.device = known;
    t.settings = device_settings::read_settings(s.link, {}, stop);
    return t;
}

Search search(LineSession& s, const Stop& stop) {
    // A usable port is closed so that the search can open the cable's own port, which is held
    // exclusively. A port that the system has dropped is closed as well: the search would otherwise
    // replace its handle and leave it open for good.
    com_close(s.link);
    const std::string found = com_find_cable(s.link, {}, stop);
    Search r;
    if (found == kNoPort) {
        r.tip = tip(s, PortTip::Kind::ScanFailed);
        r.device = s.device;
        return r;
    }
    keld::store_port(*s.ini_file, found);
    r.found = true;
    r.tip = tip(s, PortTip::Kind::Opened);
    // Whatever is on the cable found is identified anew by the next tick.
    s.device.device_type = 0;
    r.device = s.device;
    return r;
}

std::optional<std::uint8_t> write_setting(LineSession& s, const settings_table::Setting& setting, std::uint8_t value) {
    return device_settings::write_setting(s.link, setting, value);
}

Loaded load_settings(LineSession& s, const std::vector<Wanted>& wanted, const Stop& stop) {
    Loaded r;
    for (const Wanted& w : wanted) {
        if (stop && stop()) {
            return r;
        }
        r.results.push_back({w.setting, w.value, device_settings::write_setting(s.link, *w.setting, w.value)});
    }
    r.settings = device_settings::read_settings(s.link, {}, stop);
    return r;
}

Folder enter_folder(LineSession& s, const std::string& folder, const Stop& stop) {
    Folder r;
    std::error_code ec;
    std::filesystem::current_path(folder, ec);
    if (ec) {
        r.error = ec.message();
        r.device = s.device;
        return r;
    }
    r.entered = true;
    // Another folder's KELD.ini may name another port: the one open now is closed, and the port of the
    // new folder's file opened (or the cable searched for). The device known stays known only on the
    // same port.
    const std::string port_before = s.ini_file ? keld::stored_port(*s.ini_file) : std::string(kNoPort);
    com_close(s.link);
    ini_storage::forget_working_folder();
    r.start = start_up(s, keld::path_here(), stop);
    if (!r.start.opened || r.start.searched || r.start.port != port_before) {
        s.device.device_type = 0;
    }
    r.device = s.device;
    return r;
}

Sent send_image(LineSession& s, const std::vector<FirmwareBlock>& blocks, int major, int minor,
                const std::function<void(std::size_t)>& progress, const Between& between) {
    Sent r;
    r.result = upload::send(s.link, blocks, progress, between, {}, upload::version_of(major, minor));
    if (r.result.outcome == upload::Outcome::Completed) {
        // Every block was stored: the update is good only when the device now runs the package's version.
        r.confirmed = upload::confirm_version(s.link, major, minor);
    }
    return r;
}

ReadBack read_back(LineSession& s, bool ask, std::optional<upload::Version> version, const Between& between,
                   const Stop& stop) {
    ReadBack r;
    r.version = ask ? upload::read_version(s.link) : version;
    if (r.version) {
        s.device.fw_major = r.version->major;
        s.device.fw_minor = r.version->minor;
        r.settings = device_settings::read_settings(s.link, between, stop);
    } else {
        // Not known: the next tick that reaches the device identifies it anew.
        s.device.fw_major = 0;
        s.device.fw_minor = 0;
    }
    r.device = s.device;
    return r;
}

}  // namespace line_jobs
