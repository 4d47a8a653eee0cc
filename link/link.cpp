// SPDX-License-Identifier: GPL-3.0-or-later
#include "link.h"

#include "com_names.h"
#include "line_exchange.h"
#include "link_observer.h"

namespace {

// Closes a handle that com_open() got but could not set up.
class OpenGuard {
public:
    OpenGuard(port_os::PortOs& os, port_os::Handle h) : m_os(os), m_handle(h) {}
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;
    ~OpenGuard() {
        if (m_handle != port_os::kNoHandle) {
            m_os.close(m_handle);
        }
    }
    // Hands the handle to the caller; the destructor then finds kNoHandle and leaves the port
    // open.
    port_os::Handle release() {
        port_os::Handle h = m_handle;
        m_handle = port_os::kNoHandle;
        return h;
    }

private:
    port_os::PortOs& m_os;
    port_os::Handle m_handle;
};

ComFailure::Kind failure_kind(port_os::ErrorKind kind) {
    switch (kind) {
        case port_os::ErrorKind::NotFound:
            return ComFailure::Kind::NotFound;
        case port_os::ErrorKind::NoAccess:
            return ComFailure::Kind::NoAccess;
        case port_os::ErrorKind::Busy:
            return ComFailure::Kind::Busy;
        case port_os::ErrorKind::NotSerial:
            return ComFailure::Kind::NotSerial;
        case port_os::ErrorKind::None:
        case port_os::ErrorKind::Other:
            break;
    }
    return ComFailure::Kind::Other;
}

// A step of the port, for the link's observer.
PortSeen port_seen(PortSeen::Kind kind, std::string_view name, const ComFailure* failure) {
    PortSeen seen;
    seen.kind = kind;
    seen.name = name;
    seen.failure = failure;
    return seen;
}

}  // namespace

// LineExchange only stores the reference here and calls nothing on it. It keeps pointing at this
// object, so the Link has to stay where it was built.
Link::Link(port_os::PortOs& os) : m_os(&os), m_exchange(std::make_unique<LineExchange>(*this)) {}

// An observer still set is told of the closing from here, so it must outlive the Link or be taken
// off first.
Link::~Link() {
    com_close();
}

// Records why opening `name` failed at a step whose failure means `kind` when the operating system
// names no better reason.
port_os::Handle Link::open_failed(const std::string& name, ComFailure::Kind kind) {
    // Read while the handle is still open: com_open's guard closes it only after this returns, so
    // the close cannot replace the error of the step that failed.
    const port_os::PortError e = os().last_error();
    m_failure = ComFailure{kind, name, com_names::device_path(name), e.code, e.text, e.refusal, e.holder, e.lock};
    // SettingsRefused stands whatever the system reports. NotSerial gives way to any reported
    // error: a Busy from reading the settings is kept as Busy, while None leaves NotSerial.
    if (kind == ComFailure::Kind::Other ||
        (kind == ComFailure::Kind::NotSerial && e.kind != port_os::ErrorKind::None)) {
        m_failure.kind = failure_kind(e.kind);
    }
    if (m_observer != nullptr) {
        m_observer->port(port_seen(PortSeen::Kind::OpenFailed, name, &m_failure));
    }
    return port_os::kNoHandle;
}

