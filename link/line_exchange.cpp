// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_exchange.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "frames.h"
#include "link_observer.h"
#include "reply_reading.h"

namespace {

using namespace protocol;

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
class LineExchange::Incoming {
public:
    using Whole = bool (*)(const std::vector<std::uint8_t>&);

    explicit Incoming(LineExchange& exchange) : m_exchange(exchange) {}

    // Sends `frame` in one write and reads what comes back: the echo, then the reply, until `whole` says
    // the reply is complete or the line stays quiet. The first reply byte is awaited `first_reply_ms`
    // after the echo. With `quiet_after`, a whole reply is read on until the line is quiet as well: a
    // reply taken right after one went missing counts only when nothing follows it. False when no echo
    // could be found: nothing came back, the echo stopped coming, or nothing among the bytes is it.
    bool send(const std::uint8_t* frame, std::size_t n, std::uint32_t first_reply_ms, Whole whole, bool quiet_after) {
        m_exchange.m_link.com_purge();
        m_got.clear();
        if (m_exchange.m_link.observer() != nullptr) {
            m_frame.assign(frame, frame + n);
        }
        if (!m_exchange.write_frame(frame, n)) {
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
            if (m_got.size() >= kMaxExchangeBytes || !m_exchange.read_more(m_got, wait, kMaxExchangeBytes)) {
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

    LineExchange& m_exchange;
    std::vector<std::uint8_t> m_got;
    std::vector<std::uint8_t> m_frame;  // a copy of the request, kept only for an observer
    bool m_sent = false;
    reply_reading::Echo m_echo;
    bool m_echo_missing = false;
    bool m_unrecognised = false;
};

void LineExchange::reset() {
    m_line = LineState{};
    m_read_failed = false;
}

bool LineExchange::have_port() const {
    return m_link.handle() != port_os::kNoHandle;
}

LineExchange::Clock::time_point LineExchange::now() const {
    return m_link.os().time_now();
}

// Sends a whole frame in one write.
bool LineExchange::write_frame(const std::uint8_t* data, std::size_t n) {
    return have_port() && m_link.os().write(m_link.handle(), data, n);
}

// Adds what arrives within `wait_ms` (all that has arrived, once the first byte is there) to `into`, up
// to `max` bytes in all; false when nothing came. A read that failed is noted: the port no longer works.
bool LineExchange::read_more(std::vector<std::uint8_t>& into, std::uint32_t wait_ms, std::size_t max) {
    if (!have_port() || into.size() >= max) {
        return false;
    }
    std::array<std::uint8_t, 256> buf{};
    std::size_t got = 0;
    switch (m_link.os().read(m_link.handle(), buf.data(), std::min(buf.size(), max - into.size()), wait_ms, got)) {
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
void LineExchange::settle_line() {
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
bool LineExchange::finish(const Incoming& in, bool ok) {
    const DevExchange result = ok ? DevExchange::Ok : in.failure();
    const bool missing = !ok && in.missing();
    m_line.unsettled = !ok || in.stale();
    m_line.quiet_until = now() + (missing ? kLateReply : std::chrono::milliseconds(kQuietMs));
    m_line.probation = !ok && (m_line.probation || missing);
    m_line.last = result;
    return ok;
}

// Sends a command frame and reads its echo and its three-byte reply.
bool LineExchange::send_command(Incoming& in, const frames::Command& frame) {
    settle_line();
    m_line.unanswered_block.clear();
    m_read_failed = false;
    return in.send(frame.data(), frame.size(), kByteTimeoutMs, whole_command_reply, m_line.probation);
}

// "M", "O", 0x9C.
bool LineExchange::acknowledged(const Incoming& in) {
    return command_reply(in.reply()) == std::optional<std::uint8_t>(kAck);
}

void LineExchange::observed(const Incoming& in, ExchangeSeen& seen, bool ok) {
    seen.settled = m_line.dropped;
    in.fill(seen);
    // As last_exchange() would judge it, without asking the port again: a read or a write that failed
    // means the port no longer works.
    const bool port_gone = m_read_failed || !have_port() || (!seen.sent && !seen.out.empty()) ||
                           (seen.answer && seen.answer->fate == BlockFate::NoPort);
    seen.result = !ok && port_gone ? DevExchange::NoPort : m_line.last;
    m_link.observer()->exchange(seen);
}

bool LineExchange::dev_check() {
    Incoming in(*this);
    const bool ok = finish(in, send_command(in, frames::check()) && acknowledged(in));
    if (m_link.observer() != nullptr) {
        ExchangeSeen seen;
        seen.kind = ExchangeSeen::Kind::Check;
        observed(in, seen, ok);
    }
    return ok;
}

std::optional<std::uint8_t> LineExchange::dev_read_param(std::uint8_t address) {
    Incoming in(*this);
    std::optional<std::uint8_t> value;
    if (send_command(in, frames::read_param(address))) {
        value = command_reply(in.reply());
    }
    finish(in, value.has_value());
    if (m_link.observer() != nullptr) {
        ExchangeSeen seen;
        seen.kind = ExchangeSeen::Kind::Read;
        seen.address = address;
        seen.read = value;
        observed(in, seen, value.has_value());
    }
    return value;
}

DevExchange LineExchange::last_exchange() {
    // A read that failed, or a port that stopped working, explains any failure; the port is asked only
    // now, so that exchanges cost no more calls for it.
    if (m_line.last != DevExchange::Ok && (m_read_failed || !m_link.com_is_open())) {
        return DevExchange::NoPort;
    }
    return m_line.last;
}

bool LineExchange::dev_write_param(std::uint8_t address, std::uint8_t value) {
    Incoming in(*this);
    const bool ok = finish(in, send_command(in, frames::write_param(address, value)) && acknowledged(in));
    if (m_link.observer() != nullptr) {
        ExchangeSeen seen;
        seen.kind = ExchangeSeen::Kind::Write;
        seen.address = address;
        seen.value = value;
        observed(in, seen, ok);
    }
    return ok;
}

// Ends a block exchange whose reply was read.
BlockAnswer LineExchange::block_answered(const Incoming& in, BlockFate fate, bool whole) {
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
BlockAnswer LineExchange::block_unanswered(const Incoming& in, const frames::Block& frame) {
    finish(in, false);
    if (last_exchange() == DevExchange::NoPort) {
        return {BlockFate::NoPort, false};
    }
    m_line.unanswered_block.assign(frame.begin(), frame.end());
    m_line.block_reply_owed_until = now() + kOwedBlockReply;
    return {BlockFate::Unseen, false};
}

BlockAnswer LineExchange::dev_send_block(const FirmwareBlock& block) {
    Incoming in(*this);
    const BlockAnswer answer = send_block(block, in);
    if (m_link.observer() != nullptr) {
        ExchangeSeen seen;
        seen.kind = ExchangeSeen::Kind::Block;
        seen.answer = answer;
        observed(in, seen, answer.fate == BlockFate::Stored && answer.clean);
    }
    return answer;
}

BlockAnswer LineExchange::send_block(const FirmwareBlock& block, Incoming& in) {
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
    if (m_read_failed || (!echoed && !m_link.com_is_open())) {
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
