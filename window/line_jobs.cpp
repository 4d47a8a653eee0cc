// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_jobs.h"

#include "cable_search.h"
#include "device_types.h"
#include "keld.h"

namespace line_jobs {
namespace {

PortTip tip(const LineSession& s, PortTip::Kind kind, const std::string& name = {}) {
    PortTip t{kind, name, port_reason::PortView::of(s.cable.link()), {}, {}};
    if (kind == PortTip::Kind::OpenFailed) {
        t.ini_path = s.ini_file->path();
        t.ini_problem = s.ini_file->unreadable();
    }
    return t;
}

}  // namespace

StartUp start_up(LineSession& s, const files::Folder& folder, const Stop& stop) {
    s.folder = folder;
    const files::Place ini = keld::place_in(folder);
    s.ini_file = std::make_unique<IniFile>(ini);
    StartUp r;
    if (keld::exists(ini)) {
        const std::string name = keld::stored_port(*s.ini_file);
        if (s.cable.link().com_open(name, kCableBaud) == port_os::kNoHandle) {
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
    const std::string found = com_find_cable(s.cable.link(), {}, stop);
    keld::store_port(*s.ini_file, found);
    r.opened = found != kNoPort;
    r.port = keld::stored_port(*s.ini_file);
    r.tip = tip(s, r.opened ? PortTip::Kind::Opened : PortTip::Kind::ScanFailed);
    return r;
}

Tick tick(LineSession& s, const Stop& stop) {
    Tick t;
    std::string name;
    // The name is read anew on every tick that lost the port: the search may have stored another one.
    static_cast<session::Tick&>(t) = s.cable.tick(
        [&s, &name](Link& link) {
            name = keld::stored_port(*s.ini_file);
            return link.com_open(name, kCableBaud) != port_os::kNoHandle;
        },
        stop);
    if (t.kind == Tick::Kind::PortLost && !t.reopened) {
        t.tip = tip(s, PortTip::Kind::OpenFailed, name);
    } else if (t.kind != Tick::Kind::Answers) {
        t.tip = tip(s, PortTip::Kind::Opened);
    }
    return t;
}

Search search(LineSession& s, const Stop& stop) {
    // A usable port is closed so that the search can open the cable's own port, which is held
    // exclusively. A port that the system has dropped is closed as well: the search would otherwise
    // replace its handle and leave it open for good.
    s.cable.link().com_close();
    const std::string found = com_find_cable(s.cable.link(), {}, stop);
    Search r;
    if (found == kNoPort) {
        r.tip = tip(s, PortTip::Kind::ScanFailed);
        r.device = s.cable.device();
        return r;
    }
    keld::store_port(*s.ini_file, found);
    r.found = true;
    r.tip = tip(s, PortTip::Kind::Opened);
    // Whatever is on the cable found is identified anew by the next tick.
    s.cable.forget();
    r.device = s.cable.device();
    return r;
}

Folder enter_folder(LineSession& s, const std::string& folder, const Stop& stop) {
    Folder r;
    // Opened once; the process's own current folder stays as it is.
    const files::OpenedFolder opened = files::open_folder(folder, s.folder.open() ? s.folder : files::current_folder());
    if (!opened.ok()) {
        r.error = opened.failure.why;
        r.device = s.cable.device();
        return r;
    }
    r.entered = true;
    r.folder = opened.folder;
    // Another folder's KELD.ini may name another port: the one open now is closed, and the port of the
    // new folder's file opened (or the cable searched for). The device known stays known only on the
    // same port.
    const std::string port_before = s.ini_file ? keld::stored_port(*s.ini_file) : std::string(kNoPort);
    s.cable.link().com_close();
    r.start = start_up(s, opened.folder, stop);
    if (!r.start.opened || r.start.searched || r.start.port != port_before) {
        s.cable.forget();
    }
    r.device = s.cable.device();
    return r;
}

Sent send_image(LineSession& s, const std::vector<FirmwareBlock>& blocks, int major, int minor,
                const std::function<void(std::size_t)>& progress, const Between& between) {
    Sent r;
    if (s.cable.link().lock_file() == port_os::LockFile::Missing && port_os::privileged()) {
        r.no_lock = port_reason::lock_file(s.cable.link().lock_file());
        return r;
    }
    // The version the device reported before, as the session knows it, judges what the one after proves.
    static_cast<monitor::Sent&>(r) = s.cable.update(blocks, major, minor, progress, between);
    return r;
}

ReadBack read_back(LineSession& s, bool ask, std::optional<upload::Version> version, const Between& between,
                   const Stop& stop) {
    const monitor::ReadBack back = s.cable.read_back(ask, version, between, stop);
    ReadBack r;
    r.version = back.version;
    r.settings = back.settings;
    r.device = s.cable.device();
    return r;
}

}  // namespace line_jobs
