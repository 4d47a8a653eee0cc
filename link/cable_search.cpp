// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable_search.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "com_names.h"
#include "link_observer.h"

namespace {

// How much a scan failure tells the user, for picking the one to keep. A port of the USB families
// (where the cable shows up) tells more than any built-in serial port, most of which exist on every
// PC whether a cable is there or not; a missing USB port tells nothing.
int weight(const ComFailure& f) {
    int w = 0;
    switch (f.kind) {
        case ComFailure::Kind::NoAccess:
            w = 7;
            break;
        case ComFailure::Kind::Busy:
            w = 6;
            break;
        case ComFailure::Kind::NoEcho:
            w = 5;
            break;
        case ComFailure::Kind::SettingsRefused:
            w = 4;
            break;
        case ComFailure::Kind::NotSerial:
            w = 3;
            break;
        case ComFailure::Kind::Other:
            w = 2;
            break;
        case ComFailure::Kind::NotFound:
        case ComFailure::Kind::KeptOut:
            return 1;
        case ComFailure::Kind::None:
            return 0;
    }
    const auto n = com_names::com_number(f.name);
    return n && com_names::is_usb_port(*n) ? w + 10 : w;
}

// A step of the search, for the link's observer.
PortSeen search_seen(PortSeen::Kind kind, std::string_view name, const ComFailure* failure) {
    PortSeen seen;
    seen.kind = kind;
    seen.name = name;
    seen.failure = failure;
    seen.searching = true;
    return seen;
}

// The search's own opens and closes are told as the ports it tried, one step each: the link tells its
// observer nothing of them.
class Unwatched {
public:
    explicit Unwatched(Link& link) : m_link(link), m_observer(link.observer()) { m_link.set_observer(nullptr); }
    Unwatched(const Unwatched&) = delete;
    Unwatched& operator=(const Unwatched&) = delete;
    ~Unwatched() { m_link.set_observer(m_observer); }

private:
    Link& m_link;
    LinkObserver* m_observer;
};

port_os::Handle quietly_open(Link& link, const std::string& name) {
    const Unwatched unwatched(link);
    return link.com_open(name, kCableBaud);
}

void quietly_close(Link& link) {
    const Unwatched unwatched(link);
    link.com_close();
}

// One byte of the cable's echo, awaited as long as the port's read time-out; 0 when nothing came or the
// read failed.
std::uint8_t echoed_byte(Link& link) {
    std::uint8_t b = 0;
    std::size_t got = 0;
    if (link.os().read(link.handle(), &b, 1, kByteTimeoutMs, got) != port_os::ReadResult::Byte) {
        return 0;
    }
    return b;
}

}  // namespace

std::string com_find_cable(Link& link, const std::function<void(const ComFailure&)>& outer_on_port,
                           const std::function<bool()>& stop) {
    const auto tell = [&link](PortSeen::Kind kind, std::string_view name, const ComFailure* failure) {
        if (link.observer() != nullptr) {
            link.observer()->port(search_seen(kind, name, failure));
        }
    };
    tell(PortSeen::Kind::SearchStart, {}, nullptr);
    const auto on_port = [&tell, &outer_on_port](const ComFailure& f) {
        tell(PortSeen::Kind::SearchTried, f.name, &f);
        if (outer_on_port) {
            outer_on_port(f);
        }
    };
    ComFailure telling;
    for (int n = com_names::kLastPort; n >= com_names::kFirstPort && !(stop && stop()); --n) {
        const std::string name = com_names::com_name(n);
        if (link.os().keep_out_of_search(name)) {
            const ComFailure kept_out{ComFailure::Kind::KeptOut, name, com_names::device_path(name), 0, {}};
            on_port(kept_out);
            continue;
        }
        if (quietly_open(link, name) == port_os::kNoHandle) {
            on_port(link.last_failure());
            if (weight(link.last_failure()) > weight(telling)) {
                telling = link.last_failure();
            }
            continue;
        }
        link.com_purge();
        // The probe goes out in one write, as every frame does.
        const std::array<std::uint8_t, 2> probe = {'M', 's'};
        link.os().write(link.handle(), probe.data(), probe.size());
        if (echoed_byte(link) == 'M' && echoed_byte(link) == 's') {
            link.keep_scan_failure(ComFailure{});
            tell(PortSeen::Kind::SearchFound, name, nullptr);
            return name;
        }
        quietly_close(link);
        const ComFailure no_echo{ComFailure::Kind::NoEcho, name, com_names::device_path(name), 0, {}};
        on_port(no_echo);
        if (weight(no_echo) > weight(telling)) {
            telling = no_echo;
        }
    }
    link.keep_scan_failure(telling);
    tell(PortSeen::Kind::SearchEnded, {}, &link.last_scan_failure());
    return kNoPort;
}
