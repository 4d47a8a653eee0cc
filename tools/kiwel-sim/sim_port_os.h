// SPDX-License-Identifier: GPL-3.0-or-later
// The port layer for tests: named ports with simulated cables, on a virtual clock.
//
// Installed in place of the operating system's backend, it lets the real port and device functions run
// against the simulated cable and device, fast and the same every time. Nothing sleeps: a read that
// waits for a byte moves the clock forward to the byte's arrival, or by its whole time-out when
// nothing comes, and tests read the clock to see how long the program would have waited.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cable.h"
#include "link.h"
#include "port_os.h"

namespace kiwel_sim {

// One simulated port: its cable (with the device), what the host sent and how its reads went.
class SimPort {
public:
    // Steps of opening that a port can be made to refuse, as a port that is no serial port does.
    struct Refusals {
        bool open = false;  // the user may not open it, as a port without permission
        bool get_settings = false;
        bool set_settings = false;
        bool timeouts = false;
    };

    Cable& cable() { return m_cable; }
    Device& device() { return m_cable.device(); }

    // Every byte the host put on the line, across opens.
    const std::vector<std::uint8_t>& wire() const { return m_wire; }
    int reads() const { return m_reads; }            // read calls on an open handle
    int bytes_read() const { return m_bytes_read; }  // reads that gave a byte
    int timeouts() const { return m_timeouts; }      // reads that waited their whole time-out
    int opens() const { return m_opens; }            // successful opens
    void clear_log();

    bool is_open() const { return m_open_handles > 0; }
    int open_handles() const { return m_open_handles; }
    // What the last set_settings stored; a new port starts at 9600 baud, 8N1.
    const port_os::LineSettings& settings() const { return m_settings; }
    void refuse(Refusals refusals) { m_refusals = refusals; }

private:
    friend class SimPortOs;

    Cable m_cable;
    std::vector<std::uint8_t> m_wire;
    int m_reads = 0;
    int m_bytes_read = 0;
    int m_timeouts = 0;
    int m_opens = 0;
    int m_open_handles = 0;
    port_os::LineSettings m_settings{9600, 8, port_os::Parity::None, port_os::StopBits::One, false};
    Refusals m_refusals;
};

class SimPortOs final : public port_os::PortOs {
public:
    SimPortOs() = default;
    SimPortOs(const SimPortOs&) = delete;
    SimPortOs& operator=(const SimPortOs&) = delete;

    // Makes a port of that name exist (plugged, device attached) and returns it; an existing port is
    // returned as it is.
    SimPort& add_port(const std::string& name);
    // The port of that name; throws std::out_of_range when there is none.
    SimPort& port(const std::string& name);
    bool has_port(const std::string& name) const { return m_ports.contains(name); }
    // Whether `h` is a handle this layer gave out and has not closed.
    bool owns(port_os::Handle h) const { return m_handles.contains(h); }

    // The virtual clock in microseconds.
    TimeUs now() const { return m_now; }
    void advance(TimeUs us) { m_now += us; }

    // The program stops for `us` (a busy computer did not run it) at the `nth` such point from now on:
    // before a write or a read call, or right after the call that wrote or read a given byte returns.
    // Bytes on the line keep coming meanwhile.
    enum class PauseAt : std::uint8_t { Write, Read, AfterByteWritten, AfterByteRead };
    void pause_program(PauseAt where, int nth, TimeUs us);
    int pauses_taken() const { return m_pauses_taken; }

    port_os::Handle open(const std::string& name) override;
    bool get_settings(port_os::Handle h, port_os::LineSettings& out) override;
    bool set_settings(port_os::Handle h, const port_os::LineSettings& settings) override;
    bool get_timeouts(port_os::Handle h, port_os::Timeouts& out) override;
    bool set_timeouts(port_os::Handle h, const port_os::Timeouts& timeouts) override;
    void purge(port_os::Handle h) override;
    port_os::ReadResult read(port_os::Handle h, std::uint8_t* buf, std::size_t max, std::uint32_t wait_ms,
                             std::size_t& got) override;
    bool write(port_os::Handle h, const std::uint8_t* data, std::size_t n) override;
    // Granted by a cable with a USB adapter's latency timer (Cable::set_latency_timer); put back at close.
    port_os::LowLatency request_low_latency(port_os::Handle h) override;
    void close(port_os::Handle h) override;
    // Reasons in the words of a POSIX system: no such device, permission denied, device busy, not a
    // terminal.
    port_os::PortError last_error() const override { return m_error; }
    // What the ports opened from now on say of their lock file, as a full lock folder makes a real one.
    void set_lock_file(port_os::LockFile state) { m_lock_file = state; }
    port_os::LockFile lock_file(port_os::Handle /*h*/) const override { return m_lock_file; }
    // The virtual clock, as the link measures quiet on the line.
    std::chrono::steady_clock::time_point time_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::microseconds(m_now));
    }

private:
    struct Open {
        SimPort* port;
        int unplug_count;  // the cable's count at open: a later unplug leaves this handle dead
        port_os::Timeouts timeouts;
        bool low_latency_set = false;  // this handle turned the adapter's low-latency mode on
    };

    struct Pause {
        PauseAt where;
        int countdown;
        TimeUs us;
    };

    // The open port behind `h` while its cable has stayed plugged since the open; else nullptr.
    Open* live(port_os::Handle h);
    void pause_if_asked(PauseAt where);
    void end_call();

    std::map<std::string, std::unique_ptr<SimPort>> m_ports;
    std::map<port_os::Handle, Open> m_handles;
    // Handles start far above the descriptors a process has open, so that a handle leaking to the real
    // backend fails there instead of touching some file.
    port_os::Handle m_next_handle = 1001;
    TimeUs m_now = 0;
    port_os::LockFile m_lock_file = port_os::LockFile::NotUsed;
    port_os::PortError m_error;
    std::vector<Pause> m_pauses;
    TimeUs m_pause_due_us = 0;
    int m_pauses_taken = 0;
};

// A SimPortOs and a link over it, for a test. The link's port is closed before the layer goes; other
// links (a window's) may use os() too, as long as they go first.
class ScopedSimOs {
public:
    ScopedSimOs();
    ~ScopedSimOs();
    ScopedSimOs(const ScopedSimOs&) = delete;
    ScopedSimOs& operator=(const ScopedSimOs&) = delete;

    SimPortOs& os() { return m_os; }
    SimPortOs* operator->() { return &m_os; }
    Link& link() { return m_link; }

private:
    SimPortOs m_os;
    Link m_link;
};

}  // namespace kiwel_sim
