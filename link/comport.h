// The one serial port of the program, the scan for the echoing cable and the device's command protocol.
//
// Plain functions over module-level state, as the rest of the program expects them: they never throw
// and never show anything; failures come back as -1, false, 0 or "0".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "port_os.h"
#include "protocol.h"

// The current port, or port_os::kNoHandle (-1). Only the com_* functions change it.
extern port_os::Handle port_handle;

inline constexpr std::uint32_t kCableBaud = 19200;
// The port name that stands for no port: what a search that found no cable gives.
inline constexpr const char* kNoPort = "0";

// Opens the named port at `baud`, 8N1, with a 100 ms read and write time-out, and makes it current.
// Returns its handle, or -1 with the current port left as it was. A port that was current before is not
// closed here.
port_os::Handle com_open(const std::string& name, std::uint32_t baud);
// Discards what waits in both directions of the current port.
void com_purge();
// Closes the current port; nothing happens when there is none.
void com_close();
// One byte from the current port, waiting at most 100 ms; 0 when nothing came, the read failed or there
// is no port.
std::uint8_t com_read_byte();
// Sends one byte on the current port; a failure is not reported.
void com_write_byte(std::uint8_t b);
// True while the current port's settings can still be read and show 19200 baud.
bool com_is_open();
// Tries \\.\COM100 down to \\.\COM1 for a port that echoes "Ms". Returns the first such name with that
// port left open and current, or "0" with every port it opened closed again.
std::string com_find_cable();
struct ComFailure;
// The same, telling `on_port` of every port tried that is not the cable, and why.
std::string com_find_cable(const std::function<void(const ComFailure&)>& on_port);

// Why there is no port: the last com_open that gave -1, or the last cable scan that found nothing. Kept
// for the user's eyes only; the program's logic never looks at it.
struct ComFailure {
    enum class Kind : std::uint8_t {
        None,             // the last open or scan succeeded (or none ran yet)
        NotFound,         // no such device
        NoAccess,         // permission denied
        Busy,             // held by another program
        NotSerial,        // exists, but is no serial port
        SettingsRefused,  // a serial port that refuses 19200 baud 8N1 or the time-outs
        NoEcho,           // the scan opened it, but the cable's echo did not come back
        KeptOut,          // the scan left it alone: the system's console or this program's terminal
        Other,
    };
    Kind kind = Kind::None;
    std::string name;  // the port name as given to com_open
    std::string path;  // the file that name stands for; "" when it stands for none
    int code = 0;      // the operating system's error number, 0 when it gave none
    std::string text;  // the operating system's description of it
};
// For a scan that found nothing, the failure that tells the most: one on a USB port (COM33 to COM96)
// before one on a built-in port; then a port the user may not open, or one held by another program,
// before one that did not echo, before a missing one.
const ComFailure& com_last_failure();
// The failure of the last scan that found nothing, kept until a scan finds the cable; Kind::None when
// no scan has failed since.
const ComFailure& com_last_scan_failure();
// The name the current port was opened under; "" when there is none.
const std::string& com_port_name();

// The device's exchanges. Each sends its request, finds the request's echo among the bytes that come
// back and reads the three-byte reply after it. An exchange fails at once when its echo stops coming.
// After a failed exchange the next one first waits for the line to fall quiet, so that what was still
// on its way (the rest of a damaged reply, a late reply) cannot shift it: after a reply that did not
// come, the line must stay quiet for about half a second. A reply taken right after one went
// missing counts only when nothing follows it.

// How the last exchange ended.
enum class DevExchange : std::uint8_t {
    Ok,
    NoPort,   // no port, or one that no longer works (the cable was pulled)
    NoEcho,   // the request's echo did not come back: nothing reached the line
    NoReply,  // the echo came, the device said nothing
    Refused,  // the device gave the negative reply
    Damaged,  // a reply came, but not a right one
};
DevExchange dev_last_exchange();

// Presence check: true when the device acknowledges.
bool dev_check();
// Reads one parameter; 0 for the value 0 and for any failure alike.
std::uint8_t dev_read_param(std::uint8_t address);
// Reads one parameter in one exchange; no value when the device gave no valid reply.
std::optional<std::uint8_t> dev_try_read_param(std::uint8_t address);
// Reads one parameter, trying up to kReadTries exchanges; no value when none got a valid reply.
inline constexpr int kReadTries = 3;
std::optional<std::uint8_t> dev_read_value(std::uint8_t address);
// Writes one parameter: true when the device acknowledges.
bool dev_write_param(std::uint8_t address, std::uint8_t value);
// Sends one 72-byte firmware block with its CRC: true when the device stored it (dev_put_block).
bool dev_send_block(const FirmwareBlock& block);

// What a block's reply tells of the block. A block frame carries no number: a block sent again after
// the device stored it is stored twice, so the reply is read for what it means, not merely checked.
enum class BlockFate : std::uint8_t {
    Stored,     // acknowledged, or a damaged reply nearer the acknowledgement than the refusal
    NotStored,  // refused, or a damaged reply nearer the refusal
    Unseen,     // no reply at all: the device did not take the frame in
    Unclear,    // a reply as near the one as the other, or more than one reply: the device may hold
                // the block, once or twice
    NoPort,     // the port stopped working
};
struct BlockAnswer {
    BlockFate fate = BlockFate::Unseen;
    bool clean = false;  // the reply came whole: exactly the acknowledgement or the refusal
    // An acknowledgement (or what one may have become) came before this frame's echo: the late reply to
    // an earlier frame.
    bool earlier_reply = false;
};
// Sends one block and reads its reply for what it means. The first reply byte is awaited longer than a
// command's, since the device writes its flash first. A damaged reply is read until the line is quiet
// before it is judged. When the same block went unanswered just before and its late reply turns up while
// the line settles, that reply is taken for this block's and the frame is not sent again.
BlockAnswer dev_put_block(const FirmwareBlock& block);
