#include "comport.h"

#include "com_names.h"
#include "crc16.h"

port_os::Handle port_handle = port_os::kNoHandle;

namespace {

constexpr std::uint32_t kByteTimeoutMs = 100;

constexpr std::uint8_t kFrameStart = 'U';
constexpr std::uint8_t kReplyStart = 'M';
constexpr std::uint8_t kAck = 'O';
constexpr std::uint8_t kAckCheck = 0x9C;
constexpr std::uint8_t kNak = '!';
constexpr std::uint8_t kOpCheck = 'S';
constexpr std::uint8_t kOpRead = 'R';
constexpr std::uint8_t kOpWrite = 'W';
constexpr std::uint8_t kOpBlock = 'F';
constexpr std::size_t kCommandFrameSize = 6;
constexpr std::size_t kBlockFrameSize = 3 + kBlockSize + 2;

ComFailure g_failure;
ComFailure g_scan_failure;
std::string g_port_name;

bool have_port() {
    return port_handle != port_os::kNoHandle;
}

// Closes a handle that com_open got but could not set up.
class OpenGuard {
public:
    explicit OpenGuard(port_os::Handle h) : m_handle(h) {}
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;
    ~OpenGuard() {
        if (m_handle != port_os::kNoHandle) {
            port_os::current().close(m_handle);
        }
    }
    port_os::Handle release() {
        port_os::Handle h = m_handle;
        m_handle = port_os::kNoHandle;
        return h;
    }

private:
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

// Records why opening `name` failed at a step whose failure means `kind` when the operating system
// names no better reason.
port_os::Handle open_failed(const std::string& name, ComFailure::Kind kind) {
    const port_os::PortError e = port_os::current().last_error();
    g_failure = ComFailure{kind, name, com_names::device_path(name), e.code, e.text};
    if (kind == ComFailure::Kind::Other ||
        (kind == ComFailure::Kind::NotSerial && e.kind != port_os::ErrorKind::None)) {
        g_failure.kind = failure_kind(e.kind);
    }
    return port_os::kNoHandle;
}

// How much a scan failure tells the user, for picking the one to keep. A port of the USB families
// (where the cable shows up) tells more than any built-in serial port, most of which exist on every
// PC whether a cable is there or not; a missing USB port tells nothing.
int weight(const ComFailure& f) {
    int w = 0;
    switch (f.kind) {
        case ComFailure::Kind::NoAccess:
            w = 7;
            break;
        case ComFailure::Kind::Busy:
            w = 6;
            break;
        case ComFailure::Kind::NoEcho:
            w = 5;
            break;
        case ComFailure::Kind::SettingsRefused:
            w = 4;
            break;
        case ComFailure::Kind::NotSerial:
            w = 3;
            break;
        case ComFailure::Kind::Other:
            w = 2;
            break;
        case ComFailure::Kind::NotFound:
            return 1;
        case ComFailure::Kind::None:
            return 0;
    }
    const auto n = com_names::com_number(f.name);
    return n && com_names::is_usb_port(*n) ? w + 10 : w;
}

// Sends a command frame and drops its echo: purge, six bytes out, six bytes read and not looked at.
void send_command(std::uint8_t opcode, std::uint8_t arg1, std::uint8_t arg2) {
    const std::uint8_t check = static_cast<std::uint8_t>(kReplyStart + opcode + arg1 + arg2);
    const std::array<std::uint8_t, kCommandFrameSize> frame = {kFrameStart, kReplyStart, opcode, arg1, arg2, check};
    com_purge();
    for (std::uint8_t b : frame) {
        com_write_byte(b);
    }
    for (std::size_t i = 0; i < frame.size(); ++i) {
        com_read_byte();
    }
}

// Reads "M", "O", 0x9C, stopping at the first wrong byte.
bool read_ack() {
    if (com_read_byte() != kReplyStart) {
        return false;
    }
    if (com_read_byte() != kAck) {
        return false;
    }
    return com_read_byte() == kAckCheck;
}

}  // namespace

port_os::Handle com_open(const std::string& name, std::uint32_t baud) {
    port_os::PortOs& os = port_os::current();
    const port_os::Handle h = os.open(name);
    if (h == port_os::kNoHandle) {
        return open_failed(name, ComFailure::Kind::Other);
    }
    OpenGuard opened(h);

    port_os::LineSettings settings;
    if (!os.get_settings(h, settings)) {
        return open_failed(name, ComFailure::Kind::NotSerial);
    }
    settings.baud = baud;
    settings.data_bits = 8;
    settings.parity = port_os::Parity::None;
    settings.stop_bits = port_os::StopBits::One;
    settings.abort_on_error = true;
    if (!os.set_settings(h, settings)) {
        return open_failed(name, ComFailure::Kind::SettingsRefused);
    }

    port_os::Timeouts timeouts;
    if (!os.get_timeouts(h, timeouts)) {
        return open_failed(name, ComFailure::Kind::SettingsRefused);
    }
    timeouts.read_interval = 0;
    timeouts.read_total_multiplier = 0;
    timeouts.read_total_constant = kByteTimeoutMs;
    timeouts.write_total_multiplier = 0;
    timeouts.write_total_constant = kByteTimeoutMs;
    if (!os.set_timeouts(h, timeouts)) {
        return open_failed(name, ComFailure::Kind::SettingsRefused);
    }

    os.purge(h);
    port_handle = opened.release();
    g_port_name = name;
    g_failure = ComFailure{};
    return port_handle;
}

void com_purge() {
    if (have_port()) {
        port_os::current().purge(port_handle);
    }
}

void com_close() {
    if (have_port()) {
        port_os::current().close(port_handle);
        port_handle = port_os::kNoHandle;
        g_port_name.clear();
    }
}

std::uint8_t com_read_byte() {
    std::uint8_t b = 0;
    if (!have_port() || !port_os::current().read_byte(port_handle, b)) {
        return 0;
    }
    return b;
}

void com_write_byte(std::uint8_t b) {
    if (have_port()) {
        port_os::current().write_byte(port_handle, b);
    }
}

bool com_is_open() {
    port_os::LineSettings settings;
    return have_port() && port_os::current().get_settings(port_handle, settings) && settings.baud == kCableBaud;
}

std::string com_find_cable() {
    ComFailure telling;
    for (int n = com_names::kLastPort; n >= com_names::kFirstPort; --n) {
        const std::string name = com_names::com_name(n);
        if (com_open(name, kCableBaud) == port_os::kNoHandle) {
            if (weight(g_failure) > weight(telling)) {
                telling = g_failure;
            }
            continue;
        }
        com_purge();
        com_write_byte('M');
        com_write_byte('s');
        if (com_read_byte() == 'M' && com_read_byte() == 's') {
            g_scan_failure = ComFailure{};
            return name;
        }
        com_close();
        const ComFailure no_echo{ComFailure::Kind::NoEcho, name, com_names::device_path(name), 0, {}};
        if (weight(no_echo) > weight(telling)) {
            telling = no_echo;
        }
    }
    g_failure = telling;
    g_scan_failure = telling;
    return "0";
}

const ComFailure& com_last_failure() {
    return g_failure;
}

const ComFailure& com_last_scan_failure() {
    return g_scan_failure;
}

const std::string& com_port_name() {
    return g_port_name;
}

bool dev_check() {
    send_command(kOpCheck, 'E', 'T');
    return read_ack();
}

std::uint8_t dev_read_param(std::uint8_t address) {
    send_command(kOpRead, address, '0');
    if (com_read_byte() != kReplyStart) {
        return 0;
    }
    const std::uint8_t value = com_read_byte();
    const std::uint8_t check = com_read_byte();
    return check == static_cast<std::uint8_t>(kReplyStart + value) ? value : 0;
}

bool dev_write_param(std::uint8_t address, std::uint8_t value) {
    send_command(kOpWrite, address, value);
    return read_ack();
}

bool dev_send_block(const FirmwareBlock& block) {
    std::uint16_t crc = kCrc16Start;
    com_purge();
    com_write_byte(kFrameStart);
    com_write_byte(kReplyStart);
    com_write_byte(kOpBlock);
    for (std::uint8_t b : block) {
        com_write_byte(b);
        crc = crc16_update(crc, b);
    }
    com_write_byte(static_cast<std::uint8_t>(crc >> 8));
    com_write_byte(static_cast<std::uint8_t>(crc & 0xFFU));
    for (std::size_t i = 0; i < kBlockFrameSize; ++i) {
        com_read_byte();
    }
    if (com_read_byte() != kReplyStart) {
        return false;
    }
    const std::uint8_t code = com_read_byte();
    if (code == kAck) {
        return com_read_byte() == kAckCheck;
    }
    if (code == kNak) {
        com_read_byte();
    }
    return false;
}
