// SPDX-License-Identifier: GPL-3.0-or-later
// The operating-system layer under the serial port functions.
//
// A Link calls nothing of the operating system directly: it goes through the PortOs object it was made
// with. Production uses the platform's backend (termios in port_posix.cpp, Win32 in port_win32.cpp);
// tests and the simulator give their links the simulated cable and device instead. The calls mirror what a Windows comm
// handle offers (open by name, read and write the line settings and the time-outs, purge, read, write, close), so a
// Win32 backend implements the same interface with CreateFileA, Get/SetCommState, Get/SetCommTimeouts, PurgeComm,
// ReadFile, WriteFile and CloseHandle.
//
// A frame goes out in one write, and a read takes whatever has arrived. A program that is not scheduled
// in time (a busy computer) can then neither leave a gap inside its own frame, which a device takes for
// the end of a broken frame, nor mistake its own late reading for a gap on the line: the bytes it finds
// waiting are read in their order, however late.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace port_os {

// An open port as the operating system knows it; kNoHandle when nothing is open. Pointer-sized, so that
// a Windows HANDLE fits.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Whether other programs can see that the port is in use: by the lock file the serial programs of the
// system honour, where the system has such files.
enum class LockFile : std::uint8_t {
    NotUsed,  // the system has no lock files for ports (Windows keeps a port to one program itself)
    Held,     // this program holds the port's lock file
    Missing,  // no lock folder could take one: the port is used without a lock file
};

enum class Parity : std::uint8_t { None, Odd, Even };
enum class StopBits : std::uint8_t { One, Two };

struct LineSettings {
    std::uint32_t baud = 0;
    std::uint8_t data_bits = 8;
    Parity parity = Parity::None;
    StopBits stop_bits = StopBits::One;
    // Stop reading and writing after a framing, parity or overrun error until the port is reopened.
    // A backend whose operating system has no such mode leaves it off and reports it as off.
    bool abort_on_error = false;
};

// Time-outs in milliseconds, with the meaning a Windows comm port gives them. A read of n bytes may take
// read_total_constant + n * read_total_multiplier; read_interval is the longest gap between two bytes of
// one read (0: no gap limit). All read values 0 means a read waits until a byte arrives. The write
// values bound one write the same way (both 0: no limit).
struct Timeouts {
    std::uint32_t read_interval = 0;
    std::uint32_t read_total_multiplier = 0;
    std::uint32_t read_total_constant = 0;
    std::uint32_t write_total_multiplier = 0;
    std::uint32_t write_total_constant = 0;
};

// A read's wait with no end: until a byte comes.
inline constexpr std::uint32_t kWaitForever = 0xFFFFFFFFU;

// What a read came to.
enum class ReadResult : std::uint8_t {
    Byte,      // one byte or more arrived
    TimedOut,  // none arrived within the wait: the line was quiet
    Failed,    // the read failed: the port no longer works (the cable was pulled)
};

// What asking a port's driver for low latency came to.
enum class LowLatency : std::uint8_t {
    NotAsked,      // no port open
    On,            // asked and granted: put back as found when the port closes
    AlreadyOn,     // the driver had it on already
    NotSupported,  // the driver has no such mode, or refused it (a pseudo-terminal, a built-in port)
};

// Why a call failed, sorted into the cases a user can do something about.
enum class ErrorKind : std::uint8_t {
    None,       // no failure
    NotFound,   // no such device: nothing plugged in under that name
    NoAccess,   // the user may not open it
    Busy,       // another program (or this one) holds it
    NotSerial,  // it exists but is no serial port
    Other,
};

// Why the program itself would not open a device that the system would have let it open: what it
// found the device to be. The words for it are the front ends'.
enum class Refusal : std::uint8_t {
    None,
    Console,          // the system's console, a virtual console, /dev/tty or the terminal multiplexer
    OthersTerminal,   // a pseudo-terminal of another user
    NoHardware,       // a character device with no serial hardware behind it
    NoSysfs,          // a character device the system cannot vouch for: there is no sysfs to ask
    SessionTerminal,  // the controlling terminal of a session: typing into it would reach a user's shell
    UntrustedLink,    // reached through a link of another user, or a chain of links
};

