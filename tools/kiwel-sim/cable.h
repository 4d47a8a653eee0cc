// SPDX-License-Identifier: GPL-3.0-or-later
// The USB-to-serial cable, with or without the device on its far end.
//
// The cable returns every byte the host sends (its transmit and receive lines are joined), whether a
// device is attached or not, and carries the device's replies back. What reaches the host waits in one
// queue of timed bytes, in line order. Like the device, the cable has no clock of its own: the caller
// passes the time with every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "device.h"

namespace kiwel_sim {

class Cable {
public:
    Cable();

    // Maps a byte the host sent to the byte that comes back, or to nothing.
    using EchoFilter = std::function<std::optional<std::uint8_t>(std::uint8_t)>;

    // --- The device on the far end --------------------------------------------------------------
    // The cable owns one device; detaching leaves its parameters, log and image for tests to see.
    Device& device() { return m_device; }
    const Device& device() const { return m_device; }
    void attach() { m_attached = true; }
    // The device stops hearing the host; reply bytes still on the way are lost.
    void detach();
    bool attached() const { return m_attached; }

    // --- What the host put on the line ---------------------------------------------------------------
    // Every frame the host sent while the cable was plugged, whether a device heard it or not. Only the
    // frame's bytes, kind, arguments and time mean anything here: whether it was answered or taken is
    // the device's business (see device().frames()).
    const std::vector<Frame>& line_frames() const { return m_line.frames(); }
    void clear_line_frames() { m_line.clear_frames(); }
    void set_line_observer(Device::FrameObserver observer) { m_line.set_frame_observer(std::move(observer)); }

    // --- The plug -------------------------------------------------------------------------------
    // Unplugged, the cable takes nothing and returns nothing; what was on the way is lost.
    void unplug();
    void plug() { m_plugged = true; }
    bool plugged() const { return m_plugged; }
    // Fault: the cable comes out right after the host has sent `bytes` more bytes.
    void unplug_after(int bytes) { m_unplug_after = bytes; }
    // Counts up each time the cable is unplugged, so that a port opened before can tell it is gone.
    int unplug_count() const { return m_unplug_count; }

    // --- Line behaviour -------------------------------------------------------------------------
    // Fault: once the host has sent `host_bytes` more bytes, `noise` reaches the host `delay_us` after the
    // last of them arrived, as noise picked up on the line does: a burst holds up what was to come after.
    void noise_after(int host_bytes, TimeUs delay_us, std::vector<std::uint8_t> noise);
    // The same at once: `noise` reaches the host `delay_us` from `now_us`.
    void noise_now(TimeUs now_us, TimeUs delay_us, const std::vector<std::uint8_t>& noise);

    // Replaces the plain echo; an empty filter goes back to it.
    void set_echo_filter(EchoFilter filter) { m_echo_filter = std::move(filter); }
    // Local echo: the adapter returns the host's bytes itself, on a path of their own, so a late reply of
    // the device does not hold back the echo of what the host sends next. Off (the default), echo and
    // replies share one wire towards the host and leave in order.
    void set_local_echo(bool local) { m_local_echo = local; }
    bool local_echo() const { return m_local_echo; }
    // Paced, bytes take kByteTimeUs each on both wires, as at 19200 baud; unpaced, they take no time.
    void set_paced(bool paced) { m_paced = paced; }
    bool paced() const { return m_paced; }
    TimeUs byte_time() const { return m_paced ? kByteTimeUs : 0; }

    // --- The USB adapter -----------------------------------------------------------------------
    // A USB adapter holds what comes off the line for the host until its latency timer runs out: the
    // first byte held opens the wait, and every byte that arrives before its end goes with it. 0 (the
    // default) passes every byte on as it arrives, as a built-in port does. With the driver's
    // low-latency mode on, the timer is 1 ms, as common adapters' drivers set it.
    void set_latency_timer(TimeUs us) { m_latency_timer = us; }
    TimeUs latency_timer() const { return m_latency_timer; }
    void set_low_latency(bool on) { m_low_latency = on; }
    bool low_latency() const { return m_low_latency; }
    static constexpr TimeUs kLowLatencyTimerUs = 1'000;

    // --- The host's side ------------------------------------------------------------------------
    // One byte from the host at `now_us`; false when unplugged (nothing was sent).
    bool send(std::uint8_t byte, TimeUs now_us);
    // The next byte for the host, due or not.
    std::optional<TimedByte> peek() const;
    // Takes the next byte for the host when it is due at `now_us`.
    std::optional<std::uint8_t> take_due(TimeUs now_us);
    // Drops the bytes that have arrived by `now_us`; later ones are still on the line and stay.
    void drop_arrived(TimeUs now_us);
    std::size_t queued() const { return m_to_host.size(); }

private:
    struct Queued {
        TimedByte timed;
        bool from_device;
    };

    static constexpr TimeUs kLongAgo = -1'000'000'000;

    void to_host(TimedByte b, bool from_device);
    struct Noise {
        int countdown;
        TimeUs delay_us;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Noise> m_noise;

    Device m_device;
    Device m_line;  // listens only: splits the host's bytes into frames
    bool m_attached = true;
    bool m_plugged = true;
    int m_unplug_count = 0;
    std::optional<int> m_unplug_after;
    EchoFilter m_echo_filter;
    bool m_paced = false;
    bool m_local_echo = false;
    TimeUs m_line_in_free = kLongAgo;   // when the wire towards the device is free again
    TimeUs m_line_out_last = kLongAgo;  // due time of the last byte put on the wire towards the host
    TimeUs m_echo_out_last = kLongAgo;  // the same for the local echo's own path
    TimeUs m_now = 0;                   // latest time any caller told us
    TimeUs m_latency_timer = 0;
    bool m_low_latency = false;
    TimeUs m_held_until = kLongAgo;  // end of the adapter's present wait
    std::deque<Queued> m_to_host;
};

}  // namespace kiwel_sim
