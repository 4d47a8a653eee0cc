// SPDX-License-Identifier: GPL-3.0-or-later
#include "link.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "com_names.h"
#include "crc16.h"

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

// Bytes of a damaged reply follow each other at once: the line is taken to be quiet once nothing came for
// a few byte times, and more than a USB adapter holds received bytes back before it passes them on.
constexpr std::uint32_t kQuietMs = 20;
// A reply that did not come in time may still come: a busy device, an adapter that held it back, a
// loaded machine. After an exchange whose reply (or echo) did not come, the line must stay quiet this
// long before the next request goes out, so that a reply up to half a second late (the exchange itself
// waited 100 ms of that) is taken off the line, not taken for the answer to another request. The
// protocol's replies carry no request: a reply later than this that comes just when another request's
// reply is due, while that one is lost, cannot be told from it.
constexpr auto kLateReply = std::chrono::milliseconds(450);
// A device writes a block into its flash before it answers; erasing and writing a page takes a small
// controller tens of milliseconds, and a cold or worn part longer. Its reply is awaited this long for
// its first byte: a block whose reply is missed is sent again, and a block frame carries no number, so
// the device would store it twice.
constexpr std::uint32_t kBlockReplyMs = 500;
// A line that never goes quiet (a babbling device) is given up on after this many bytes or this long.
constexpr std::size_t kMaxSettleBytes = 1000;
constexpr auto kMaxSettle = std::chrono::milliseconds(1500);
// Bytes that may come before a request's echo: the remains of earlier exchanges that arrived only after
// the purge. With more, the exchange fails rather than guess.
constexpr std::size_t kMaxLeadBytes = 16;
// An echo that differs from the request in at most this many bytes is still taken as its echo: a noisy
// line may damage one. Two requests of different meaning differ in two bytes at least (the argument and
// the check byte).
constexpr std::size_t kEchoTolerance = 1;
// A damaged reply to a block is one reply with at most one byte damaged, lost or put before it by noise;
// more than this many bytes is more than one reply.
constexpr std::size_t kMaxDamagedReply = kReplySize + 1;

constexpr std::array<std::uint8_t, kReplySize> kAckReply = {kReplyStart, kAck, kAckCheck};
constexpr std::array<std::uint8_t, kReplySize> kNakReply = {kReplyStart, kNak, reply_check(kNak)};

// Whole milliseconds from `from` to `to`, rounded up.
std::uint32_t ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return static_cast<std::uint32_t>((us + 999) / 1000);
}

std::size_t differences(const std::uint8_t* got, const std::uint8_t* sent, std::size_t n) {
    std::size_t d = 0;
    for (std::size_t i = 0; i < n; ++i) {
        d += got[i] != sent[i] ? 1 : 0;
    }
    return d;
}

