// SPDX-License-Identifier: GPL-3.0-or-later
#include "link.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "com_names.h"
#include "frames.h"
#include "link_observer.h"
#include "reply_reading.h"

namespace {

constexpr std::uint32_t kByteTimeoutMs = 100;

using namespace protocol;

// Closes a handle that open() got but could not set up.
class OpenGuard {
public:
    OpenGuard(port_os::PortOs& os, port_os::Handle h) : m_os(os), m_handle(h) {}
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;
    ~OpenGuard() {
        if (m_handle != port_os::kNoHandle) {
            m_os.close(m_handle);
        }
    }
    port_os::Handle release() {
        port_os::Handle h = m_handle;
        m_handle = port_os::kNoHandle;
        return h;
    }

private:
    port_os::PortOs& m_os;
    port_os::Handle m_handle;
};

ComFailure::Kind failure_kind(port_os::ErrorKind kind) {
    switch (kind) {
        case port_os::ErrorKind::NotFound:
            return ComFailure::Kind::NotFound;
        case port_os::ErrorKind::NoAccess:
            return ComFailure::Kind::NoAccess;
        case port_os::ErrorKind::Busy:
            return ComFailure::Kind::Busy;
        case port_os::ErrorKind::NotSerial:
            return ComFailure::Kind::NotSerial;
        case port_os::ErrorKind::None:
        case port_os::ErrorKind::Other:
            break;
    }
    return ComFailure::Kind::Other;
}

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

// After a failed exchange, bytes still on their way are taken off the line until nothing came for a few
// byte times, and more than a USB adapter holds received bytes back before it passes them on.
constexpr std::uint32_t kQuietMs = 20;
// A reply that did not come in time may still come: a busy device, an adapter that held it back, a
// loaded machine. After an exchange whose reply (or echo) did not come, the line must stay quiet this
// long before the next request goes out, so that a reply up to half a second late (the exchange itself
// waited 100 ms of that) is taken off the line, not taken for the answer to another request. The
// protocol's replies carry no request: a reply later than this that comes just when another request's
// reply is due, while that one is lost, cannot be told from it.
constexpr auto kLateReply = std::chrono::milliseconds(450);
// A block frame's reply that did not come whole is owed this long: an acknowledgement that turns up
// before a later frame's echo within it may be that reply, and the block may be stored twice. Later than
// this, and while no block's reply is owed, such bytes are a command's late reply or noise.
constexpr auto kOwedBlockReply = std::chrono::milliseconds(3000);
// A device writes a block into its flash before it answers; erasing and writing a page takes a small
// controller tens of milliseconds, and a cold or worn part longer. Its reply is awaited this long for
// its first byte: a block whose reply is missed is sent again, and a block frame carries no number, so
// the device would store it twice.
constexpr std::uint32_t kBlockReplyMs = 500;
// The echo is the cable's own and comes at once, but a loaded computer's serial driver or USB stack may
// hand it on in pieces, late. Its next byte is awaited this long before the echo counts as stopped:
// waiting costs nothing when the bytes come, and an echo taken for stopped costs the exchange.
constexpr std::uint32_t kEchoWaitMs = 250;
// The rest of a reply that came cut short or damaged, or what may follow one, is awaited this long
// before the line counts as quiet and the bytes are judged.
constexpr std::uint32_t kReplyGapMs = 100;
// A line that never goes quiet (a babbling device) is given up on after this many bytes or this long.
constexpr std::size_t kMaxSettleBytes = 1000;
constexpr auto kMaxSettle = std::chrono::milliseconds(1500);
// An exchange reads at most this many bytes: an echo, a reply and a good deal of noise.
constexpr std::size_t kMaxExchangeBytes = 1000;
// An echo may come back with this many bytes of the request damaged or lost and still be taken for its
// echo. Two requests of different meaning differ in two bytes at least (the argument and the check
// byte), so a command's echo may have one; a block frame's 77 bytes may have three.
std::size_t echo_tolerance(std::size_t n) {
    return n >= kBlockFrameSize ? 3 : 1;
}
// An echo nowhere to be seen, from a cable that damages what it returns, is taken to be the first bytes
// that came when no more came than an echo and a reply with one stray byte.
constexpr std::size_t kMaxDamagedReply = kReplySize + 1;

// A step of the port, for the link's observer.
PortSeen port_seen(PortSeen::Kind kind, std::string_view name, const ComFailure* failure, bool searching) {
    PortSeen seen;
    seen.kind = kind;
    seen.name = name;
    seen.failure = failure;
    seen.searching = searching;
    return seen;
}

using reply_reading::kAckReply;
using reply_reading::kNakReply;

// Whole milliseconds from `from` to `to`, rounded up.
std::uint32_t ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return static_cast<std::uint32_t>((us + 999) / 1000);
}

