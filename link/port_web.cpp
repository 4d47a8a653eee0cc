// SPDX-License-Identifier: GPL-3.0-or-later
// The port layer in a web page: Web Serial, through the page's SerialLine (web/page/serial_line.js).
//
// The engine reads with time-outs and waits for each reply, as on a desktop. In a page nothing may
// block, so a read awaits the line's promise (EM_ASYNC_JS under -sASYNCIFY): the engine's call unwinds,
// the page goes on handling its events, and the call resumes where it was once bytes came or the wait
// ran out. The rules above this layer (frames, echo, replies, retries, the upload) are the same code as
// on Linux and Windows.
//
// The page holds one cable at a time: the port the user granted in the browser's picker. Its name is
// the one the page gives it; open() opens whatever port the page chose, at 19200 baud 8N1, the only
// line this program uses. Web Serial sets the line once, when the port opens: a later change is
// refused rather than pretended.
#include <emscripten.h>

#include <algorithm>
#include <memory>

#include "port_os.h"

namespace port_os {
namespace {

// The page's SerialLine answers these calls. Each returns what the C++ side needs as a number: the
// promise-based ones are awaited here, so the engine sees a blocking call.

// 1: the port opened; 0: it did not (the reason is kept by the line for last_error()).
EM_ASYNC_JS(int, line_open, (), {
    const line = Module["serial"];
    if (!line) {
        return 0;
    }
    return (await line.open()) ? 1 : 0;
});

// Up to `max` bytes into `buf`, waiting at most `wait_ms` for the first: the count; 0 when the wait
// ran out; -1 when the port failed.
EM_ASYNC_JS(int, line_read, (std::uint8_t * buf, int max, int wait_ms), {
    // Written without JavaScript's strict comparisons, which a C++ formatter would split.
    const got = await Module["serial"].read(max, wait_ms);
    if (got == null) {
        return 0;
    }
    if (!got) {
        return -1;
    }
    if (got.length == 0) {
        return 0;
    }
    HEAPU8.set(got, buf);
    return got.length;
});

// 1 when every byte went to the port in one write.
EM_ASYNC_JS(int, line_write, (const std::uint8_t* data, int n), {
    const bytes = HEAPU8.slice(data, data + n);
    return (await Module["serial"].write(bytes)) ? 1 : 0;
});

EM_ASYNC_JS(void, line_close, (), {
    const line = Module["serial"];
    if (line) {
        await line.close();
    }
});

// What has arrived and not yet been read is dropped.
EM_JS(void, line_purge, (), {
    const line = Module["serial"];
    if (line) {
        line.purge();
    }
});

// 1 while the open port still works: not lost, not closed.
EM_JS(int, line_works, (), {
    const line = Module["serial"];
    return line && line.works() ? 1 : 0;
});

// Why the last open failed, as the browser said it: 1 the port is held by another program (or tab),
// 2 it is gone, 3 the page may not use it, 4 anything else. The browser's own message is not taken: it
// is in the browser's language and names its internals; the words for the kind are the front end's.
EM_JS(int, line_error_kind, (), {
    const line = Module["serial"];
    return line ? line.errorKind() : 2;
});

constexpr Handle kTheLine = 1;

class WebSerial final : public PortOs {
public:
    Handle open(const std::string& /*name*/) override {
        if (m_open) {
            // This page holds the line already.
            m_error = PortError{};
            m_error.kind = ErrorKind::Busy;
            return kNoHandle;
        }
        if (line_open() == 0) {
            m_error = PortError{};
            switch (line_error_kind()) {
                case 1:
                    m_error.kind = ErrorKind::Busy;
                    break;
                case 2:
                    m_error.kind = ErrorKind::NotFound;
                    break;
                case 3:
                    m_error.kind = ErrorKind::NoAccess;
                    break;
                default:
                    m_error.kind = ErrorKind::Other;
                    break;
            }
            return kNoHandle;
        }
        m_open = true;
        m_timeouts = Timeouts{};
        m_error = PortError{};
        return kTheLine;
    }

    bool get_settings(Handle h, LineSettings& out) override {
        if (!usable(h)) {
            return false;
        }
        out = LineSettings{kLineBaud, 8, Parity::None, StopBits::One, false};
        return true;
    }

    bool set_settings(Handle h, const LineSettings& s) override {
        // The line was set when the port opened, and Web Serial changes it only by opening the port
        // again: any other line is refused, which the link keeps as settings the port refuses. Stopping
        // on a line error is not a mode Web Serial has (its stream reports the error and goes on), so
        // that wish is left off, as the interface allows.
        if (!usable(h) || s.baud != kLineBaud || s.data_bits != 8 || s.parity != Parity::None ||
            s.stop_bits != StopBits::One) {
            m_error = PortError{};
            m_error.kind = ErrorKind::Other;
            return false;
        }
        return true;
    }

    bool get_timeouts(Handle h, Timeouts& out) override {
        if (!usable(h)) {
            return false;
        }
        out = m_timeouts;
        return true;
    }

    bool set_timeouts(Handle h, const Timeouts& t) override {
        if (!usable(h)) {
            return false;
        }
        m_timeouts = t;
        return true;
    }

    void purge(Handle h) override {
        if (h == kTheLine && m_open) {
            line_purge();
        }
    }

    ReadResult read(Handle h, std::uint8_t* buf, std::size_t max, std::uint32_t wait_ms, std::size_t& got) override {
        got = 0;
        if (!usable(h) || max == 0) {
            return usable(h) ? ReadResult::TimedOut : ReadResult::Failed;
        }
        // A wait without end is a long one here: the page must get its control back some time.
        const int wait = wait_ms == kWaitForever ? kLongestWaitMs
                                                 : static_cast<int>(std::min<std::uint32_t>(wait_ms, kLongestWaitMs));
        const int n = line_read(buf, static_cast<int>(std::min<std::size_t>(max, kMaxRead)), wait);
        if (n < 0) {
            return ReadResult::Failed;
        }
        got = static_cast<std::size_t>(n);
        return n == 0 ? ReadResult::TimedOut : ReadResult::Byte;
    }

    bool write(Handle h, const std::uint8_t* data, std::size_t n) override {
        return usable(h) && line_write(data, static_cast<int>(n)) == 1;
    }

    void close(Handle h) override {
        if (h == kTheLine && m_open) {
            m_open = false;
            line_close();
        }
    }

    PortError last_error() const override { return m_error; }

private:
    static constexpr std::uint32_t kLineBaud = 19200;
    static constexpr std::uint32_t kLongestWaitMs = 60000;
    static constexpr std::size_t kMaxRead = 4096;

    bool usable(Handle h) const { return h == kTheLine && m_open && line_works() == 1; }

    bool m_open = false;
    Timeouts m_timeouts;
    PortError m_error;
};

}  // namespace

PortOs& platform() {
    static WebSerial layer;
    return layer;
}

// A page has one line; another layer would share it.
std::unique_ptr<PortOs> own_platform() {
    return std::make_unique<WebSerial>();
}

// A page ends without signals: the browser closes its ports.
void put_back_on_signal() {}

void set_device_info_folder(const std::string& /*folder*/) {}

bool privileged() {
    return false;
}

}  // namespace port_os
