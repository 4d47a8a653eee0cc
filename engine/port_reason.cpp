// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_reason.h"

#include "com_names.h"
#include "texts.h"

namespace port_reason {
namespace {

// "\\.\COM33 (/dev/ttyUSB0)" for a COM name, the path alone for a name that is a path.
std::string describe(const std::string& name, const std::string& path) {
    // Without this test a name that is its own path would be shown twice, once in brackets, and an
    // empty path would leave empty brackets behind the name.
    if (path.empty() || path == name) {
        return name;
    }
    return name + " (" + path + ")";
}

// Gives a phrase without a full stop, because its users build it into a sentence: reason() adds
// the space before and the stop after, scan_report() passes it on as an argument.
std::string refusal(port_os::Refusal why) {
    switch (why) {
        case port_os::Refusal::Console:
            return std::string(texts::text(texts::port_detail_console));
        case port_os::Refusal::OthersTerminal:
            return std::string(texts::text(texts::port_detail_others_pty));
        case port_os::Refusal::NoHardware:
            return std::string(texts::text(texts::port_detail_no_hardware));
        case port_os::Refusal::NoSysfs:
            return std::string(texts::text(texts::port_detail_no_sysfs));
        case port_os::Refusal::SessionTerminal:
            return std::string(texts::text(texts::port_detail_session));
        case port_os::Refusal::UntrustedLink:
            return std::string(texts::text(texts::port_detail_link));
        // None leaves the switch and gives "". Both callers test for None first, so neither puts
        // an empty phrase into its sentence.
        case port_os::Refusal::None:
            break;
    }
    return {};
}

// Why the search left a port alone.
std::string refusal_or_kept_out(const ComFailure& f) {
    // A port can be kept out with no refusal recorded; the general wording then stands in, so that
    // the sentence about a skipped port still gives a reason.
    return f.refusal != port_os::Refusal::None ? refusal(f.refusal)
                                               : std::string(texts::text(texts::scan_kept_out_why));
}

}  // namespace

// The text has two parts: a sentence chosen by the failure's kind, then at most one detail. The
// path comes from the failure itself, not from a new look-up as in port_text().
std::string reason(const ComFailure& f) {
    const std::string port = describe(f.name, f.path);
    std::string text;
    switch (f.kind) {
        case ComFailure::Kind::NotFound:
            text = texts::say(texts::port_not_found, {port, os::not_found_advice()});
            break;
        case ComFailure::Kind::NoAccess:
            text = texts::say(texts::port_no_access, {port, os::no_access_advice()});
            break;
        case ComFailure::Kind::Busy:
            if (f.holder > 0) {
                // The lock file names the process: that says more than the system's "busy" would.
                const std::string program = os::process_name(f.holder);
                const std::string pid = std::to_string(f.holder);
                // The name is "" when the process has ended or the system does not tell it; the
                // number alone is then given.
                return program.empty() ? texts::say(texts::port_busy_process, {port, pid})
                                       : texts::say(texts::port_busy_program, {port, program, pid});
            }
            text = texts::say(texts::port_busy, {port, os::busy_examples()});
            break;
        case ComFailure::Kind::NotSerial:
            text = texts::say(texts::port_not_serial, {port});
            break;
        case ComFailure::Kind::SettingsRefused:
            text = texts::say(texts::port_settings_refused, {port});
            break;
        case ComFailure::Kind::KeptOut:
            text = texts::say(texts::port_kept_out, {port});
            break;
        case ComFailure::Kind::NoEcho:
            text = texts::say(texts::port_no_echo, {port});
            break;
        // Even a failure without a kind of its own gets a sentence, so a detail added below always
        // has something to follow.
        case ComFailure::Kind::None:
        case ComFailure::Kind::Other:
            text = texts::say(texts::port_other, {port});
            break;
    }
    // The order decides which detail wins: a refusal first, then the failure's own text when there
    // is no error code, and the system's description last.
    if (f.refusal != port_os::Refusal::None) {
        // The program's own finding about the device, not an error the system reported.
        text += " " + refusal(f.refusal) + ".";
    } else if (f.code == 0 && !f.text.empty()) {
        text += " " + f.text + ".";
    } else if (const std::string says = os::system_text(f); !says.empty()) {
        // No space is added here, unlike in the two branches above: whatever parts this from the
        // sentence before must be in the message itself.
        text += texts::say(texts::port_system_says, {says});
    }
    return text;
}

bool search_may_help(const ComFailure& f) {
    return f.kind == ComFailure::Kind::NotFound || f.kind == ComFailure::Kind::NoEcho;
}

std::string low_latency(port_os::LowLatency state) {
    switch (state) {
        case port_os::LowLatency::On:
            return std::string(texts::text(texts::latency_on));
        case port_os::LowLatency::AlreadyOn:
            return std::string(texts::text(texts::latency_already_on));
        // Both states get the system's own sentence. NotAsked is also PortView's default, so a
        // view never filled in reads the same as a driver without the mode.
        case port_os::LowLatency::NotAsked:
        case port_os::LowLatency::NotSupported:
            break;
    }
    return os::no_low_latency();
}

// The empty result matters: open_port() adds a line only when there is something to say.
std::string lock_file(port_os::LockFile state) {
    return state == port_os::LockFile::Missing ? texts::say(texts::port_no_lock_file, {os::lock_folders()})
                                               : std::string();
}

PortView PortView::of(const Link& link) {
    // The values go in by position and must keep the order of PortView's fields. The last two have
    // the same type: swapped, they would still compile, and a failed open would be told as a
    // failed scan.
    return PortView{link.port_name(), link.low_latency(), link.lock_file(), link.last_failure(),
                    link.last_scan_failure()};
}

std::string port_text(const std::string& name) {
    return describe(name, com_names::device_path(name));
}

std::string open_port(const PortView& port) {
    const std::string& name = port.name;
    std::string text = texts::say(texts::port_of_cable, {describe(name, com_names::device_path(name))}) + "\n" +
                       low_latency(port.low_latency);
    if (const std::string lock = lock_file(port.lock_file); !lock.empty()) {
        text += "\n" + lock;
    }
    return text;
}

// NotFound is answered first, with the whole range of ports instead of the one port in the
// failure. Only other kinds reach no_cable_ports(), which on Linux answers for a COM number that
// is no USB port and on Windows gives "", so that reason() is used.
std::string scan_failure(const ComFailure& f) {
    if (f.kind == ComFailure::Kind::NotFound) {
        return texts::say(texts::scan_none_of,
                          {com_names::com_name(com_names::kLastPort), com_names::com_name(com_names::kFirstPort)});
    }
    if (const std::string none = os::no_cable_ports(f); !none.empty()) {
        return none;
    }
    return texts::say(texts::scan_failed, {reason(f)});
}

// Sorts the tried ports into three counts and a list, then builds one text from them. For two
// NotFound, one NoEcho, one Busy and one KeptOut: missing is 2, silent 1, unusable 1, and the
// kept-out port gets a sentence of its own.
std::string scan_report(const ComFailure& telling, const std::vector<ComFailure>& tried) {
    std::size_t missing = 0;
    std::size_t silent = 0;
    std::size_t unusable = 0;
    // Points into `tried`, which outlives the list; nothing is copied.
    std::vector<const ComFailure*> kept_out;
    for (const ComFailure& f : tried) {
        switch (f.kind) {
            case ComFailure::Kind::NotFound:
                ++missing;
                break;
            case ComFailure::Kind::NoEcho:
                ++silent;
                break;
            case ComFailure::Kind::KeptOut:
                kept_out.push_back(&f);
                break;
            // Goes into no count but is still part of tried.size(), so a single such entry keeps
            // the test for "all missing" from holding.
            case ComFailure::Kind::None:
                break;
            default:
                ++unusable;
                break;
        }
    }
    // With three ports tried and three missing, the counts would add nothing. With two missing and
    // one busy, the full report follows.
    if (tried.empty() || missing == tried.size()) {
        return scan_failure(telling);
    }
    std::string text;
    // These kinds get a general opening. By now at least one port was not missing, so
    // scan_failure()'s words for NotFound would be wrong; a kept-out port is explained at the end,
    // and None has nothing to explain.
    if (telling.kind == ComFailure::Kind::NotFound || telling.kind == ComFailure::Kind::KeptOut ||
        telling.kind == ComFailure::Kind::None) {
        text = texts::say(texts::scan_not_on_any,
                          {com_names::com_name(com_names::kLastPort), com_names::com_name(com_names::kFirstPort)});
    } else {
        text = scan_failure(telling);
    }
    if (missing > 0) {
        text += " " + texts::say(texts::scan_missing, {texts::count(missing, texts::n_ports)});
    }
    if (silent > 0) {
        text += " " + texts::say(texts::scan_silent, {texts::count(silent, texts::n_ports)});
    }
    if (unusable > 0) {
        text += " " + texts::say(texts::scan_unusable, {texts::count(unusable, texts::n_ports)});
    }
    // Kept-out ports are named one by one, in the order tried, because each may have a different
    // reason.
    for (const ComFailure* f : kept_out) {
        text += " " + texts::say(texts::scan_skipped, {describe(f->name, f->path), refusal_or_kept_out(*f)});
    }
    return text;
}

}  // namespace port_reason
