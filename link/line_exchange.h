// SPDX-License-Identifier: GPL-3.0-or-later
// The device's exchanges over a Link's port, and what the line holds between them. Private to the link:
// link.cpp and line_exchange.cpp include it; everyone else calls Link's dev_check, dev_read_param,
// dev_write_param, dev_send_block and last_exchange, which hand over to it.
//
// Each exchange sends its request in one write, finds the request's echo among the bytes that come
// back, past any stray, stale or damaged ones, and reads the three-byte reply after it. The bytes are
// judged by their order alone, so that a program that was not run in time and reads them late judges
// them the same. It works through the port's calls only (its port layer and handle, com_purge, com_is_open,
// its observer); what it keeps of the line is its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "exchange_port.h"
#include "frames.h"
#include "outcomes.h"
#include "protocol.h"

struct ExchangeSeen;

class LineExchange {
public:
    // The exchanges over `port`, which owns this and outlives it.
    explicit LineExchange(ExchangePort& port) : m_link(port) {}
    LineExchange(const LineExchange&) = delete;
    LineExchange& operator=(const LineExchange&) = delete;

    // The port was opened or closed: nothing of the line before it counts any more.
    void reset();

    bool dev_check();
    std::optional<std::uint8_t> dev_read_param(std::uint8_t address);
    bool dev_write_param(std::uint8_t address, std::uint8_t value);
    BlockAnswer dev_send_block(const FirmwareBlock& block);
    DevExchange last_exchange();

private:
    class Incoming;
    using Clock = std::chrono::steady_clock;

    // What an exchange leaves for the next one.
    struct LineState {
        // Bytes of the last exchange may still be on their way: the next one first waits for a quiet
        // line until `quiet_until`, and for a few byte times after the last byte that comes.
        bool unsettled = false;
        Clock::time_point quiet_until;
        // A reply went missing: it may still come late, just when the reply of a later request is due.
        // The next reply taken must be followed by a quiet line, or it may not be the one it seems.
        bool probation = false;
        DevExchange last = DevExchange::Ok;
        // What the last wait for a quiet line took off it.
        std::vector<std::uint8_t> dropped;
        // The last block frame that went unanswered, and whose late reply would therefore be its own.
        std::vector<std::uint8_t> unanswered_block;
        // Until then a block frame's reply may still come: one went without a whole reply. An
        // acknowledgement before a later frame's echo may be it; after then, or before any, it is none.
        Clock::time_point block_reply_owed_until{};
    };

    bool have_port() const;
    Clock::time_point now() const;

    bool write_frame(const std::uint8_t* data, std::size_t n);
    bool read_more(std::vector<std::uint8_t>& into, std::uint32_t wait_ms, std::size_t max);
    void settle_line();
    bool finish(const Incoming& in, bool ok);
    bool send_command(Incoming& in, const frames::Command& frame);
    static bool acknowledged(const Incoming& in);
    BlockAnswer block_answered(const Incoming& in, BlockFate fate, bool whole);
    BlockAnswer block_unanswered(const Incoming& in, const frames::Block& frame);
    BlockAnswer send_block(const FirmwareBlock& block, Incoming& in);
    // Tells the link's observer (it has one) of an exchange that has ended, `seen` filled with what `in`
    // saw.
    void observed(const Incoming& in, ExchangeSeen& seen, bool ok);

    ExchangePort& m_link;
    LineState m_line;
    bool m_read_failed = false;  // a read of the last exchange failed: the port no longer works
};
