// SPDX-License-Identifier: GPL-3.0-or-later
// The device link: one serial port, the scan for the echoing cable, and the device's command protocol
// over the port. A Link never throws and never shows anything; failures come back as -1, false, 0 or
// "0", and the link keeps why, as values (outcomes.h): the words for them are the front ends'
// (engine/port_reason).
//
// There is no program-wide link. Whoever talks to a cable owns a Link for it and hands it to the engine:
// kiwel makes one for its run, the window's line thread owns one, each test makes its own. A second
// cable is a second Link.
//
// In the protocol's own terms: open/close/purge/read_byte/write_byte/is_open/find_cable are the port's
// com_open, com_close, com_purge, com_read_byte, com_write_byte, com_is_open and com_find_cable;
// check/try_read_param/write_param/put_block are the device's dev_check, dev_read_param,
// dev_write_param and dev_send_block; handle() is port_handle. comport.h gives the ones the program
// calls by those names.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outcomes.h"
#include "port_os.h"
#include "protocol.h"

class LinkObserver;
struct ExchangeSeen;

inline constexpr std::uint32_t kCableBaud = 19200;
// The port name that stands for no port: what a search that found no cable gives.
inline constexpr const char* kNoPort = "0";
// A value is read up to this many times before it counts as unreadable.
inline constexpr int kReadTries = 3;

class Link {
public:
    // A link over the port layer `os`, which must outlive it: the platform's own backend unless a test
    // or the simulator gives another.
    explicit Link(port_os::PortOs& os = port_os::platform());
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // --- The port ---------------------------------------------------------------------------------
    // Opens the named port at `baud`, 8N1, with a 100 ms read and write time-out, and makes it this
    // link's. Returns its handle, or -1 with the link's port left as it was. A port the link had before
    // is not closed here.
    port_os::Handle open(const std::string& name, std::uint32_t baud);
    // Discards what waits in both directions of the port.
    void purge();
    // Closes the port; nothing happens when there is none.
    void close();
    // One byte, waiting at most 100 ms; 0 when nothing came, the read failed or there is no port.
    std::uint8_t read_byte();
    // Sends one byte; a failure is not reported.
    void write_byte(std::uint8_t b);
    // True while the port's settings can still be read and show 19200 baud.
    bool is_open();
    // Tries \\.\COM100 down to \\.\COM1 for a port that echoes "Ms", telling `on_port` (when given) of
    // every port tried that is not the cable, and why. Returns the first such name with that port left
    // open, or "0" with every port it opened closed again. When `stop` (if given) says so before a
    // port, the search ends there as one that found nothing.
    std::string find_cable(const std::function<void(const ComFailure&)>& on_port = {},
                           const std::function<bool()>& stop = {});

    port_os::Handle handle() const { return m_handle; }
    // The port layer the link works through.
    port_os::PortOs& os() const { return *m_os; }
    // The name the port was opened under; "" when there is none.
    const std::string& port_name() const { return m_name; }
    // Why the last open failed, or the last scan found nothing. For a scan: the failure that tells the
    // most, one on a USB port before one on a built-in port; then a port the user may not open, or one
    // held by another program, before one that did not echo, before a missing one.
    const ComFailure& last_failure() const { return m_failure; }
    // The failure of the last scan that found nothing, kept until a scan finds the cable.
    const ComFailure& last_scan_failure() const { return m_scan_failure; }
    // Whether the open port's driver hands on received bytes at once (asked for at open).
    port_os::LowLatency low_latency() const { return m_low_latency; }
    // Whether the open port is kept by a lock file that other programs see.
    port_os::LockFile lock_file() const { return m_lock_file; }

    // --- The device's exchanges -------------------------------------------------------------------
    // Each sends its request in one write, finds the request's echo among the bytes that come back, past
    // any stray, stale or damaged ones, and reads the three-byte reply after it. The bytes are judged by
    // their order alone, so that a program that was not run in time and reads them late judges them the
    // same. An exchange fails when its echo stops coming. After a failed exchange the next one first
    // waits for the line to fall quiet, so that what was still on its way (the rest of a damaged reply,
    // a late reply) cannot shift it: after a reply that did not come, the line must stay quiet for about
    // half a second. A reply taken right after one went missing counts only when nothing follows it.

    // Presence check: true when the device acknowledges.
    bool check();
    // Reads one parameter in one exchange; no value when the device gave no valid reply.
    std::optional<std::uint8_t> try_read_param(std::uint8_t address);
    // Reads one parameter, trying up to kReadTries exchanges; no value when none got a valid reply.
    std::optional<std::uint8_t> read_value(std::uint8_t address);
    // Writes one parameter: true when the device acknowledges.
    bool write_param(std::uint8_t address, std::uint8_t value);
    // Sends one block and reads its reply for what it means. The first reply byte is awaited longer than
    // a command's, since the device writes its flash first. A reply that is not exactly the
    // acknowledgement or the refusal is read until the line is quiet before it is judged; stray bytes
    // beside a whole reply change nothing unless they may be a second reply. When the same block went unanswered just
    // before and its late reply turns up while the line settles, that reply is taken for this block's and the frame is
    // not sent again.
    BlockAnswer put_block(const FirmwareBlock& block);
    // How the last exchange ended.
    DevExchange last_exchange();

    // --- Watching -----------------------------------------------------------------------------------
    // Hands every exchange, every step of the port and of the cable search to `observer` (link_observer.h)
    // from now on; nullptr: to none. The observer must outlive the link or be taken off first.
    void set_observer(LinkObserver* observer) { m_observer = observer; }
    LinkObserver* observer() const { return m_observer; }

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

    bool have_port() const { return m_handle != port_os::kNoHandle; }
    Clock::time_point now() const;
    port_os::Handle open_failed(const std::string& name, ComFailure::Kind kind);

    bool write_frame(const std::uint8_t* data, std::size_t n);
    bool read_more(std::vector<std::uint8_t>& into, std::uint32_t wait_ms, std::size_t max);
    void settle_line();
    bool finish(const Incoming& in, bool ok);
    bool send_command(Incoming& in, const std::array<std::uint8_t, protocol::kCommandFrameSize>& frame);
    static bool acknowledged(const Incoming& in);
    BlockAnswer block_answered(const Incoming& in, BlockFate fate, bool whole);
    BlockAnswer block_unanswered(const Incoming& in, const std::array<std::uint8_t, protocol::kBlockFrameSize>& frame);
    BlockAnswer send_block(const FirmwareBlock& block, Incoming& in);
    // Tells the observer (there is one) of an exchange that has ended, `seen` filled with what `in` saw.
    void observed(const Incoming& in, ExchangeSeen& seen, bool ok);

    port_os::PortOs* m_os;
    port_os::Handle m_handle = port_os::kNoHandle;
    std::string m_name;
    ComFailure m_failure;
    ComFailure m_scan_failure;
    port_os::LowLatency m_low_latency = port_os::LowLatency::NotAsked;
    port_os::LockFile m_lock_file = port_os::LockFile::NotUsed;
    LineState m_line;
    bool m_read_failed = false;  // a read of the last exchange failed: the port no longer works
    LinkObserver* m_observer = nullptr;
    bool m_searching = false;  // a cable search runs: its opens and closes are told as the ports it tried
};