struct PortError {
    ErrorKind kind = ErrorKind::None;
    int code = 0;      // the operating system's own error number; 0 when it gave none
    std::string text;  // the operating system's description of `code`; empty when it gave none
    Refusal refusal = Refusal::None;
    int holder = 0;  // Busy: the process that holds the port, as its lock file says; 0 when unknown
    // Busy: the lock file of another program's that keeps the port; "" when none does. With no holder,
    // the file cannot be read as a lock.
    std::string lock{};
};

class PortOs {
public:
    virtual ~PortOs() = default;

    // Opens an existing port for reading and writing, held exclusively: a second open of the same port
    // fails until the first is closed. Returns kNoHandle on any failure.
    virtual Handle open(const std::string& name) = 0;
    // False when the handle is not (or no longer) a usable serial port.
    virtual bool get_settings(Handle h, LineSettings& out) = 0;
    virtual bool set_settings(Handle h, const LineSettings& settings) = 0;
    virtual bool get_timeouts(Handle h, Timeouts& out) = 0;
    virtual bool set_timeouts(Handle h, const Timeouts& timeouts) = 0;
    // Discards what waits in the receive buffer and what has not yet gone out of the transmit buffer.
    virtual void purge(Handle h) = 0;
    // Waits up to `wait_ms` for the first byte, then takes every byte that has arrived by then, at most
    // `max`, without waiting for more: `got` tells how many. A wait that has run out still takes what
    // is there: bytes that arrived while the program was not running are never taken for silence.
    virtual ReadResult read(Handle h, std::uint8_t* buf, std::size_t max, std::uint32_t wait_ms, std::size_t& got) = 0;
    // Sends `n` bytes in one call, within the write time-outs. False when they could not all be sent.
    virtual bool write(Handle h, const std::uint8_t* data, std::size_t n) = 0;
    // One byte within the read time-outs: the byte in `out`, a quiet line, or a failure.
    ReadResult read_byte(Handle h, std::uint8_t& out) {
        Timeouts t;
        if (!get_timeouts(h, t)) {
            return ReadResult::Failed;
        }
        const bool unlimited = t.read_interval == 0 && t.read_total_multiplier == 0 && t.read_total_constant == 0;
        std::size_t got = 0;
        return read(h, &out, 1, unlimited ? kWaitForever : t.read_total_constant + t.read_total_multiplier, got);
    }
    // One byte within the write time-outs.
    bool write_byte(Handle h, std::uint8_t b) { return write(h, &b, 1); }
    // Asks the driver of an open port to hand on received bytes at once. USB adapters otherwise hold
    // them until their latency timer runs out (16 ms by default on common chips), which every reply
    // waits for. A mode turned on here is put back as found by close().
    virtual LowLatency request_low_latency(Handle /*h*/) { return LowLatency::NotSupported; }
    // Whether the open port is kept by a lock file.
    virtual LockFile lock_file(Handle /*h*/) const { return LockFile::NotUsed; }
    virtual void close(Handle h) = 0;
    // Why the last open(), get_settings() or set_settings() that failed did so. Only meaningful right
    // after such a failure.
    virtual PortError last_error() const = 0;
    // Whether the cable search must leave the port alone: the system's console, or the terminal this
    // program was started from. Sending the search's bytes there would type them into it.
    virtual bool keep_out_of_search(const std::string& /*name*/) { return false; }
    // The clock the read time-outs run on. The link measures how long the line has been quiet with it,
    // so a layer whose time-outs pass on a clock of its own (the simulator's) gives that clock here.
    virtual std::chrono::steady_clock::time_point time_now() const { return std::chrono::steady_clock::now(); }
};

// The platform's own backend.
PortOs& platform();
// Another backend of the platform's own, for one more cable on a thread of its own: what it keeps (the
// ports it opened, its last error) is its own, so that links on several threads share nothing of it.
std::unique_ptr<PortOs> own_platform();

// For a program that must end at once on a signal: puts every port the platform's backend holds back as
// it was found (its line settings, its exclusive mode) and removes their lock files. Uses only what a
// signal handler may use.
void put_back_on_signal();

// Whether the program runs with the rights to open any port and override any other program's lock
// (root); false where the system keeps a port to one program itself.
bool privileged();

// Where the system tells what stands behind a character device (Linux: /sys/dev/char), for a test of a
// system without it; "" for the system's own. Production code sets nothing.
void set_device_info_folder(const std::string& folder);

}  // namespace port_os
