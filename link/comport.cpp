#include "comport.h"

#include <chrono>
#include <vector>

#include "com_names.h"
#include "crc16.h"

port_os::Handle port_handle = port_os::kNoHandle;

namespace {

constexpr std::uint32_t kByteTimeoutMs = 100;

using namespace protocol;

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

// A line that is left with bytes of a failed exchange still on their way (the rest of a damaged reply,
// a late reply, noise) is not trusted until it has been quiet this long: a few byte times, and more than
// a USB adapter holds received bytes back before it passes them on.
constexpr std::uint32_t kQuietMs = 20;
// A line that never goes quiet (a babbling device) is given up on after this many bytes or this long.
constexpr int kMaxSettleBytes = 1000;
constexpr auto kMaxSettle = std::chrono::milliseconds(500);
// Bytes that may come before a request's echo: the remains of earlier exchanges that arrived only after
// the purge. With more, the exchange fails rather than guess.
constexpr std::size_t kMaxLeadBytes = 16;
// An echo that differs from the request in at most this many bytes is still taken as its echo: a noisy
// line may damage one. Two requests of different meaning differ in two bytes at least (the argument and
// the check byte).
constexpr std::size_t kEchoTolerance = 1;

// Set when an exchange failed: bytes it did not read may still be on their way. A reply (or an echo)
// that did not come at all may still come late, so the line must then be quiet for a whole read
// time-out; the rest of a damaged reply follows at once.
bool g_unsettled = false;
std::uint32_t g_settle_ms = kQuietMs;
std::chrono::steady_clock::time_point g_failed_at;
DevExchange g_last_exchange = DevExchange::Ok;

void set_read_wait(std::uint32_t ms) {
    port_os::Timeouts t;
    t.read_total_constant = ms;
    t.write_total_constant = kByteTimeoutMs;
    port_os::current().set_timeouts(port_handle, t);
}

// One byte within the read time-out; false when none came. Unlike com_read_byte, a byte 0 and no byte
// are told apart.
bool read_one(std::uint8_t& b) {
    return have_port() && port_os::current().read_byte(port_handle, b);
}

// After a failed exchange, waits until the line has been quiet long enough, dropping what arrives, so
// that the purge before the next request leaves nothing of the old exchange behind. When that time has
// passed since the failure anyway (the monitor's next tick), the purge alone does it.
void settle_line() {
    if (!g_unsettled || !have_port()) {
        return;
    }
    g_unsettled = false;
    const auto now = std::chrono::steady_clock::now();
    if (now - g_failed_at >= std::chrono::milliseconds(g_settle_ms)) {
        return;
    }
    set_read_wait(g_settle_ms);
    std::uint8_t b = 0;
    const auto deadline = now + kMaxSettle;
    for (int i = 0; i < kMaxSettleBytes && std::chrono::steady_clock::now() < deadline && read_one(b); ++i) {
    }
    set_read_wait(kByteTimeoutMs);
}

std::size_t differences(const std::uint8_t* got, const std::uint8_t* sent, std::size_t n) {
    std::size_t d = 0;
    for (std::size_t i = 0; i < n; ++i) {
        d += got[i] != sent[i] ? 1 : 0;
    }
    return d;
}

// The bytes that came back after a request, from its echo on: read from the port as the reply needs
// them, after the ones the echo search had already read.
class Incoming {
public:
    // Sends `frame` and reads its echo. The echo is looked for among the incoming bytes, so that bytes
    // of an earlier exchange that arrive before it cannot pass for it. An echo that is nowhere to be
    // seen, as from a cable that damages what it returns, is taken to be the first bytes that came, as
    // many as were sent. False when the echo stopped coming: the request is not on the line.
    bool send(const std::uint8_t* frame, std::size_t n) {
        settle_line();
        com_purge();
        for (std::size_t i = 0; i < n; ++i) {
            com_write_byte(frame[i]);
        }
        m_got.clear();
        std::uint8_t b = 0;
        while (m_got.size() < n) {
            if (!read_one(b)) {
                m_echo_missing = true;
                return false;
            }
            m_got.push_back(b);
        }
        for (std::size_t lead = 0;; ++lead) {
            if (differences(m_got.data() + lead, frame, n) <= kEchoTolerance) {
                m_next = lead + n;
                // Stale bytes before the echo: more of what held them up may follow the reply.
                m_stale = lead > 0;
                return true;
            }
            if (lead == kMaxLeadBytes) {
                break;  // bytes keep coming, none of them our echo
            }
            if (!read_one(b)) {
                // The line went quiet. Just an echo's and a reply's worth came: the cable damaged the
                // echo, and the reply follows it.
                if (m_got.size() <= n + kReplySize) {
                    m_next = n;
                    return true;
                }
                break;
            }
            m_got.push_back(b);
        }
        m_unrecognised = true;
        return false;
    }

    // Whether bytes of an earlier exchange came before the echo.
    bool stale() const { return m_stale; }
    // Whether something the exchange waited for did not come: it may still come late.
    bool missing() const { return m_echo_missing || m_reply_missing; }

    // The next reply byte; false when it did not come in time.
    bool next(std::uint8_t& b) {
        if (m_next < m_got.size()) {
            b = m_got[m_next++];
            ++m_reply_bytes;
            return true;
        }
        if (!read_one(b)) {
            m_reply_missing = m_reply_bytes == 0;
            return false;
        }
        ++m_reply_bytes;
        return true;
    }

