// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable.h"

#include <algorithm>

namespace kiwel_sim {

Cable::Cable() {
    m_line.set_silent(true);
}

void Cable::detach() {
    m_attached = false;
    m_device.reset_input();
    std::erase_if(m_to_host, [this](const Queued& q) { return q.from_device && q.timed.due_us > m_now; });
}

void Cable::unplug() {
    if (!m_plugged) {
        return;
    }
    m_plugged = false;
    ++m_unplug_count;
    m_unplug_after.reset();
    m_to_host.clear();
    m_device.reset_input();
    m_line.reset_input();
}

bool Cable::send(std::uint8_t byte, TimeUs now_us) {
    m_now = std::max(m_now, now_us);
    if (!m_plugged) {
        return false;
    }
    // The byte starts when the wire is free and has arrived one byte time later.
    const TimeUs arrived = std::max(now_us, m_line_in_free) + byte_time();
    m_line_in_free = arrived;

    const std::optional<std::uint8_t> echo = m_echo_filter ? m_echo_filter(byte) : std::optional<std::uint8_t>(byte);
    if (echo) {
        to_host({arrived, *echo}, false);
    }
    m_line.receive(byte, arrived);
    if (m_attached) {
        for (const TimedByte& r : m_device.receive(byte, arrived)) {
            to_host(r, true);
        }
    }
    for (auto it = m_noise.begin(); it != m_noise.end();) {
        if (--it->countdown <= 0) {
            noise_now(arrived, it->delay_us, it->bytes);
            it = m_noise.erase(it);
        } else {
            ++it;
        }
    }
    if (m_unplug_after && --*m_unplug_after <= 0) {
        unplug();
    }
    return true;
}

void Cable::noise_after(int host_bytes, TimeUs delay_us, std::vector<std::uint8_t> noise) {
    m_noise.push_back({host_bytes, delay_us, std::move(noise)});
}

void Cable::noise_now(TimeUs now_us, TimeUs delay_us, const std::vector<std::uint8_t>& noise) {
    if (!m_plugged || noise.empty()) {
        return;
    }
    // A burst takes the wire for as long as its bytes last: whatever was to reach the host from then on
    // comes after it, as a receiver takes noise for bytes.
    const TimeUs start = now_us + delay_us;
    const TimeUs length = TimeUs(noise.size()) * byte_time();
    for (Queued& q : m_to_host) {
        if (q.timed.due_us >= start) {
            q.timed.due_us += length;
        }
    }
    for (TimeUs* last : {&m_line_out_last, &m_echo_out_last}) {
        *last = *last >= start ? *last + length : std::max(*last, start + length - byte_time());
    }
    auto at =
        std::find_if(m_to_host.begin(), m_to_host.end(), [start](const Queued& q) { return q.timed.due_us >= start; });
    TimeUs due = start;
    for (const std::uint8_t b : noise) {
        at = m_to_host.insert(at, {{due, b}, false});
        ++at;
        due += byte_time();
    }
}

void Cable::to_host(TimedByte b, bool from_device) {
    // One wire towards the host: bytes leave in order, each one byte time after the one before. A local
    // echo has a path of its own; the host then gets the bytes of both in the order they arrive.
    TimeUs& last = m_local_echo && !from_device ? m_echo_out_last : m_line_out_last;
    b.due_us = std::max(b.due_us, last + byte_time());
    last = b.due_us;
    if (m_latency_timer > 0) {
        if (b.due_us > m_held_until) {
            m_held_until = b.due_us + (m_low_latency ? kLowLatencyTimerUs : m_latency_timer);
        }
        b.due_us = m_held_until;
    }
    const auto later =
        std::find_if(m_to_host.begin(), m_to_host.end(), [&b](const Queued& q) { return q.timed.due_us > b.due_us; });
    m_to_host.insert(later, {b, from_device});
}

std::optional<TimedByte> Cable::peek() const {
    if (m_to_host.empty()) {
        return std::nullopt;
    }
    return m_to_host.front().timed;
}

std::optional<std::uint8_t> Cable::take_due(TimeUs now_us) {
    m_now = std::max(m_now, now_us);
    if (m_to_host.empty() || m_to_host.front().timed.due_us > now_us) {
        return std::nullopt;
    }
    const std::uint8_t b = m_to_host.front().timed.byte;
    m_to_host.pop_front();
    return b;
}

void Cable::drop_arrived(TimeUs now_us) {
    m_now = std::max(m_now, now_us);
    while (!m_to_host.empty() && m_to_host.front().timed.due_us <= now_us) {
        m_to_host.pop_front();
    }
}

}  // namespace kiwel_sim
