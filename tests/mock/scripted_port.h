// A port layer whose incoming bytes are a script: the exact bytes the next reads return, in order.
// Records everything written and every read, so a test can check a request byte for byte and how many
// reply bytes an exchange consumed.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "comport.h"
#include "port_os.h"

class ScriptedPort final : public port_os::PortOs {
public:
    ScriptedPort() { port_os::install(this); }
    ScriptedPort(const ScriptedPort&) = delete;
    ScriptedPort& operator=(const ScriptedPort&) = delete;
    ~ScriptedPort() override {
        com_close();
        port_os::install(nullptr);
    }

    // Opens the one scripted port as the current port.
    void open_current() { com_open("scripted", kCableBaud); }

    // Bytes the following reads return, one per read.
    void arrive(const std::vector<std::uint8_t>& bytes) {
        m_incoming.insert(m_incoming.end(), bytes.begin(), bytes.end());
    }
    // Echo of a request (any bytes of its length) followed by a reply.
    void echo_then(std::size_t echo_length, const std::vector<std::uint8_t>& reply) {
        arrive(std::vector<std::uint8_t>(echo_length, 0xEE));
        arrive(reply);
    }

    std::vector<std::uint8_t> written;
    // One letter per call, in order: O open, g/s get/set settings, t/T get/set time-outs, P purge,
    // R read, W write, C close.
    std::string trace;
    int reads = 0;
    // Name of the one call that fails: "open", "get_settings", "set_settings", "get_timeouts" or
    // "set_timeouts".
    std::string failing;
    port_os::LineSettings settings{9600, 7, port_os::Parity::Even, port_os::StopBits::Two, false};
    port_os::Timeouts timeouts{1, 2, 3, 4, 5};
    std::size_t unread() const { return m_incoming.size(); }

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
    void purge(port_os::Handle) override { trace += 'P'; }
    bool read_byte(port_os::Handle, std::uint8_t& out) override {
        trace += 'R';
        ++reads;
        if (m_incoming.empty()) {
            return false;
        }
        out = m_incoming.front();
        m_incoming.pop_front();
        return true;
    }
    bool write_byte(port_os::Handle, std::uint8_t b) override {
        trace += 'W';
        written.push_back(b);
        return true;
    }
    void close(port_os::Handle) override { trace += 'C'; }

private:
    std::deque<std::uint8_t> m_incoming;
    port_os::Handle m_next_handle = 7;
};