port_os::Handle Link::com_open(const std::string& name, std::uint32_t baud) {
    port_os::PortOs& layer = os();
    const port_os::Handle h = layer.open(name);
    if (h == port_os::kNoHandle) {
        return open_failed(name, ComFailure::Kind::Other);
    }
    // From here each early return closes the port through the guard, and m_handle and m_name stay
    // as they were until every step has succeeded.
    OpenGuard opened(layer, h);

    port_os::LineSettings settings;
    if (!layer.get_settings(h, settings)) {
        return open_failed(name, ComFailure::Kind::NotSerial);
    }
    settings.baud = baud;
    settings.data_bits = 8;
    settings.parity = port_os::Parity::None;
    settings.stop_bits = port_os::StopBits::One;
    settings.abort_on_error = true;
    if (!layer.set_settings(h, settings)) {
        return open_failed(name, ComFailure::Kind::SettingsRefused);
    }

    port_os::Timeouts timeouts;
    if (!layer.get_timeouts(h, timeouts)) {
        return open_failed(name, ComFailure::Kind::SettingsRefused);
    }
    timeouts.read_interval = 0;
    // With both multipliers zero the limit stays at 100 ms however many bytes are asked for. A
    // 77-byte block frame at 19200 baud, ten bits to a byte, takes about 40 ms and fits.
    timeouts.read_total_multiplier = 0;
    timeouts.read_total_constant = kByteTimeoutMs;
    timeouts.write_total_multiplier = 0;
    timeouts.write_total_constant = kByteTimeoutMs;
    if (!layer.set_timeouts(h, timeouts)) {
        return open_failed(name, ComFailure::Kind::SettingsRefused);
    }

    // Replies are read one exchange at a time: each waits out whatever the adapter holds them for.
    m_low_latency = layer.request_low_latency(h);
    m_lock_file = layer.lock_file(h);
    layer.purge(h);
    m_handle = opened.release();
    m_name = name;
    // A missing or owed reply noted on the previous port must not influence how the first exchange
    // on this one is judged.
    m_exchange->reset();
    m_failure = ComFailure{};
    if (m_observer != nullptr) {
        m_observer->port(port_seen(PortSeen::Kind::Opened, m_name, nullptr));
    }
    return m_handle;
}

void Link::com_purge() {
    if (have_port()) {
        os().purge(m_handle);
    }
}

void Link::com_close() {
    if (have_port()) {
        // Told before the close, while m_name still holds the port's name.
        if (m_observer != nullptr) {
            m_observer->port(port_seen(PortSeen::Kind::Closed, m_name, nullptr));
        }
        os().close(m_handle);
        m_handle = port_os::kNoHandle;
        m_name.clear();
        m_exchange->reset();
        m_low_latency = port_os::LowLatency::NotAsked;
        m_lock_file = port_os::LockFile::NotUsed;
    }
}

// Asks the driver for the settings each time instead of relying on the handle. A port opened at
// another rate than kCableBaud counts as not working. The observer hears NotWorking on each
// failing call, but not when there is no handle.
bool Link::com_is_open() {
    port_os::LineSettings settings;
    const bool works = have_port() && os().get_settings(m_handle, settings) && settings.baud == kCableBaud;
    if (!works && have_port() && m_observer != nullptr) {
        m_observer->port(port_seen(PortSeen::Kind::NotWorking, m_name, nullptr));
    }
    return works;
}

// com_open replaces m_failure on each failed try and clears it on success; the second copy is not
// touched there.
void Link::keep_scan_failure(const ComFailure& failure) {
    m_failure = failure;
    m_scan_failure = failure;
}

bool Link::dev_check() {
    return m_exchange->dev_check();
}

std::optional<std::uint8_t> Link::dev_read_param(std::uint8_t address) {
    return m_exchange->dev_read_param(address);
}

// Tests whether a value came, not what it is, so a parameter that reads 0 ends the loop at once.
// After a missing reply the next try first waits for the line to settle, up to 450 ms or longer if
// bytes keep coming, so failed tries are slow.
std::optional<std::uint8_t> Link::read_value(std::uint8_t address) {
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        if (const auto value = dev_read_param(address)) {
            return value;
        }
    }
    return std::nullopt;
}

bool Link::dev_write_param(std::uint8_t address, std::uint8_t value) {
    return m_exchange->dev_write_param(address, value);
}

// Sent once, with no retry here: a block whose reply was lost may already be stored, and the
// caller has to decide from the answer's fate whether to send it again.
BlockAnswer Link::dev_send_block(const FirmwareBlock& block) {
    return m_exchange->dev_send_block(block);
}

// After a failed exchange this may call back into com_is_open, and so may report NotWorking to the
// observer.
DevExchange Link::last_exchange() {
    return m_exchange->last_exchange();
}
