// SPDX-License-Identifier: GPL-3.0-or-later
// Win32 backend of the port layer: a comm handle, its DCB and its COMMTIMEOUTS.
#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "com_names.h"
#include "port_os.h"
#include "wide.h"

namespace port_os {
namespace {

HANDLE to_handle(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}

// The system's own text for an error code, in the user's language.
std::string system_text(DWORD code) {
    return wide::system_message(code, 0);
}

// Sorts a Win32 error into the cases a user can act on, as on Linux.
ErrorKind error_kind(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DEV_NOT_EXIST:
            return ErrorKind::NotFound;
        // A comm port that another program has open refuses with "access denied".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return ErrorKind::Busy;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_HANDLE:
            return ErrorKind::NotSerial;
        default:
            return ErrorKind::Other;
    }
}

PortError from_last_error() {
    const DWORD code = GetLastError();
    return PortError{error_kind(code), static_cast<int>(code), system_text(code)};
}

class Win32PortOs final : public PortOs {
public:
    PortError last_error() const override { return m_error; }

    Handle open(const std::string& name) override {
        m_error = PortError{};
        const std::string path = com_names::device_path(name);
        // No sharing: the port is ours alone while it is open.
        // Windows refuses a second open of a comm port itself; Wine does not, so this process keeps
        // the rule for its own handles too.
        for (const auto& [handle, open] : m_open) {
            if (open.path == path) {
                SetLastError(ERROR_ACCESS_DENIED);
                m_error = from_last_error();
                return kNoHandle;
            }
        }
        const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            m_error = from_last_error();
            return kNoHandle;
        }
        // What the port was set to when we found it goes back at close, for the next program.
        Found found;
        found.path = path;
        found.dcb.DCBlength = sizeof found.dcb;
        found.have_dcb = GetCommState(h, &found.dcb) != 0;
        found.have_timeouts = GetCommTimeouts(h, &found.timeouts) != 0;
        m_open[reinterpret_cast<Handle>(h)] = found;
        return reinterpret_cast<Handle>(h);
    }

    bool get_settings(Handle h, LineSettings& out) override {
        DCB dcb{};
        if (!read_state(h, dcb)) {
            return false;
        }
        out.baud = dcb.BaudRate;
        out.data_bits = dcb.ByteSize;
        out.parity = dcb.Parity == ODDPARITY ? Parity::Odd : dcb.Parity == EVENPARITY ? Parity::Even : Parity::None;
        out.stop_bits = dcb.StopBits == TWOSTOPBITS ? StopBits::Two : StopBits::One;
        out.abort_on_error = dcb.fAbortOnError != 0;
        return true;
    }

