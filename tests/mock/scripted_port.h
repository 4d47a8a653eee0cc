// SPDX-License-Identifier: GPL-3.0-or-later
// A port layer whose incoming bytes are a script: the exact bytes the next reads return, in order.
// Records everything written and every read, so a test can check a request byte for byte and how many
// reply bytes an exchange consumed. It carries a Link of its own over it: link().
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "link.h"
#include "port_os.h"

class ScriptedPort final : public port_os::PortOs {
public:
    ScriptedPort() : m_link(*this) {}
    ScriptedPort(const ScriptedPort&) = delete;
    ScriptedPort& operator=(const ScriptedPort&) = delete;
    ~ScriptedPort() override { m_link.com_close(); }

    // The link over this port layer.
    Link& link() { return m_link; }
    // Opens the one scripted port on link().
    void open_current() { m_link.com_open("scripted", kCableBaud); }

    // Bytes the following reads return, one per read.
    void arrive(const std::vector<std::uint8_t>& bytes) {
        for (std::uint8_t b : bytes) {
            m_incoming.push_back({Incoming::Byte, b});
        }
    }
    // The echo of the next request (its first `echo_length` bytes as they are written after the next
    // purge), followed by a reply.
    void echo_then(std::size_t echo_length, const std::vector<std::uint8_t>& reply) {
        m_incoming.insert(m_incoming.end(), echo_length, Incoming{Incoming::Echo, 0});
        arrive(reply);
    }
    // The line falls silent: every read fails, until the next purge (the next request) ends the silence.
    void pause() { m_incoming.push_back({Incoming::Pause, 0}); }
    // One read finds nothing (its whole time-out passes); what follows comes to the reads after it.
    void gap() { m_incoming.push_back({Incoming::Gap, 0}); }
    // An echo of the right length whose every byte is wrong, followed by a reply.
    void garbage_echo_then(std::size_t echo_length, const std::vector<std::uint8_t>& reply) {
        arrive(std::vector<std::uint8_t>(echo_length, 0xEE));
        arrive(reply);
    }

    std::vector<std::uint8_t> written;
    // One letter per call, in order: O open, g/s get/set settings, t/T get/set time-outs, P purge,
    // R read, W write, C close.
    std::string trace;
    int reads = 0;
    // How long every read was told to wait, in order.
    std::vector<std::uint32_t> read_waits;
    // Name of the one call that fails: "open", "get_settings", "set_settings", "get_timeouts" or
    // "set_timeouts".
    std::string failing;
    port_os::LineSettings settings{9600, 7, port_os::Parity::Even, port_os::StopBits::Two, false};
    port_os::Timeouts timeouts{1, 2, 3, 4, 5};
    std::size_t unread() const {
        std::size_t n = 0;
        for (const Incoming& in : m_incoming) {
            n += in.kind == Incoming::Pause || in.kind == Incoming::Gap ? 0 : 1;
        }
        return n;
    }

    // What request_low_latency() answers, and how often it was asked.
    port_os::LowLatency low_latency_answer = port_os::LowLatency::NotSupported;
    int low_latency_requests = 0;

    // What last_error() reports once the failing call has failed.
    port_os::PortError error;
    port_os::PortError last_error() const override { return error; }
    port_os::Handle open(const std::string& name) override {
        trace += 'O';
        return name == "scripted" && failing != "open" ? m_next_handle++ : port_os::kNoHandle;
    }
    bool get_settings(port_os::Handle, port_os::LineSettings& out) override {
        trace += 'g';
        out = settings;
        return failing != "get_settings";
    }
    bool set_settings(port_os::Handle, const port_os::LineSettings& s) override {
        trace += 's';
        if (failing == "set_settings") {
            return false;
        }
        settings = s;
        return true;
    }
    bool get_timeouts(port_os::Handle, port_os::Timeouts& out) override {
        trace += 't';
        out = timeouts;
        return failing != "get_timeouts";
    }
    bool set_timeouts(port_os::Handle, const port_os::Timeouts& t) override {
        trace += 'T';
        if (failing == "set_timeouts") {
            return false;
        }
        timeouts = t;
        return true;
    }
    // The script stands for bytes that arrive later, so a purge leaves it alone.
    void purge(port_os::Handle) override {
        trace += 'P';
        m_echoed = written.size();
        while (!m_incoming.empty() && m_incoming.front().kind == Incoming::Pause) {
            m_incoming.pop_front();
        }
    }
    // Hands over one scripted byte a call, as bytes that come one by one.
    port_os::ReadResult read(port_os::Handle, std::uint8_t* buf, std::size_t max, std::uint32_t wait_ms,
                             std::size_t& got) override {
        trace += 'R';
        ++reads;
        got = 0;
        read_waits.push_back(wait_ms);
        if (max == 0 || m_incoming.empty() || m_incoming.front().kind == Incoming::Pause ||
            m_incoming.front().kind == Incoming::Gap) {
            if (!m_incoming.empty() && m_incoming.front().kind == Incoming::Gap) {
                m_incoming.pop_front();
            }
            // A read that finds nothing has waited its whole time-out.
            if (wait_ms != port_os::kWaitForever) {
                m_now += std::chrono::milliseconds(wait_ms);
            }
            return port_os::ReadResult::TimedOut;
        }
        const Incoming in = m_incoming.front();
        m_incoming.pop_front();
        buf[0] = in.kind == Incoming::Byte ? in.byte : m_echoed < written.size() ? written[m_echoed++] : 0xEE;
        got = 1;
        return port_os::ReadResult::Byte;
    }
    bool write(port_os::Handle, const std::uint8_t* data, std::size_t n) override {
        trace += 'W';
        written.insert(written.end(), data, data + n);
        return true;
    }
    port_os::LowLatency request_low_latency(port_os::Handle) override {
        ++low_latency_requests;
        return low_latency_answer;
    }
    void close(port_os::Handle) override { trace += 'C'; }
    // A clock of its own: scripted bytes arrive at once, and time passes only in reads that wait in vain.
    std::chrono::steady_clock::time_point time_now() const override { return m_now; }

private:
    struct Incoming {
        enum Kind : std::uint8_t {
            Byte,   // `byte`
            Echo,   // the echo of the next byte written
            Pause,  // silence until the next purge
            Gap,    // silence for one read
        };
        Kind kind;
        std::uint8_t byte;
    };
    std::deque<Incoming> m_incoming;
    std::size_t m_echoed = 0;
    port_os::Handle m_next_handle = 7;
    std::chrono::steady_clock::time_point m_now;
    Link m_link;  // last: it closes its port while the script still exists
};
