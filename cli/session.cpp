// SPDX-License-Identifier: GPL-3.0-or-later
#include "session.h"

#include "com_names.h"
#include "comport.h"
#include "device_types.h"
#include "exit_status.h"
#include "identify.h"
#include "ini_file.h"
#include "keld.h"
#include "params.h"
#include "port_reason.h"
#include "printable.h"

// Gets a command from its options to an identified device, and ends it with a CommandError when a
// step fails. connect opens the cable, checks that a device answers, and then reads its identity,
// in that order. No handle is passed along: the com_ and dev_ calls work on the port opened
// before, and only its name is kept. Because fail throws, code after a call to it can rely on the
// condition it checked.
void fail(int status, const std::string& message) {
    throw CommandError(status, message);
}

std::string ini_path() {
    return keld::path_here();
}

// Gives "name (path)" when the system's path adds something, else the name alone. The whole result
// goes through printable, so it can be put into a message directly.
std::string port_text(const std::string& name) {
    const std::string path = com_names::device_path(name);
    return printable(path.empty() || path == name ? name : name + " (" + path + ")");
}

// The port comes from --port, else from the ini file, else from a search. With --port the file is
// not even opened, so an unreadable one does no harm.
std::string open_cable(const Options& o) {
    std::string name = kNoPort;
    if (o.port) {
        name = *o.port;
    } else if (keld::exists(ini_path())) {
        const IniFile ini(ini_path());
        name = keld::stored_port(ini);
        // Without this stop, a file that cannot be read could pass for one that names no port and
        // start a search.
        if (const auto& problem = ini.unreadable()) {
            fail(exit_status::kNoCable,
                 texts::say(texts::ini_unreadable, {ini_path(), keld::unreadable_text(*problem)}));
        }
    }
    if (name == kNoPort) {
        // No file, or one that names no port (the window writes "0" when its search found nothing): search,
        // as the window does at its first start.
        name = com_find_cable();
        if (name == kNoPort) {
            fail(exit_status::kNoCable, port_reason::scan_failure());
        }
        return name;
    }
    if (com_open(name, kCableBaud) == port_os::kNoHandle) {
        const ComFailure& failure = com_last_failure();
        // The hint is added only when the name came from the ini file, not when the user gave
        // --port.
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
    return std::to_string(major) + "." + std::to_string(minor);
}

// Only visible ASCII is shown as a character: 0x42 gives "B", while a space (0x20) or 0x7F gives
// "?".
std::string Identity::letter() const {
    return type >= 0x21 && type < 0x7F ? std::string(1, static_cast<char>(type)) : "?";
}

namespace {

// Ends kiwel when the read of `address` failed even after its retries.
[[noreturn]] void stopped_reading(std::uint8_t address) {
    // This tells of the latest exchange, so it has to be asked before anything else is sent. It
    // separates a lost port from a device that stopped answering, which end with different
    // statuses.
    if (dev_last_exchange() == DevExchange::NoPort) {
        fail(exit_status::kNoCable, texts::say(texts::read_port_stopped, {num(address)}));
    }
    fail(exit_status::kStopped, texts::say(texts::read_device_stopped, {num(address)}));
}

}  // namespace

// Returns only a value that was really read; callers need no check of their own.
std::uint8_t read_or_stop(std::uint8_t address) {
    const std::optional<std::uint8_t> value = dev_read_value(address);
    if (!value) {
        stopped_reading(address);
    }
    return *value;
}

Identity connect(const Options& o) {
    Identity id;
    id.port = open_cable(o);
    if (!identify::present(kReadTries)) {
        // No case needs a break, since each one ends in a throw.
        switch (dev_last_exchange()) {
            case DevExchange::NoPort:
                fail(exit_status::kNoCable, texts::say(texts::port_stopped_working, {port_text(id.port)}));
            case DevExchange::NoEcho:
                // The port works; nothing comes back, not even what was sent.
                fail(exit_status::kNoDevice, texts::say(texts::port_no_echo_at_all, {port_text(id.port)}));
            default:
                fail(exit_status::kNoDevice, texts::say(texts::no_device_answers, {port_text(id.port)}));
        }
    }
    const identify::Read<identify::Identity> read = identify::read_identity();
    // `failed` is the address whose read did not succeed; a partly read identity is never
    // returned.
    if (!read.value) {
        stopped_reading(read.failed);
    }
    id.type = read.value->type;
    id.major = read.value->major;
    id.minor = read.value->minor;
    id.hw = read.value->hw;
    return id;
}

// Needs the type that connect read, so it can only be called after it.
void need_settings(const Identity& id) {
    if (id.type == device_types::kProgCard) {
        fail(exit_status::kNoSettings, std::string(texts::text(texts::prog_card_no_settings)));
    }
}

// The start of a JSON answer; keys added later follow "format", as the document keeps insertion
// order.
json::Document document() {
    return json::Document{{"format", kJsonFormat}};
}