bool is(const std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, kReplySize>& reply) {
    return std::equal(bytes.begin(), bytes.end(), reply.begin(), reply.end());
}

// A command's reply: "M", a code or value, and its check byte. One byte before it is a stray one, or the
// last byte of the echo, damaged: either way the three after it are the reply.
std::optional<std::uint8_t> command_reply(const std::vector<std::uint8_t>& reply) {
    if (reply.size() != kReplySize && reply.size() != kReplySize + 1) {
        return std::nullopt;
    }
    const std::uint8_t* r = reply.data() + (reply.size() - kReplySize);
    if (r[0] != kReplyStart || r[2] != reply_check(r[1])) {
        return std::nullopt;
    }
    return r[1];
}

// A command's reply is read whole when it is a right one, or when a fourth byte came: then nothing
// more is awaited, and the bytes are judged.
bool whole_command_reply(const std::vector<std::uint8_t>& reply) {
    return reply.size() > kReplySize || command_reply(reply).has_value();
}

// A block's reply is whole when it is exactly the acknowledgement or the refusal; anything else is read
// on until the line is quiet, so that it is judged with all its bytes.
bool whole_block_reply(const std::vector<std::uint8_t>& reply) {
    return is(reply, kAckReply) || is(reply, kNakReply);
}

// `answer` with what came before its frame's echo, as `before` judged it.
BlockAnswer with_before(BlockAnswer answer, const BlockAnswer& before) {
    answer.earlier_reply = before.earlier_reply;
    answer.stray_passed_over = before.stray_passed_over;
    return answer;
}

}  // namespace

// One request and what came back after it: its echo found among the incoming bytes, and the reply after
// it. The bytes are read as they come, in pieces of any size, and judged by their order alone: a program
// that reads them late finds them all waiting, in the same order.
class Link::Incoming {
public:
    using Whole = bool (*)(const std::vector<std::uint8_t>&);

    explicit Incoming(Link& link) : m_link(link) {}

    // Sends `frame` in one write and reads what comes back: the echo, then the reply, until `whole` says
    // the reply is complete or the line stays quiet. The first reply byte is awaited `first_reply_ms`
    // after the echo. With `quiet_after`, a whole reply is read on until the line is quiet as well: a
    // reply taken right after one went missing counts only when nothing follows it. False when no echo
    // could be found: nothing came back, the echo stopped coming, or nothing among the bytes is it.
    bool send(const std::uint8_t* frame, std::size_t n, std::uint32_t first_reply_ms, Whole whole, bool quiet_after) {
        m_link.purge();
        m_got.clear();
        if (m_link.m_observer != nullptr) {
            m_frame.assign(frame, frame + n);
        }
        if (!m_link.write_frame(frame, n)) {
            m_echo_missing = true;
            return false;
        }
        m_sent = true;
        for (;;) {
            locate_echo(frame, n);
            std::uint32_t wait = kEchoWaitMs;
            if (m_got.empty()) {
                // A device may answer a frame whose echo the cable lost.
                wait = std::max(kEchoWaitMs, first_reply_ms);
            } else if (m_echo.found) {
                const std::size_t reply_bytes = m_got.size() - m_echo.end;
                if (reply_bytes == 0) {
                    wait = first_reply_ms;
                } else if (whole(reply()) && !quiet_after) {
                    break;
                } else {
                    wait = kReplyGapMs;
                }
            }
            if (m_got.size() >= kMaxExchangeBytes || !m_link.read_more(m_got, wait, kMaxExchangeBytes)) {
                break;
            }
        }
        locate_echo(frame, n, true);
        if (m_echo.found) {
            return true;
        }
        if (m_got.size() >= n && m_got.size() <= n + kMaxDamagedReply) {
            // Just an echo's and a reply's worth came: the cable damaged the echo, and the reply follows.
            m_echo = reply_reading::Echo{true, 0, n, n, {}};
            return true;
        }
        if (m_got.size() < n) {
            m_echo_missing = true;
        } else {
            m_unrecognised = true;
        }
        return false;
    }

