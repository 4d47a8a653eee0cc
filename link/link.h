// SPDX-License-Identifier: GPL-3.0-or-later
// The device link: one serial port and the device's command protocol over it. A Link never throws and
// never shows anything; failures come back as -1, false or no value, and the link keeps why, as values
// (outcomes.h): the words for them are the front ends' (engine/port_reason).
//
// There is no program-wide link. Whoever talks to a cable owns a Link for it and hands it to the engine:
// kiwel makes one for its run, the window's line thread owns one, each test makes its own. A second
// cable is a second Link.
//
// Its calls carry the protocol's own names: com_open, com_close, com_purge and com_is_open for the port,
// dev_check, dev_read_param, dev_write_param and dev_send_block for the device. The search for the
// cable is com_find_cable (cable_search.h), over these calls; the frames are frames.h's, the exchanges
// that carry them line_exchange's, which no front end sees.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "exchange_port.h"
#include "outcomes.h"
#include "port_os.h"
#include "protocol.h"

class LineExchange;
class LinkObserver;

inline constexpr std::uint32_t kCableBaud = 19200;
// The port name that stands for no port: what a search that found no cable gives.
inline constexpr const char* kNoPort = "0";
// A value is read up to this many times before it counts as unreadable.
inline constexpr int kReadTries = 3;

class Link final : public ExchangePort {
public:
    // A link over the port layer `os`, which must outlive it: the platform's own backend unless a test
    // or the simulator gives another.
    explicit Link(port_os::PortOs& os = port_os::platform());
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // --- The port ---------------------------------------------------------------------------------
    // Opens the named port at `baud`, 8N1, with a kByteTimeoutMs read and write time-out, and makes it
    // this link's. Returns its handle, or -1 with the link's port left as it was. A port the link had
    // before is not closed here.
    port_os::Handle com_open(const std::string& name, std::uint32_t baud);
    // Discards what waits in both directions of the port.
    void com_purge() override;
    // Closes the port; nothing happens when there is none.
    void com_close();
    // True while the port's settings can still be read and show 19200 baud.
    bool com_is_open() override;

    port_os::Handle handle() const override { return m_handle; }
    // The port layer the link works through.
    port_os::PortOs& os() const override { return *m_os; }
    // The name the port was opened under; "" when there is none.
    const std::string& port_name() const { return m_name; }
    // Why the last open failed, or the last scan found nothing. For a scan: the failure that tells the
    // most, one on a USB port before one on a built-in port; then a port the user may not open, or one
    // held by another program, before one that did not echo, before a missing one.
    const ComFailure& last_failure() const { return m_failure; }
    // The failure of the last scan that found nothing, kept until a scan finds the cable.
    const ComFailure& last_scan_failure() const { return m_scan_failure; }
    // What a cable search came to: the failure that tells the most when it found nothing (kept as the
    // last failure as well), none when it found the cable.
    void keep_scan_failure(const ComFailure& failure);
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
    bool dev_check();
    // Reads one parameter in one exchange; no value when the device gave no valid reply.
    std::optional<std::uint8_t> dev_read_param(std::uint8_t address);
    // Reads one parameter, trying up to kReadTries exchanges; no value when none got a valid reply.
    std::optional<std::uint8_t> read_value(std::uint8_t address);
    // Writes one parameter: true when the device acknowledges.
    bool dev_write_param(std::uint8_t address, std::uint8_t value);
    // Sends one block and reads its reply for what it means. The first reply byte is awaited longer than
    // a command's, since the device writes its flash first. A reply that is not exactly the
    // acknowledgement or the refusal is read until the line is quiet before it is judged; stray bytes
    // beside a whole reply change nothing unless they may be a second reply. When the same block went
    // unanswered just before and its late reply turns up while the line settles, that reply is taken for
    // this block's and the frame is not sent again.
    BlockAnswer dev_send_block(const FirmwareBlock& block);
    // How the last exchange ended.
    DevExchange last_exchange();

    // --- Watching -----------------------------------------------------------------------------------
    // Hands every exchange, every step of the port and of the cable search to `observer` (link_observer.h)
    // from now on; nullptr: to none. The observer must outlive the link or be taken off first.
    void set_observer(LinkObserver* observer) { m_observer = observer; }
    LinkObserver* observer() const override { return m_observer; }

private:
    bool have_port() const { return m_handle != port_os::kNoHandle; }
    port_os::Handle open_failed(const std::string& name, ComFailure::Kind kind);

    port_os::PortOs* m_os;
    port_os::Handle m_handle = port_os::kNoHandle;
    std::string m_name;
    ComFailure m_failure;
    ComFailure m_scan_failure;
    port_os::LowLatency m_low_latency = port_os::LowLatency::NotAsked;
    port_os::LockFile m_lock_file = port_os::LockFile::NotUsed;
    LinkObserver* m_observer = nullptr;
    // The exchanges over the port and what the line holds between them.
    std::unique_ptr<LineExchange> m_exchange;
};
