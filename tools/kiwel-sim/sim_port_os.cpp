// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_port_os.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace kiwel_sim {

void SimPort::clear_log() {
    m_wire.clear();
    m_reads = 0;
    m_bytes_read = 0;
    m_timeouts = 0;
    m_opens = 0;
}

SimPort& SimPortOs::add_port(const std::string& name) {
    auto& slot = m_ports[name];
    if (!slot) {
        slot = std::make_unique<SimPort>();
    }
    return *slot;
}

SimPort& SimPortOs::port(const std::string& name) {
    auto it = m_ports.find(name);
    if (it == m_ports.end()) {
        throw std::out_of_range("no simulated port " + name);
    }
    return *it->second;
}

SimPortOs::Open* SimPortOs::live(port_os::Handle h) {
    auto it = m_handles.find(h);
    if (it == m_handles.end()) {
        return nullptr;
    }
    Cable& cable = it->second.port->cable();
    if (!cable.plugged() || cable.unplug_count() != it->second.unplug_count) {
        return nullptr;
    }
    return &it->second;
}

port_os::Handle SimPortOs::open(const std::string& name) {
    m_error = {};
    auto it = m_ports.find(name);
    if (it == m_ports.end() || !it->second->cable().plugged()) {
        m_error = {port_os::ErrorKind::NotFound, ENOENT, "No such file or directory"};
        return port_os::kNoHandle;
    }
    SimPort& p = *it->second;
    if (p.m_refusals.open) {
        m_error = {port_os::ErrorKind::NoAccess, EACCES, "Permission denied"};
        return port_os::kNoHandle;
    }
    // Only a handle from the cable's present plugging holds the port: one left from before an unplug
    // belongs to a device that is gone.
    for (const auto& [handle, open] : m_handles) {
        if (open.port == &p && open.unplug_count == p.cable().unplug_count()) {
            m_error = {port_os::ErrorKind::Busy, EBUSY, "Device or resource busy"};
            return port_os::kNoHandle;
        }
    }
    const port_os::Handle h = m_next_handle++;
    m_handles[h] = Open{&p, p.cable().unplug_count(), port_os::Timeouts{}, false};
    ++p.m_opens;
    ++p.m_open_handles;
    return h;
}

bool SimPortOs::get_settings(port_os::Handle h, port_os::LineSettings& out) {
    m_error = {};
    Open* o = live(h);
    if (!o) {
        m_error = {port_os::ErrorKind::Other, EIO, "Input/output error"};
        return false;
    }
    if (o->port->m_refusals.get_settings) {
        m_error = {port_os::ErrorKind::NotSerial, ENOTTY, "Inappropriate ioctl for device"};
        return false;
    }
    out = o->port->m_settings;
    return true;
}

bool SimPortOs::set_settings(port_os::Handle h, const port_os::LineSettings& settings) {
    m_error = {};
    Open* o = live(h);
    if (!o || o->port->m_refusals.set_settings) {
        m_error = {port_os::ErrorKind::Other, EINVAL, "Invalid argument"};
        return false;
    }
    o->port->m_settings = settings;
    return true;
}

bool SimPortOs::get_timeouts(port_os::Handle h, port_os::Timeouts& out) {
    Open* o = live(h);
    if (!o) {
        return false;
    }
    out = o->timeouts;
    return true;
}

bool SimPortOs::set_timeouts(port_os::Handle h, const port_os::Timeouts& timeouts) {
    Open* o = live(h);
    if (!o || o->port->m_refusals.timeouts) {
        return false;
    }
    o->timeouts = timeouts;
    return true;
}

void SimPortOs::purge(port_os::Handle h) {
    if (Open* o = live(h)) {
        o->port->cable().drop_arrived(m_now);
    }
}