    // Whether bytes of an earlier exchange, or noise, came before the echo.
    bool stale() const { return m_echo.found && m_echo.start > 0; }
    // Those bytes.
    std::vector<std::uint8_t> lead() const {
        return {m_got.begin(), m_got.begin() + static_cast<std::ptrdiff_t>(m_echo.found ? m_echo.start : 0)};
    }
    // Stray bytes inside the echo, each run apart.
    const std::vector<std::vector<std::uint8_t>>& strays() const { return m_echo.strays; }
    // Everything after the echo.
    std::vector<std::uint8_t> reply() const {
        if (!m_echo.found) {
            return {};
        }
        return {m_got.begin() + static_cast<std::ptrdiff_t>(m_echo.end), m_got.end()};
    }
    // Everything that came back.
    const std::vector<std::uint8_t>& received() const { return m_got; }
    bool echo_missing() const { return m_echo_missing; }
    // Whether something the exchange waited for did not come: it may still come late.
    bool missing() const { return m_echo_missing || (m_echo.found && m_got.size() == m_echo.end); }

    // Why a failed exchange failed, as far as these bytes tell.
    DevExchange failure() const {
        if (m_echo_missing) {
            return DevExchange::NoEcho;
        }
        if (m_unrecognised) {
            return DevExchange::Damaged;
        }
        return missing() ? DevExchange::NoReply : DevExchange::Damaged;
    }

    // What the exchange sent and got, for the link's observer.
    void fill(ExchangeSeen& seen) const {
        seen.out = m_frame;
        seen.sent = m_sent;
        seen.echo_found = m_echo.found;
        if (!m_echo.found) {
            seen.before = m_got;
            return;
        }
        const auto start = m_got.begin() + static_cast<std::ptrdiff_t>(m_echo.start);
        const auto end = m_got.begin() + static_cast<std::ptrdiff_t>(m_echo.end);
        seen.before.assign(m_got.begin(), start);
        seen.echo.assign(start, end);
        seen.reply.assign(end, m_got.end());
    }

private:
    // Where the echo lies in what came so far. On a clean line the bytes begin with the request itself,
    // which is the best any lining up can find: only other bytes need the search, and so does the last
    // look, when the line has gone quiet with the echo still short.
    void locate_echo(const std::uint8_t* frame, std::size_t n, bool last = false) {
        const std::size_t k = std::min(n, m_got.size());
        if ((!last || k == n) && std::equal(m_got.begin(), m_got.begin() + static_cast<std::ptrdiff_t>(k), frame)) {
            m_echo = k == n ? reply_reading::Echo{true, 0, n, 0, {}} : reply_reading::Echo{};
            return;
        }
        m_echo = reply_reading::find_echo(m_got, frame, n, echo_tolerance(n));
    }

    Link& m_link;
    std::vector<std::uint8_t> m_got;
    std::vector<std::uint8_t> m_frame;  // a copy of the request, kept only for an observer
    bool m_sent = false;
    reply_reading::Echo m_echo;
    bool m_echo_missing = false;
    bool m_unrecognised = false;
};

Link::Link(port_os::PortOs& os) : m_os(&os) {}

Link::~Link() {
    close();
}

Link::Clock::time_point Link::now() const {
    return os().time_now();
}