    bool set_settings(Handle h, const LineSettings& s) override {
        DCB dcb{};
        if (!read_state(h, dcb)) {
            return false;
        }
        dcb.BaudRate = s.baud;
        dcb.ByteSize = s.data_bits;
        dcb.Parity = s.parity == Parity::Odd ? ODDPARITY : s.parity == Parity::Even ? EVENPARITY : NOPARITY;
        dcb.StopBits = s.stop_bits == StopBits::Two ? TWOSTOPBITS : ONESTOPBIT;
        dcb.fAbortOnError = s.abort_on_error ? TRUE : FALSE;
        dcb.fBinary = TRUE;
        dcb.fParity = s.parity != Parity::None ? TRUE : FALSE;
        // No flow control of either kind: the cable has no handshake lines worth waiting for.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        if (!SetCommState(to_handle(h), &dcb)) {
            m_error = from_last_error();
            return false;
        }
        return true;
    }

    bool get_timeouts(Handle h, Timeouts& out) override {
        COMMTIMEOUTS t{};
        if (!GetCommTimeouts(to_handle(h), &t)) {
            return false;
        }
        out.read_interval = t.ReadIntervalTimeout;
        out.read_total_multiplier = t.ReadTotalTimeoutMultiplier;
        out.read_total_constant = t.ReadTotalTimeoutConstant;
        out.write_total_multiplier = t.WriteTotalTimeoutMultiplier;
        out.write_total_constant = t.WriteTotalTimeoutConstant;
        return true;
    }

    bool set_timeouts(Handle h, const Timeouts& t) override {
        COMMTIMEOUTS c{};
        c.ReadIntervalTimeout = t.read_interval;
        c.ReadTotalTimeoutMultiplier = t.read_total_multiplier;
        c.ReadTotalTimeoutConstant = t.read_total_constant;
        c.WriteTotalTimeoutMultiplier = t.write_total_multiplier;
        c.WriteTotalTimeoutConstant = t.write_total_constant;
        return SetCommTimeouts(to_handle(h), &c) != 0;
    }

    void purge(Handle h) override { PurgeComm(to_handle(h), PURGE_RXCLEAR | PURGE_TXCLEAR); }

    ReadResult read(Handle h, std::uint8_t* buf, std::size_t max, std::uint32_t wait_ms, std::size_t& got) override {
        got = 0;
        COMMTIMEOUTS keep{};
        if (!GetCommTimeouts(to_handle(h), &keep)) {
            return ReadResult::Failed;
        }
        // Both read values MAXDWORD and a total constant: ReadFile returns at once with what the driver
        // holds, and otherwise waits that long for the first byte and returns with it. Without a limit
        // (MAXDWORD), all zero: it waits until a byte comes.
        COMMTIMEOUTS t = keep;
        if (wait_ms == kWaitForever) {
            t.ReadIntervalTimeout = 0;
            t.ReadTotalTimeoutMultiplier = 0;
            t.ReadTotalTimeoutConstant = 0;
        } else {
            t.ReadIntervalTimeout = MAXDWORD;
            t.ReadTotalTimeoutMultiplier = MAXDWORD;
            t.ReadTotalTimeoutConstant = wait_ms == 0 ? 1 : wait_ms;
        }
        if (!SetCommTimeouts(to_handle(h), &t)) {
            return ReadResult::Failed;
        }
        DWORD n = 0;
        const BOOL ok = ReadFile(to_handle(h), buf, static_cast<DWORD>(max), &n, nullptr);
        SetCommTimeouts(to_handle(h), &keep);
        if (!ok) {
            return ReadResult::Failed;
        }
        got = n;
        return n > 0 ? ReadResult::Byte : ReadResult::TimedOut;
    }

    bool write(Handle h, const std::uint8_t* data, std::size_t n) override {
        DWORD put = 0;
        return WriteFile(to_handle(h), data, static_cast<DWORD>(n), &put, nullptr) && put == n;
    }

    void close(Handle h) override {
        const auto it = m_open.find(h);
        if (it != m_open.end()) {
            if (it->second.have_dcb) {
                SetCommState(to_handle(h), &it->second.dcb);
            }
            if (it->second.have_timeouts) {
                SetCommTimeouts(to_handle(h), &it->second.timeouts);
            }
            m_open.erase(it);
        }
        CloseHandle(to_handle(h));
    }

private:
    // The port's DCB as it is now; false, with the reason kept, when it cannot be read.
    bool read_state(Handle h, DCB& dcb) {
        m_error = PortError{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(to_handle(h), &dcb)) {
            m_error = from_last_error();
            return false;
        }
        return true;
    }

    // An open port: its file, and its state as we found it.
    struct Found {
        std::string path;
        DCB dcb{};
        bool have_dcb = false;
        COMMTIMEOUTS timeouts{};
        bool have_timeouts = false;
    };

    PortError m_error;
    std::map<Handle, Found> m_open;
};

}  // namespace

void put_back_on_signal() {
    // Windows closes a program's handles, and with them its hold on the ports, when it ends.
}

PortOs& platform() {
    static Win32PortOs os;
    return os;
}

std::unique_ptr<PortOs> own_platform() {
    return std::make_unique<Win32PortOs>();
}

void set_device_info_folder(const std::string& /*folder*/) {}

bool privileged() {
    return false;
}

}  // namespace port_os
