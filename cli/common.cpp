// SPDX-License-Identifier: GPL-3.0-or-later
#include "common.h"

#include <iostream>
#include <vector>

#include "cable_search.h"
#include "com_names.h"
#include "device_types.h"
#include "exit_status.h"
#include "identify.h"
#include "ini_file.h"
#include "keld.h"
#include "params.h"
#include "port_reason.h"
#include "printable.h"
#include "session.h"

// Takes a kiwel command from its options to an identified device, and ends it with one status and
// one message when a step fails. connect leads: open_cable chooses and opens the port, a presence
// check follows, and the identity is read over the same Link. fail throws CommandError, so nothing
// after a call to it runs. Failure messages are built from the Link's last exchange or last
// failure, so they have to be made before the Link is used again.
void fail(int status, const std::string& message) {
    throw CommandError(status, message);
}

const files::Folder& working_folder() {
    // Set at the first call, so a later change of the process's current folder does not move the
    // paths resolved from it.
    static const files::Folder folder = files::current_folder();
    return folder;
}

files::Place place_of(const std::string& path) {
    return files::place(path, working_folder());
}

files::Place ini_place() {
    return keld::place_in(working_folder());
}

const char* lock_file_name(port_os::LockFile state) {
    switch (state) {
        case port_os::LockFile::Held:
            return "held";
        case port_os::LockFile::Missing:
            return "none";
        // NotUsed leaves the switch for the last return, which also gives a value outside the
        // enumerators a name.
        case port_os::LockFile::NotUsed:
            break;
    }
    return "not used";
}

void need_lock_for_update(const Link& link, bool quiet) {
    if (link.lock_file() != port_os::LockFile::Missing) {
        return;
    }
    const std::string lock = port_reason::lock_file(link.lock_file());
    // Tested before `quiet`, so root is turned away even when warnings are off; any other user
    // gets at most a warning and goes on.
    if (port_os::privileged()) {
        fail(exit_status::kNoCable, lock + " " + std::string(texts::text(texts::update_no_lock_as_root)));
    }
    if (!quiet) {
        std::cerr << "kiwel: " << printable(lock) << '\n';
    }
}

std::string port_text(const std::string& name) {
    const std::string path = com_names::device_path(name);
    return printable(path.empty() || path == name ? name : name + " (" + path + ")");
}

std::string open_cable(const Options& o, Link& link) {
    // kNoPort means no port chosen yet: whichever source leaves the name so leads to the search
    // below.
    std::string name = kNoPort;
    if (o.port) {
        name = *o.port;
    } else if (const files::Place at = ini_place(); keld::exists(at)) {
        const IniFile ini(at);
        name = keld::stored_port(ini);
        // Checked before the name is used, so a file that cannot be read ends the command instead
        // of passing for one that names no port and starting a search.
        if (const auto& problem = ini.unreadable()) {
            fail(exit_status::kNoCable,
                 texts::say(texts::ini_unreadable, {ini.path(), keld::unreadable_text(*problem)}));
        }
    }
    if (name == kNoPort) {
        // No file, or one that names no port (the window writes "0" when its search found nothing): search,
        // as the window does at its first start.
        std::vector<ComFailure> tried;
        name = com_find_cable(link, [&tried](const ComFailure& f) { tried.push_back(f); });
        if (name == kNoPort) {
            fail(exit_status::kNoCable, port_reason::scan_report(link.last_scan_failure(), tried));
        }
        return name;
    }
    if (link.com_open(name, kCableBaud) == port_os::kNoHandle) {
        // The hint to search is added only for a port that came from KELD.ini; with --port the
        // user chose it for this run.
        const ComFailure& failure = link.last_failure();
        fail(exit_status::kNoCable,
             port_reason::reason(failure) + (port_reason::search_may_help(failure) && !o.port
                                                 ? std::string(texts::text(texts::find_save_hint))
                                                 : std::string()));
    }
    return name;
}

std::string Identity::model() const {
    return device_types::name(type);
}

std::string Identity::version() const {
    // std::to_string takes the bytes as integers, so 1 and 10 give "1.10", not two characters.
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string Identity::letter() const {
    // Only visible ASCII is shown: 0x41 gives "A", while a blank (0x20) or 0x7F gives "?".
    return type >= 0x21 && type < 0x7F ? std::string(1, static_cast<char>(type)) : "?";
}

void stopped_reading(Link& link, std::uint8_t address) {
    // Depends on the failed read still being the link's last exchange; another exchange in between
    // would replace the cause.
    if (link.last_exchange() == DevExchange::NoPort) {
        fail(exit_status::kNoCable, texts::say(texts::read_port_stopped, {num(address)}));
    }
    fail(exit_status::kStopped, texts::say(texts::read_device_stopped, {num(address)}));
}

Identity connect(const Options& o, Link& link) {
    Identity id;
    id.port = open_cable(o, link);
    if (!identify::present(link, identify::Presence::Expected)) {
        // fail does not return, so no case runs into the next although none has a break.
        switch (link.last_exchange()) {
            case DevExchange::NoPort:
                fail(exit_status::kNoCable, texts::say(texts::port_stopped_working, {port_text(id.port)}));
            case DevExchange::NoEcho:
                // The port works, but nothing comes back, not even what was sent: the cable is not
                // answering (another adapter, or a cable that is not plugged into this port).
                fail(exit_status::kNoCable, texts::say(texts::port_no_echo_at_all, {port_text(id.port)}));
            default:
                fail(exit_status::kNoDevice, texts::say(texts::no_device_answers, {port_text(id.port)}));
        }
    }
    const identify::Read<identify::Identity> read = identify::read_identity(link);
    if (!read.value) {
        stopped_reading(link, read.failed);
    }
    id.type = read.value->type;
    id.major = read.value->major;
    id.minor = read.value->minor;
    id.hw = read.value->hw;
    return id;
}

void need_settings(const Identity& id) {
    if (session::has_settings(id.type, id.major, id.minor)) {
        return;
    }
    fail(exit_status::kNoSettings,
         std::string(texts::text(id.type == device_types::kProgCard ? texts::prog_card_no_settings
                                                                    : texts::no_firmware_no_settings)));
}

json::Document document() {
    return json::Document{{"format", kJsonFormat}};
}