// Records why opening `name` failed at a step whose failure means `kind` when the operating system
// names no better reason.
port_os::Handle Link::open_failed(const std::string& name, ComFailure::Kind kind) {
    const port_os::PortError e = os().last_error();
    m_failure = ComFailure{kind, name, com_names::device_path(name), e.code, e.text, e.refusal, e.holder};
    if (kind == ComFailure::Kind::Other ||
        (kind == ComFailure::Kind::NotSerial && e.kind != port_os::ErrorKind::None)) {
        m_failure.kind = failure_kind(e.kind);
    }
    if (m_observer != nullptr && !m_searching) {
        m_observer->port(port_seen(PortSeen::Kind::OpenFailed, name, &m_failure, false));
    }
    return port_os::kNoHandle;
}

// Sends a whole frame in one write.
bool Link::write_frame(const std::uint8_t* data, std::size_t n) {
    return have_port() && os().write(m_handle, data, n);
}

// Adds what arrives within `wait_ms` (all that has arrived, once the first byte is there) to `into`, up
// to `max` bytes in all; false when nothing came. A read that failed is noted: the port no longer works.
bool Link::read_more(std::vector<std::uint8_t>& into, std::uint32_t wait_ms, std::size_t max) {
    if (!have_port() || into.size() >= max) {
        return false;
    }
    std::array<std::uint8_t, 256> buf{};
    std::size_t got = 0;
    switch (os().read(m_handle, buf.data(), std::min(buf.size(), max - into.size()), wait_ms, got)) {
        case port_os::ReadResult::Byte:
            into.insert(into.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
            return got > 0;
        case port_os::ReadResult::TimedOut:
            return false;
        case port_os::ReadResult::Failed:
            m_read_failed = true;
            return false;
    }
    return false;
}

// Before a request: when the last exchange left bytes on their way, waits until the line has been quiet
// long enough, taking what arrives into m_line.dropped, so that the purge before the request leaves
// nothing of the old exchange behind. When that time has passed anyway (the monitor's next tick), the
// purge alone does it.
void Link::settle_line() {
    m_line.dropped.clear();
    if (!m_line.unsettled || !have_port()) {
        return;
    }
    m_line.unsettled = false;
    Clock::time_point deadline = m_line.quiet_until;
    const Clock::time_point give_up = now() + kMaxSettle;
    while (m_line.dropped.size() < kMaxSettleBytes) {
        const Clock::time_point t = now();
        const Clock::time_point until = std::min(deadline, give_up);
        if (t >= until) {
            break;
        }
        if (!read_more(m_line.dropped, std::max<std::uint32_t>(ms_between(t, until), 1), kMaxSettleBytes)) {
            break;
        }
        deadline = std::max(deadline, now() + std::chrono::milliseconds(kQuietMs));
    }
}

// Ends a command exchange: after a failed one, or one that found stale bytes on the line, the line
// settles before the next.
bool Link::finish(const Incoming& in, bool ok) {
    const DevExchange result = ok ? DevExchange::Ok : in.failure();
    const bool missing = !ok && in.missing();
    m_line.unsettled = !ok || in.stale();
    m_line.quiet_until = now() + (missing ? kLateReply : std::chrono::milliseconds(kQuietMs));
    m_line.probation = !ok && (m_line.probation || missing);
    m_line.last = result;
    return ok;
}

// Sends a command frame and reads its echo and its three-byte reply.
bool Link::send_command(Incoming& in, const frames::Command& frame) {
    settle_line();
    m_line.unanswered_block.clear();
    m_read_failed = false;
    return in.send(frame.data(), frame.size(), kByteTimeoutMs, whole_command_reply, m_line.probation);
}

// "M", "O", 0x9C.
bool Link::acknowledged(const Incoming& in) {
    return command_reply(in.reply()) == std::optional<std::uint8_t>(kAck);
}

port_os::Handle Link::open(const std::string& name, std::uint32_t baud) {
    port_os::PortOs& layer = os();
    const port_os::Handle h = layer.open(name);
    if (h == port_os::kNoHandle) {
        return open_failed(name, ComFailure::Kind::Other);
    }
    OpenGuard opened(layer, h);

    port_os::LineSettings settings;
    if (!layer.get_settings(h, settings)) {
        return open_failed(name, ComFailure::Kind::NotSerial);
    }
    settings.baud = baud;
    settings.data_bits = 8;
    settings.parity = port_os::Parity::None;
    settings.stop_bits = port_os::StopBits::One;
    settings.abort_on_error = true;
    if (!layer.set_settings(h, settings)) {
        return open_failed(name, ComFailure::Kind::SettingsRefused);
    }

    port_os::Timeouts timeouts;
    if (!layer.get_timeouts(h, timeouts)) {
        return open_failed(name, ComFailure::Kind::SettingsRefused);
    }
    timeouts.read_interval = 0;
    timeouts.read_total_multiplier = 0;
    timeouts.read_total_constant = kByteTimeoutMs;
    timeouts.write_total_multiplier = 0;
    timeouts.write_total_constant = kByteTimeoutMs;
    if (!layer.set_timeouts(h, timeouts)) {
        return open_failed(name, ComFailure::Kind::SettingsRefused);
    }

    // Replies are read one exchange at a time: each waits out whatever the adapter holds them for.
    m_low_latency = layer.request_low_latency(h);
    m_lock_file = layer.lock_file(h);
    layer.purge(h);
    m_handle = opened.release();
    m_name = name;
    m_line = LineState{};
    m_read_failed = false;
    m_failure = ComFailure{};
    if (m_observer != nullptr && !m_searching) {
        m_observer->port(port_seen(PortSeen::Kind::Opened, m_name, nullptr, false));
    }
    return m_handle;
}

void Link::purge() {
    if (have_port()) {
        os().purge(m_handle);
    }
}

void Link::close() {
    if (have_port()) {
        if (m_observer != nullptr && !m_searching) {
            m_observer->port(port_seen(PortSeen::Kind::Closed, m_name, nullptr, false));
        }
        os().close(m_handle);
        m_handle = port_os::kNoHandle;
        m_name.clear();
        m_line = LineState{};
        m_low_latency = port_os::LowLatency::NotAsked;
        m_lock_file = port_os::LockFile::NotUsed;
    }
}

std::uint8_t Link::read_byte() {
    std::uint8_t b = 0;
    std::size_t got = 0;
    if (!have_port() || os().read(m_handle, &b, 1, kByteTimeoutMs, got) != port_os::ReadResult::Byte) {
        return 0;
    }
    return b;
}

void Link::write_byte(std::uint8_t b) {
    write_frame(&b, 1);
}

bool Link::is_open() {
    port_os::LineSettings settings;
    const bool works = have_port() && os().get_settings(m_handle, settings) && settings.baud == kCableBaud;
    if (!works && have_port() && m_observer != nullptr) {
        m_observer->port(port_seen(PortSeen::Kind::NotWorking, m_name, nullptr, m_searching));
    }
    return works;
}

std::string Link::find_cable(const std::function<void(const ComFailure&)>& outer_on_port,
                             const std::function<bool()>& stop) {
    // The search's opens and closes are told as the ports it tried, one step each.
    struct Searching {
        explicit Searching(Link& l) : link(l) { link.m_searching = true; }
        Searching(const Searching&) = delete;
        Searching& operator=(const Searching&) = delete;
        ~Searching() { link.m_searching = false; }
        Link& link;
    } searching(*this);
    if (m_observer != nullptr) {
        m_observer->port(port_seen(PortSeen::Kind::SearchStart, {}, nullptr, true));
    }
    const auto on_port = [this, &outer_on_port](const ComFailure& f) {
        if (m_observer != nullptr) {
            m_observer->port(port_seen(PortSeen::Kind::SearchTried, f.name, &f, true));
        }
        if (outer_on_port) {
            outer_on_port(f);
        }
    };
    ComFailure telling;
    for (int n = com_names::kLastPort; n >= com_names::kFirstPort && !(stop && stop()); --n) {
        const std::string name = com_names::com_name(n);
        if (os().keep_out_of_search(name)) {
            const ComFailure kept_out{ComFailure::Kind::KeptOut, name, com_names::device_path(name), 0, {}};
            on_port(kept_out);
            continue;
        }
        if (open(name, kCableBaud) == port_os::kNoHandle) {
            on_port(m_failure);
            if (weight(m_failure) > weight(telling)) {
                telling = m_failure;
            }
            continue;
        }
        purge();
        const std::array<std::uint8_t, 2> probe = {'M', 's'};
        write_frame(probe.data(), probe.size());
        if (read_byte() == 'M' && read_byte() == 's') {
            m_scan_failure = ComFailure{};
            if (m_observer != nullptr) {
                m_observer->port(port_seen(PortSeen::Kind::SearchFound, name, nullptr, true));
            }
            return name;
        }
        close();
        const ComFailure no_echo{ComFailure::Kind::NoEcho, name, com_names::device_path(name), 0, {}};
        on_port(no_echo);
        if (weight(no_echo) > weight(telling)) {
            telling = no_echo;
        }
    }
    m_failure = telling;
    m_scan_failure = telling;
    if (m_observer != nullptr) {
        m_observer->port(port_seen(PortSeen::Kind::SearchEnded, {}, &m_scan_failure, true));
    }
    return kNoPort;
}

void Link::observed(const Incoming& in, ExchangeSeen& seen, bool ok) {
    seen.settled = m_line.dropped;
    in.fill(seen);
    // As last_exchange() would judge it, without asking the port again: a read or a write that failed
    // means the port no longer works.
    const bool port_gone = m_read_failed || !have_port() || (!seen.sent && !seen.out.empty()) ||
                           (seen.answer && seen.answer->fate == BlockFate::NoPort);
    seen.result = !ok && port_gone ? DevExchange::NoPort : m_line.last;
    m_observer->exchange(seen);
}

bool Link::check() {
    Incoming in(*this);
    const bool ok = finish(in, send_command(in, frames::check()) && acknowledged(in));
    if (m_observer != nullptr) {
        ExchangeSeen seen;
        seen.kind = ExchangeSeen::Kind::Check;
        observed(in, seen, ok);
    }
    return ok;
}

std::optional<std::uint8_t> Link::try_read_param(std::uint8_t address) {
    Incoming in(*this);
    std::optional<std::uint8_t> value;
    if (send_command(in, frames::read_param(address))) {
        value = command_reply(in.reply());
    }
    finish(in, value.has_value());
    if (m_observer != nullptr) {
        ExchangeSeen seen;
        seen.kind = ExchangeSeen::Kind::Read;
        seen.address = address;
        seen.read = value;
        observed(in, seen, value.has_value());
    }
    return value;
}

DevExchange Link::last_exchange() {
    // A read that failed, or a port that stopped working, explains any failure; the port is asked only
    // now, so that exchanges cost no more calls for it.
    if (m_line.last != DevExchange::Ok && (m_read_failed || !is_open())) {
        return DevExchange::NoPort;
    }
    return m_line.last;
}

std::optional<std::uint8_t> Link::read_value(std::uint8_t address) {
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        if (const auto value = try_read_param(address)) {
            return value;
        }
    }
    return std::nullopt;
}

