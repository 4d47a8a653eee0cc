// SPDX-License-Identifier: GPL-3.0-or-later
// The window's work on the line, as jobs for the line thread: each works with the line thread's session
// (its link, KELD.ini, the device's state) and what else it needs by value, does its exchanges through
// the engine, and returns what the window is to show. None of them touches a control.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device_settings.h"
#include "identify.h"
#include "line_session.h"
#include "monitor.h"
#include "port_reason.h"
#include "protocol.h"
#include "upload.h"

namespace line_jobs {

// Asked between two exchanges; a job ends early when it says so (the window is closing).
using Stop = std::function<bool()>;
// Run after each exchange of a job that lets the window answer meanwhile.
using Between = std::function<void()>;

// Settings 1 to 5 as the device reported them (cut-off, brake, timing, direction, cut-off voltage);
// nothing where no valid reply came.
using Settings = device_settings::Settings;

// What the status line's tooltip is to say of the cable's port, as facts: the window words them.
struct PortTip {
    enum class Kind {
        Opened,      // the port open (found by a search, or named in KELD.ini)
        OpenFailed,  // the port KELD.ini names (`name`) could not be opened
        ScanFailed,  // a search found no cable
    };
    Kind kind = Kind::Opened;
    std::string name;
    port_reason::PortView port;
    // OpenFailed: KELD.ini itself could not be read, and why.
    std::string ini_path;
    std::optional<IniFile::Unreadable> ini_problem;
};

// The port at start-up: the one KELD.ini names, opened, or, without KELD.ini, the cable searched for
// and its port stored there.
struct StartUp {
    bool searched = false;
    bool opened = false;  // the named port opened, or the search found the cable
    std::string port;     // the name KELD.ini holds afterwards
    PortTip tip;
};
// The working folder is `folder`, open; KELD.ini is there.
StartUp start_up(LineSession& s, const files::Folder& folder, const Stop& stop);

// One tick of the connection monitor, knowing the device it found last (the session's; type 0: none). A
// port that no longer works is closed and opened again from KELD.ini's name; `tip` says of the port open
// (or, when it did not open again, of that failure).
struct Tick : session::Tick {
    PortTip tip;
};
Tick tick(LineSession& s, const Stop& stop = {});

// The cable searched for on every port, its port closed first; the port found stored in KELD.ini.
struct Search {
    bool found = false;
    PortTip tip;
    DeviceState device;  // the session's afterwards: no device known once the cable was found
};
Search search(LineSession& s, const Stop& stop);

// The folder `folder` made the working folder: KELD.ini read there (its port opened), or, without one,
// the cable searched for and stored there, as at start-up. Nothing changes when the folder cannot be
// opened; `error` then says why.
struct Folder {
    bool entered = false;
    std::string error;
    files::Folder folder;  // the folder entered, open
    StartUp start;
    DeviceState device;  // the session's afterwards
};
Folder enter_folder(LineSession& s, const std::string& folder, const Stop& stop);

// The blocks sent and, when every one was stored, the version the device runs checked against the
// package's. Root sends nothing over a port without a lock file: `no_lock` then says why (another program
// could open the port in the middle of the update, and root would override its lock).
struct Sent : monitor::Sent {
    std::optional<std::string> no_lock;
};
Sent send_image(LineSession& s, const std::vector<FirmwareBlock>& blocks, int major, int minor,
                const std::function<void(std::size_t)>& progress, const Between& between);

// After an upload: the version (the one given, or read now when `ask` says so) and, when it is known,
// the settings.
struct ReadBack {
    std::optional<upload::Version> version;
    Settings settings;
    DeviceState device;  // the session's afterwards: its version the one read back, or 0.0
};
ReadBack read_back(LineSession& s, bool ask, std::optional<upload::Version> version, const Between& between,
                   const Stop& stop);

}  // namespace line_jobs
