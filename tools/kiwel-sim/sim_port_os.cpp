// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_port_os.h"

#include <cerrno>
#include <stdexcept>

#include "comport.h"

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

port_os::ReadResult SimPortOs::read_byte(port_os::Handle h, std::uint8_t& out) {
    Open* o = live(h);
    if (!o) {
        return port_os::ReadResult::Failed;
    }
    SimPort& p = *o->port;
    ++p.m_reads;
    const port_os::Timeouts& t = o->timeouts;
    const TimeUs wait_us = (TimeUs{t.read_total_constant} + TimeUs{t.read_total_multiplier}) * 1000;
    // All read time-outs 0 means "wait until a byte comes". The virtual clock cannot wait for a byte
    // that nothing will send, so such a read takes the next queued byte whenever it is due, and fails
    // at once when there is none.
    const bool unlimited = t.read_interval == 0 && t.read_total_constant == 0 && t.read_total_multiplier == 0;
    const std::optional<TimedByte> next = p.cable().peek();
    if (next && (unlimited || next->due_us <= m_now + wait_us)) {
        m_now = std::max(m_now, next->due_us);
        out = *p.cable().take_due(m_now);
        ++p.m_bytes_read;
        return port_os::ReadResult::Byte;
    }
    m_now += wait_us;
    ++p.m_timeouts;
    return port_os::ReadResult::TimedOut;
}

bool SimPortOs::write_byte(port_os::Handle h, std::uint8_t b) {
    Open* o = live(h);
    if (!o) {
        return false;
    }
    SimPort& p = *o->port;
    if (!p.cable().send(b, m_now)) {
        return false;
    }
    p.m_wire.push_back(b);
    // The driver hands the byte to the line at once; paced, the call lasts as long as the byte takes.
    m_now += p.cable().byte_time();
    return true;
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

ScopedSimOs::ScopedSimOs() {
    port_os::install(&m_os);
}

ScopedSimOs::~ScopedSimOs() {
    if (m_os.owns(port_handle)) {
        com_close();
    }
    port_os::install(nullptr);
}

}  // namespace kiwel_sim