bool Link::write_param(std::uint8_t address, std::uint8_t value) {
    Incoming in(*this);
    const bool ok = finish(in, send_command(in, frames::write_param(address, value)) && acknowledged(in));
    if (m_observer != nullptr) {
        ExchangeSeen seen;
        seen.kind = ExchangeSeen::Kind::Write;
        seen.address = address;
        seen.value = value;
        observed(in, seen, ok);
    }
    return ok;
}

// Ends a block exchange whose reply was read.
BlockAnswer Link::block_answered(const Incoming& in, BlockFate fate, bool whole) {
    m_line.unsettled = in.stale();
    m_line.quiet_until = now() + std::chrono::milliseconds(kQuietMs);
    m_line.probation = !whole;
    m_line.unanswered_block.clear();
    if (whole) {
        m_line.last = fate == BlockFate::Stored ? DevExchange::Ok : DevExchange::Refused;
    } else {
        m_line.last = DevExchange::Damaged;
        m_line.block_reply_owed_until = now() + kOwedBlockReply;
    }
    return {fate, whole};
}

// Ends a block exchange that got no reply at all.
BlockAnswer Link::block_unanswered(const Incoming& in, const std::array<std::uint8_t, kBlockFrameSize>& frame) {
    finish(in, false);
    if (last_exchange() == DevExchange::NoPort) {
        return {BlockFate::NoPort, false};
    }
    m_line.unanswered_block.assign(frame.begin(), frame.end());
    m_line.block_reply_owed_until = now() + kOwedBlockReply;
    return {BlockFate::Unseen, false};
}

