// SPDX-License-Identifier: GPL-3.0-or-later
// What kiwel's commands share: failing with a status, the cable's port, and the attached device.
#pragma once

#include <cstdint>
#include <string>

#include "command_error.h"
#include "files.h"
#include "json.h"
#include "link.h"
#include "options.h"
#include "texts.h"

// Ends the command with `status` and the one line `message`.
[[noreturn]] void fail(int status, const std::string& message);

// std::to_string for the places of a text.
template <typename N>
std::string num(N n) {
    return std::to_string(n);
}

// The folder kiwel works in: the one it was started in, opened once. Every file named on its command line
// is found from there, and KELD.ini is there.
const files::Folder& working_folder();
// The file at `path`, as the user named it: its folder opened now, from the working folder.
files::Place place_of(const std::string& path);
// KELD.ini of the working folder.
files::Place ini_place();
// The port as the user sees it: the name, and the device node it stands for.
std::string port_text(const std::string& name);

// Opens the cable's port on `link`: --port, else KELD.ini's, else (no file, or "0" in it) a search.
// Returns its name.
std::string open_cable(const Options& o, Link& link);

// The port's lock file as JSON names it: "held", "none" or "not used".
const char* lock_file_name(port_os::LockFile state);
// Before an update on the open port of `link`: a port used without a lock file is said (another program
// may open it in the middle of the update), unless `quiet`; root, who would override every other
// program's lock, does not flash without one, and the command ends.
void need_lock_for_update(const Link& link, bool quiet);

struct Identity {
    std::string port;
    std::uint8_t type = 0;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t hw = 0;

    std::string model() const;
    std::string version() const;
    std::string letter() const;
};

// Opens the cable, makes sure a device answers, and identifies it.
Identity connect(const Options& o, Link& link);
// Ends the command when a read of `address` failed even after its retries, saying whether the port or
// the device stopped.
[[noreturn]] void stopped_reading(Link& link, std::uint8_t address);
// Ends the command when the attached device has no settings: the programming card, or a speed
// controller without firmware (version 0.0).
void need_settings(const Identity& id);

// A JSON document as kiwel writes them: its format number first.
json::Document document();
inline constexpr int kJsonFormat = json::kFormat;