port_os::ReadResult SimPortOs::read(port_os::Handle h, std::uint8_t* buf, std::size_t max, std::uint32_t wait_ms,
                                    std::size_t& got) {
    got = 0;
    Open* o = live(h);
    if (!o) {
        return port_os::ReadResult::Failed;
    }
    SimPort& p = *o->port;
    ++p.m_reads;
    pause_if_asked(PauseAt::Read);
    end_call();
    // A wait without end cannot be kept on a virtual clock for a byte that nothing will send: such a
    // read takes the next queued byte whenever it is due, and fails at once when there is none.
    const bool unlimited = wait_ms == port_os::kWaitForever;
    const TimeUs wait_us = unlimited ? 0 : TimeUs{wait_ms} * 1000;
    const std::optional<TimedByte> next = p.cable().peek();
    if (!next || (!unlimited && next->due_us > m_now + wait_us)) {
        m_now += wait_us;
        ++p.m_timeouts;
        return port_os::ReadResult::TimedOut;
    }
    m_now = std::max(m_now, next->due_us);
    // Everything that has arrived by now, as a driver hands over its buffer.
    while (got < max) {
        const std::optional<std::uint8_t> b = p.cable().take_due(m_now);
        if (!b) {
            break;
        }
        buf[got++] = *b;
        ++p.m_bytes_read;
        pause_if_asked(PauseAt::AfterByteRead);
    }
    end_call();
    return port_os::ReadResult::Byte;
}

bool SimPortOs::write(port_os::Handle h, const std::uint8_t* data, std::size_t n) {
    Open* o = live(h);
    if (!o) {
        return false;
    }
    SimPort& p = *o->port;
    pause_if_asked(PauseAt::Write);
    end_call();
    // The driver takes the whole frame at once and puts it on the line byte after byte; paced, the call
    // returns when the last byte has gone, as a write that waits for its buffer to drain.
    const TimeUs start = m_now;
    for (std::size_t i = 0; i < n; ++i) {
        if (!p.cable().send(data[i], start + TimeUs(i) * p.cable().byte_time())) {
            m_now = start + TimeUs(i) * p.cable().byte_time();
            return false;
        }
        p.m_wire.push_back(data[i]);
        pause_if_asked(PauseAt::AfterByteWritten);
    }
    m_now = std::max(m_now, start + TimeUs(n) * p.cable().byte_time());
    end_call();
    return true;
}

void SimPortOs::pause_program(PauseAt where, int nth, TimeUs us) {
    if (nth >= 1 && us > 0) {
        m_pauses.push_back({where, nth, us});
    }
}

// Counts one event of `where` for the pauses armed on it; a pause that comes due is taken when the call
// under way returns, since the program, not the driver, is what stops.
void SimPortOs::pause_if_asked(PauseAt where) {
    for (auto it = m_pauses.begin(); it != m_pauses.end();) {
        if (it->where == where && --it->countdown == 0) {
            m_pause_due_us += it->us;
            ++m_pauses_taken;
            it = m_pauses.erase(it);
        } else {
            ++it;
        }
    }
}

void SimPortOs::end_call() {
    m_now += std::exchange(m_pause_due_us, 0);
}

port_os::LowLatency SimPortOs::request_low_latency(port_os::Handle h) {
    Open* open = live(h);
    if (open == nullptr || open->port->cable().latency_timer() == 0) {
        return port_os::LowLatency::NotSupported;
    }
    Cable& cable = open->port->cable();
    if (cable.low_latency()) {
        return port_os::LowLatency::AlreadyOn;
    }
    cable.set_low_latency(true);
    open->low_latency_set = true;
    return port_os::LowLatency::On;
}

void SimPortOs::close(port_os::Handle h) {
    auto it = m_handles.find(h);
    if (it == m_handles.end()) {
        return;
    }
    if (it->second.low_latency_set) {
        it->second.port->cable().set_low_latency(false);
    }
    --it->second.port->m_open_handles;
    m_handles.erase(it);
}

ScopedSimOs::ScopedSimOs() : m_link(m_os) {}

ScopedSimOs::~ScopedSimOs() {
    m_link.com_close();
}

}  // namespace kiwel_sim