BlockAnswer Link::put_block(const FirmwareBlock& block) {
    Incoming in(*this);
    const BlockAnswer answer = send_block(block, in);
    if (m_observer != nullptr) {
        ExchangeSeen seen;
        seen.kind = ExchangeSeen::Kind::Block;
        seen.answer = answer;
        observed(in, seen, answer.fate == BlockFate::Stored && answer.clean);
    }
    return answer;
}

BlockAnswer Link::send_block(const FirmwareBlock& block, Incoming& in) {
    const frames::Block frame = frames::block(block);
    const bool again = m_line.unanswered_block.size() == frame.size() &&
                       std::equal(frame.begin(), frame.end(), m_line.unanswered_block.begin());
    // Whether a block frame's reply may still come: only then can an acknowledgement before this frame's
    // echo be one.
    const bool owed = now() < m_line.block_reply_owed_until;
    settle_line();
    m_line.unanswered_block.clear();
    m_read_failed = false;
    bool acknowledgement_before = false;
    if (!m_line.dropped.empty()) {
        if (again) {
            // The same block went unanswered just before, and its reply came while the line settled: it is
            // that block's, late. What it means decides whether the block goes again.
            const BlockFate late = reply_reading::block_reply(m_line.dropped).fate;
            if (late == BlockFate::Stored || late == BlockFate::Unclear) {
                return block_answered(in, late, false);
            }
        } else {
            acknowledgement_before = reply_reading::holds_acknowledgement(m_line.dropped);
        }
    }
    const auto answered_before = [&]() {
        return BlockAnswer{BlockFate::Unseen, false, owed && acknowledgement_before, !owed && acknowledgement_before};
    };

    const bool echoed = in.send(frame.data(), frame.size(), kBlockReplyMs, whole_block_reply, m_line.probation);
    if (m_read_failed || (!echoed && !is_open())) {
        finish(in, false);
        BlockAnswer a = answered_before();
        a.fate = BlockFate::NoPort;
        return a;
    }
    if (!echoed) {
        if (in.echo_missing()) {
            // No echo, or one that stopped. The device may have heard the frame all the same: what came
            // back is its reply, or what is left of it.
            if (in.received().empty()) {
                return with_before(block_unanswered(in, frame), answered_before());
            }
            const reply_reading::BlockReply r = reply_reading::block_reply(in.received());
            return with_before(block_answered(in, r.fate == BlockFate::Unseen ? BlockFate::Unclear : r.fate, false),
                               answered_before());
        }
        finish(in, false);
        m_line.block_reply_owed_until = now() + kOwedBlockReply;
        BlockAnswer a = answered_before();
        a.fate = BlockFate::Unclear;
        return a;
    }
    // An acknowledgement (or what one may have become) before this frame's echo, or inside it, where a
    // cable that echoes by itself puts a late reply, answered an earlier frame.
    acknowledgement_before = acknowledgement_before || reply_reading::holds_acknowledgement(in.lead());
    for (const std::vector<std::uint8_t>& run : in.strays()) {
        acknowledgement_before = acknowledgement_before || reply_reading::holds_acknowledgement(run);
    }
    const reply_reading::BlockReply r = reply_reading::block_reply(in.reply(), owed);
    if (r.fate == BlockFate::Unseen) {
        return with_before(block_unanswered(in, frame), answered_before());
    }
    BlockAnswer a = with_before(block_answered(in, r.fate, r.whole), answered_before());
    if (!owed && r.fate == BlockFate::Stored && r.whole && reply_reading::block_reply(in.reply()).fate != r.fate) {
        // A second acknowledgement came with its own, and was passed over.
        a.stray_passed_over = true;
    }
    return a;
}