    // Why a failed exchange failed, as far as these bytes tell.
    DevExchange failure() const {
        if (m_echo_missing) {
            return DevExchange::NoEcho;
        }
        if (m_unrecognised) {
            return DevExchange::Damaged;
        }
        return m_reply_missing ? DevExchange::NoReply : DevExchange::Damaged;
    }

private:
    std::vector<std::uint8_t> m_got;
    std::size_t m_next = 0;
    bool m_stale = false;
    bool m_echo_missing = false;
    bool m_reply_missing = false;
    bool m_unrecognised = false;
    int m_reply_bytes = 0;
};

// Ends an exchange: after a failed one, or one that found stale bytes on the line, the line settles
// before the next.
bool finish(const Incoming& in, bool ok) {
    g_unsettled = !ok || in.stale();
    g_settle_ms = !ok && in.missing() ? kByteTimeoutMs : kQuietMs;
    g_failed_at = std::chrono::steady_clock::now();
    g_last_exchange = ok ? DevExchange::Ok : in.failure();
    return ok;
}

// Sends a command frame and finds its echo.
bool send_command(Incoming& in, std::uint8_t opcode, std::uint8_t arg1, std::uint8_t arg2) {
    const std::array<std::uint8_t, kCommandFrameSize> frame = {
        kFrameStart, kReplyStart, opcode, arg1, arg2, command_check(opcode, arg1, arg2)};
    return in.send(frame.data(), frame.size());
}

// Reads "M", "O", 0x9C, stopping at the first wrong byte.
bool read_ack(Incoming& in) {
    std::uint8_t b = 0;
    return in.next(b) && b == kReplyStart && in.next(b) && b == kAck && in.next(b) && b == kAckCheck;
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
    g_unsettled = false;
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
        g_unsettled = false;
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
    return com_find_cable(nullptr);
}

std::string com_find_cable(const std::function<void(const ComFailure&)>& on_port) {
    ComFailure telling;
    for (int n = com_names::kLastPort; n >= com_names::kFirstPort; --n) {
        const std::string name = com_names::com_name(n);
        if (com_open(name, kCableBaud) == port_os::kNoHandle) {
            if (on_port) {
                on_port(g_failure);
            }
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
        if (on_port) {
            on_port(no_echo);
        }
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
    Incoming in;
    return finish(in, send_command(in, kOpCheck, kCheckArg1, kCheckArg2) && read_ack(in));
}

std::optional<std::uint8_t> dev_try_read_param(std::uint8_t address) {
    Incoming in;
    if (!send_command(in, kOpRead, address, kReadArg2)) {
        finish(in, false);
        return std::nullopt;
    }
    std::uint8_t start = 0;
    if (!in.next(start) || start != kReplyStart) {
        finish(in, false);
        return std::nullopt;
    }
    // Both bytes are read before deciding: a value reply is always three bytes long.
    std::uint8_t value = 0;
    std::uint8_t check = 0;
    const bool have_value = in.next(value);
    const bool have_check = have_value && in.next(check);
    if (!finish(in, have_check && check == reply_check(value))) {
        return std::nullopt;
    }
    return value;
}

DevExchange dev_last_exchange() {
    // A port that stopped working explains any failure; asked only now, so that exchanges cost no
    // more calls for it.
    if (g_last_exchange != DevExchange::Ok && !com_is_open()) {
        return DevExchange::NoPort;
    }
    return g_last_exchange;
}

std::uint8_t dev_read_param(std::uint8_t address) {
    return dev_try_read_param(address).value_or(0);
}

std::optional<std::uint8_t> dev_read_value(std::uint8_t address) {
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        if (const auto value = dev_try_read_param(address)) {
            return value;
        }
    }
    return std::nullopt;
}

bool dev_write_param(std::uint8_t address, std::uint8_t value) {
    Incoming in;
    return finish(in, send_command(in, kOpWrite, address, value) && read_ack(in));
}

bool dev_send_block(const FirmwareBlock& block) {
    std::array<std::uint8_t, kBlockFrameSize> frame{};
    frame[0] = kFrameStart;
    frame[1] = kReplyStart;
    frame[2] = kOpBlock;
    std::uint16_t crc = kCrc16Start;
    for (std::size_t i = 0; i < block.size(); ++i) {
        frame[3 + i] = block[i];
        crc = crc16_update(crc, block[i]);
    }
    frame[kBlockFrameSize - 2] = static_cast<std::uint8_t>(crc >> 8);
    frame[kBlockFrameSize - 1] = static_cast<std::uint8_t>(crc & 0xFFU);

    Incoming in;
    std::uint8_t b = 0;
    if (!in.send(frame.data(), frame.size()) || !in.next(b) || b != kReplyStart) {
        return finish(in, false);
    }
    std::uint8_t code = 0;
    if (!in.next(code)) {
        return finish(in, false);
    }
    if (code == kAck) {
        return finish(in, in.next(b) && b == kAckCheck);
    }
    if (code == kNak) {
        // A whole negative reply leaves nothing on the line.
        const bool whole = in.next(b);
        finish(in, whole);
        if (whole) {
            g_last_exchange = DevExchange::Refused;
        }
        return false;
    }
    return finish(in, false);
}