// How many bytes must be changed, put in or taken out to turn `got` into `reply`.
std::size_t distance(const std::vector<std::uint8_t>& got, const std::array<std::uint8_t, kReplySize>& reply) {
    std::array<std::size_t, kReplySize + 1> row{};
    for (std::size_t j = 0; j <= kReplySize; ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= got.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= kReplySize; ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (got[i - 1] == reply[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[kReplySize];
}

// What the bytes that came after a block's echo mean. A refusal and an acknowledgement differ in two
// bytes, so one damaged, lost or stray byte leaves a reply nearer the one the device sent, or (a damaged
// code byte, a damaged check byte) as near the one as the other: that cannot be told.
BlockFate meaning(const std::vector<std::uint8_t>& reply) {
    if (reply.empty()) {
        return BlockFate::Unseen;
    }
    if (reply.size() > kMaxDamagedReply) {
        return BlockFate::Unclear;
    }
    const std::size_t to_ack = distance(reply, kAckReply);
    const std::size_t to_nak = distance(reply, kNakReply);
    if (to_ack == to_nak) {
        return BlockFate::Unclear;
    }
    return to_ack < to_nak ? BlockFate::Stored : BlockFate::NotStored;
}

// Whether `bytes` hold something an acknowledgement may have become on a noisy line.
bool holds_acknowledgement(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t from = 0; from < bytes.size(); ++from) {
        for (std::size_t n = kReplySize - 1; n <= kMaxDamagedReply && from + n <= bytes.size(); ++n) {
            const std::vector<std::uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                  bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
            if (distance(piece, kAckReply) <= 1) {
                return true;
            }
        }
    }
    return false;
}

std::array<std::uint8_t, kBlockFrameSize> block_frame(const FirmwareBlock& block) {
    std::array<std::uint8_t, kBlockFrameSize> frame{};
    frame[0] = kFrameStart;
    frame[1] = kReplyStart;
    frame[2] = kOpBlock;
    std::uint16_t crc = kCrc16Start;
    for (std::size_t i = 0; i < block.size(); ++i) {
        frame[3 + i] = block[i];
        crc = crc16_update(crc, block[i]);
    }
    frame[kBlockFrameSize - 2] = static_cast<std::uint8_t>(crc >> 8);
    frame[kBlockFrameSize - 1] = static_cast<std::uint8_t>(crc & 0xFFU);
    return frame;
}

}  // namespace

// The bytes that came back after a request, from its echo on: read from the port as the reply needs
// them, after the ones the echo search had already read.
class Link::Incoming {
public:
    explicit Incoming(Link& link) : m_link(link) {}

    // Sends `frame` and reads its echo. The echo is looked for among the incoming bytes, so that bytes
    // of an earlier exchange that arrive before it cannot pass for it. An echo that is nowhere to be
    // seen, as from a cable that damages what it returns, is taken to be the first bytes that came, as
    // many as were sent. False when the echo stopped coming: the request is not on the line.
    bool send(const std::uint8_t* frame, std::size_t n) {
        m_link.purge();
        for (std::size_t i = 0; i < n; ++i) {
            m_link.write_byte(frame[i]);
        }
        m_got.clear();
        std::uint8_t b = 0;
        while (m_got.size() < n) {
            if (!m_link.read_one(b)) {
                m_echo_missing = true;
                return false;
            }
            m_got.push_back(b);
        }
        for (std::size_t lead = 0;; ++lead) {
            if (differences(m_got.data() + lead, frame, n) <= kEchoTolerance) {
                m_lead = lead;
                m_next = lead + n;
                return true;
            }
            if (lead == kMaxLeadBytes) {
                break;  // bytes keep coming, none of them our echo
            }
            if (!m_link.read_one(b)) {
                // The line went quiet. Just an echo's and a reply's worth came: the cable damaged the
                // echo, and the reply follows it.
                if (m_got.size() <= n + kReplySize) {
                    m_next = n;
                    return true;
                }
                break;
            }
            m_got.push_back(b);
        }
        m_unrecognised = true;
        return false;
    }

    // Whether bytes of an earlier exchange came before the echo.
    bool stale() const { return m_lead > 0; }
    // Those bytes.
    std::vector<std::uint8_t> lead() const {
        return {m_got.begin(), m_got.begin() + static_cast<std::ptrdiff_t>(m_lead)};
    }
    // Everything that came back, when the echo did not.
    const std::vector<std::uint8_t>& received() const { return m_got; }
    bool echo_missing() const { return m_echo_missing; }
    // Whether something the exchange waited for did not come: it may still come late.
    bool missing() const { return m_echo_missing || m_reply_missing; }

    // The next reply byte, the first one awaited `first_ms`; false when it did not come in time.
    bool next(std::uint8_t& b, std::uint32_t first_ms = kByteTimeoutMs) {
        if (m_next < m_got.size()) {
            b = m_got[m_next++];
            ++m_reply_bytes;
            return true;
        }
        if (!m_link.read_within(b, m_reply_bytes == 0 ? first_ms : kByteTimeoutMs)) {
            m_reply_missing = m_reply_bytes == 0;
            return false;
        }
        ++m_reply_bytes;
        return true;
    }

    // Why a failed exchange failed, as far as these bytes tell.
    DevExchange failure() const {
        if (m_echo_missing) {
            return DevExchange::NoEcho;
        }
        if (m_unrecognised) {
            return DevExchange::Damaged;
        }
        return m_reply_missing ? DevExchange::NoReply : DevExchange::Damaged;
    }

private:
    Link& m_link;
    std::vector<std::uint8_t> m_got;
    std::size_t m_lead = 0;
    std::size_t m_next = 0;
    bool m_echo_missing = false;
    bool m_reply_missing = false;
    bool m_unrecognised = false;
    int m_reply_bytes = 0;
};

Link::Link(port_os::PortOs* os) : m_os(os) {}

Link::~Link() {
    close();
}

port_os::PortOs& Link::os() const {
    return m_os != nullptr ? *m_os : port_os::current();
}

Link::Clock::time_point Link::now() const {
    return os().time_now();
}

// Records why opening `name` failed at a step whose failure means `kind` when the operating system
// names no better reason.
port_os::Handle Link::open_failed(const std::string& name, ComFailure::Kind kind) {
    const port_os::PortError e = os().last_error();
    m_failure = ComFailure{kind, name, com_names::device_path(name), e.code, e.text};
    if (kind == ComFailure::Kind::Other ||
        (kind == ComFailure::Kind::NotSerial && e.kind != port_os::ErrorKind::None)) {
        m_failure.kind = failure_kind(e.kind);
    }
    return port_os::kNoHandle;
}

void Link::set_read_wait(std::uint32_t ms) {
    port_os::Timeouts t;
    t.read_total_constant = ms;
    t.write_total_constant = kByteTimeoutMs;
    os().set_timeouts(m_handle, t);
}

// One byte within the read time-out; false when none came. Unlike read_byte(), a byte 0 and no byte are
// told apart, and a read that failed is noted: the port no longer works.
bool Link::read_one(std::uint8_t& b) {
    if (!have_port()) {
        return false;
    }
    switch (os().read_byte(m_handle, b)) {
        case port_os::ReadResult::Byte:
            return true;
        case port_os::ReadResult::TimedOut:
            return false;
        case port_os::ReadResult::Failed:
            m_read_failed = true;
            return false;
    }
    return false;
}

// One byte within `ms`.
bool Link::read_within(std::uint8_t& b, std::uint32_t ms) {
    if (!have_port()) {
        return false;
    }
    if (ms == kByteTimeoutMs) {
        return read_one(b);
    }
    set_read_wait(ms);
    const bool got = read_one(b);
    set_read_wait(kByteTimeoutMs);
    return got;
}

// Reads what comes until nothing did for `quiet_ms` (the first byte is awaited `first_ms`), at most
// `max` bytes in all.
void Link::collect(std::vector<std::uint8_t>& into, std::uint32_t first_ms, std::uint32_t quiet_ms, std::size_t max) {
    std::uint8_t b = 0;
    if (into.size() >= max || !read_within(b, first_ms)) {
        return;
    }
    into.push_back(b);
    set_read_wait(quiet_ms);
    while (into.size() < max && read_one(b)) {
        into.push_back(b);
    }
    set_read_wait(kByteTimeoutMs);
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
    bool waited = false;
    std::uint8_t b = 0;
    while (m_line.dropped.size() < kMaxSettleBytes) {
        const Clock::time_point t = now();
        const Clock::time_point until = std::min(deadline, give_up);
        if (t >= until) {
            break;
        }
        set_read_wait(std::max<std::uint32_t>(ms_between(t, until), 1));
        waited = true;
        if (!read_one(b)) {
            break;
        }
        m_line.dropped.push_back(b);
        deadline = std::max(deadline, now() + std::chrono::milliseconds(kQuietMs));
    }
    if (waited) {
        set_read_wait(kByteTimeoutMs);
    }
}

// After a reply taken while on probation: true when nothing follows it. Bytes right behind it mean that
// it, or they, answered an earlier request that went unanswered; they are `extra`.
bool Link::quiet_after_reply(std::vector<std::uint8_t>& extra) {
    collect(extra, kQuietMs, kQuietMs, kMaxSettleBytes);
    return extra.empty();
}

// Ends an exchange: after a failed one, or one that found stale bytes on the line, the line settles
// before the next. A reply taken on probation counts only when the line stays quiet after it.
bool Link::finish(const Incoming& in, bool ok) {
    DevExchange result = ok ? DevExchange::Ok : in.failure();
    if (ok && m_line.probation) {
        std::vector<std::uint8_t> extra;
        if (!quiet_after_reply(extra)) {
            ok = false;
            result = DevExchange::Damaged;
        }
    }
    const bool missing = !ok && in.missing();
    m_line.unsettled = !ok || in.stale();
    m_line.quiet_until = now() + (missing ? kLateReply : std::chrono::milliseconds(kQuietMs));
    m_line.probation = !ok && (m_line.probation || missing);
    m_line.last = result;
    return ok;
}

// Sends a command frame and finds its echo.
bool Link::send_command(Incoming& in, std::uint8_t opcode, std::uint8_t arg1, std::uint8_t arg2) {
    const std::array<std::uint8_t, kCommandFrameSize> frame = {
        kFrameStart, kReplyStart, opcode, arg1, arg2, command_check(opcode, arg1, arg2)};
    settle_line();
    m_line.unanswered_block.clear();
    m_read_failed = false;
    return in.send(frame.data(), frame.size());
}

// Reads "M", "O", 0x9C, stopping at the first wrong byte.
bool Link::read_ack(Incoming& in) {
    std::uint8_t b = 0;
    return in.next(b) && b == kReplyStart && in.next(b) && b == kAck && in.next(b) && b == kAckCheck;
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
    layer.purge(h);
    m_handle = opened.release();
    m_name = name;
    m_line = LineState{};
    m_read_failed = false;
    m_failure = ComFailure{};
    return m_handle;
}

void Link::purge() {
    if (have_port()) {
        os().purge(m_handle);
    }
}

void Link::close() {
    if (have_port()) {
        os().close(m_handle);
        m_handle = port_os::kNoHandle;
        m_name.clear();
        m_line = LineState{};
        m_low_latency = port_os::LowLatency::NotAsked;
    }
}

std::uint8_t Link::read_byte() {
    std::uint8_t b = 0;
    if (!have_port() || os().read_byte(m_handle, b) != port_os::ReadResult::Byte) {
        return 0;
    }
    return b;
}

void Link::write_byte(std::uint8_t b) {
    if (have_port()) {
        os().write_byte(m_handle, b);
    }
}

bool Link::is_open() {
    port_os::LineSettings settings;
    return have_port() && os().get_settings(m_handle, settings) && settings.baud == kCableBaud;
}

std::string Link::find_cable(const std::function<void(const ComFailure&)>& on_port, const std::function<bool()>& stop) {
    ComFailure telling;
    for (int n = com_names::kLastPort; n >= com_names::kFirstPort && !(stop && stop()); --n) {
        const std::string name = com_names::com_name(n);
        if (os().keep_out_of_search(name)) {
            const ComFailure kept_out{ComFailure::Kind::KeptOut, name, com_names::device_path(name), 0, {}};
            if (on_port) {
                on_port(kept_out);
            }
            continue;
        }
        if (open(name, kCableBaud) == port_os::kNoHandle) {
            if (on_port) {
                on_port(m_failure);
            }
            if (weight(m_failure) > weight(telling)) {
                telling = m_failure;
            }
            continue;
        }
        purge();
        write_byte('M');
        write_byte('s');
        if (read_byte() == 'M' && read_byte() == 's') {
            m_scan_failure = ComFailure{};
            return name;
        }
        close();
        const ComFailure no_echo{ComFailure::Kind::NoEcho, name, com_names::device_path(name), 0, {}};
        if (on_port) {
            on_port(no_echo);
        }
        if (weight(no_echo) > weight(telling)) {
            telling = no_echo;
        }
    }
    m_failure = telling;
    m_scan_failure = telling;
    return kNoPort;
}

bool Link::check() {
    Incoming in(*this);
    return finish(in, send_command(in, kOpCheck, kCheckArg1, kCheckArg2) && read_ack(in));
}

std::optional<std::uint8_t> Link::try_read_param(std::uint8_t address) {
    Incoming in(*this);
    if (!send_command(in, kOpRead, address, kReadArg2)) {
        finish(in, false);
        return std::nullopt;
    }
    std::uint8_t start = 0;
    if (!in.next(start) || start != kReplyStart) {
        finish(in, false);
        return std::nullopt;
    }
    // Both bytes are read before deciding: a value reply is always three bytes long.
    std::uint8_t value = 0;
    std::uint8_t check = 0;
    const bool have_value = in.next(value);
    const bool have_check = have_value && in.next(check);
    if (!finish(in, have_check && check == reply_check(value))) {
        return std::nullopt;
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
    return finish(in, send_command(in, kOpWrite, address, value) && read_ack(in));
}

// Ends a block exchange whose reply was read whole, or read until the line went quiet.
BlockAnswer Link::block_answered(const Incoming& in, BlockFate fate, bool clean, bool earlier_reply) {
    m_line.unsettled = in.stale();
    m_line.quiet_until = now() + std::chrono::milliseconds(kQuietMs);
    m_line.probation = !clean;
    m_line.unanswered_block.clear();
    if (clean) {
        m_line.last = fate == BlockFate::Stored ? DevExchange::Ok : DevExchange::Refused;
    } else {
        m_line.last = DevExchange::Damaged;
    }
    return {fate, clean, earlier_reply};
}

// Ends a block exchange that got no reply at all.
BlockAnswer Link::block_unanswered(const Incoming& in, const std::array<std::uint8_t, kBlockFrameSize>& frame,
                                   bool earlier_reply) {
    finish(in, false);
    if (last_exchange() == DevExchange::NoPort) {
        return {BlockFate::NoPort, false, earlier_reply};
    }
    m_line.unanswered_block.assign(frame.begin(), frame.end());
    return {BlockFate::Unseen, false, earlier_reply};
}

BlockAnswer Link::put_block(const FirmwareBlock& block) {
    const std::array<std::uint8_t, kBlockFrameSize> frame = block_frame(block);
    const bool again = m_line.unanswered_block.size() == frame.size() &&
                       std::equal(frame.begin(), frame.end(), m_line.unanswered_block.begin());
    settle_line();
    m_line.unanswered_block.clear();
    m_read_failed = false;
    bool earlier_reply = false;
    if (!m_line.dropped.empty()) {
        if (again) {
            // The same block went unanswered just before, and its reply came while the line settled: it is
            // that block's, late. What it means decides whether the block goes again.
            const BlockFate late = meaning(m_line.dropped);
            if (late != BlockFate::NotStored) {
                const Incoming none(*this);
                return block_answered(none, late, false, false);
            }
        } else {
            earlier_reply = holds_acknowledgement(m_line.dropped);
        }
    }

    Incoming in(*this);
    if (!in.send(frame.data(), frame.size())) {
        if (m_read_failed || !is_open()) {
            finish(in, false);
            return {BlockFate::NoPort, false, earlier_reply};
        }
        if (!in.echo_missing()) {
            finish(in, false);
            return {BlockFate::Unclear, false, earlier_reply};
        }
        // No echo. The device may have heard the frame all the same: what comes back within a block's
        // reply time is its reply.
        std::vector<std::uint8_t> reply = in.received();
        collect(reply, reply.empty() ? kBlockReplyMs : kQuietMs, kQuietMs, kMaxSettleBytes);
        if (reply.empty()) {
            return block_unanswered(in, frame, earlier_reply);
        }
        return block_answered(in, meaning(reply), false, earlier_reply);
    }
    earlier_reply = earlier_reply || holds_acknowledgement(in.lead());

    std::vector<std::uint8_t> reply;
    std::uint8_t b = 0;
    if (!in.next(b, kBlockReplyMs)) {
        return block_unanswered(in, frame, earlier_reply);
    }
    reply.push_back(b);
    bool cut = false;
    while (reply.size() < kReplySize && !cut) {
        cut = !in.next(b);
        if (!cut) {
            reply.push_back(b);
        }
    }
    const bool ack = std::equal(reply.begin(), reply.end(), kAckReply.begin(), kAckReply.end());
    const bool nak = std::equal(reply.begin(), reply.end(), kNakReply.begin(), kNakReply.end());
    if (ack || nak) {
        if (m_line.probation) {
            // A block sent again after its reply went missing: a second acknowledgement right behind
            // this reply means the device answered both, and stored the block twice.
            std::vector<std::uint8_t> extra;
            if (!quiet_after_reply(extra) && holds_acknowledgement(extra)) {
                return block_answered(in, BlockFate::Unclear, false, earlier_reply);
            }
        }
        return block_answered(in, ack ? BlockFate::Stored : BlockFate::NotStored, true, earlier_reply);
    }
    // Damaged or cut short: its rest, and whatever noise came with it, is read before deciding. A byte
    // that did not come may still come late.
    collect(reply, cut ? kByteTimeoutMs : kQuietMs, kQuietMs, kMaxSettleBytes);
    return block_answered(in, meaning(reply), false, earlier_reply);
}

Link& the_link() {
    // Made once and never destroyed: the program's port is closed by the program (com_close) while the
    // port layer still exists, not at some point of static destruction.
    static Link* const link = new Link();
    return *link;
}
