// The one serial port of the program, the scan for the echoing cable and the device's command protocol.
//
// Plain functions over module-level state, as the rest of the program expects them: they never throw
// and never show anything; failures come back as -1, false, 0 or "0".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "port_os.h"

// The current port, or port_os::kNoHandle (-1). Only the com_* functions change it.
extern port_os::Handle port_handle;

inline constexpr std::uint32_t kCableBaud = 19200;
inline constexpr std::size_t kBlockSize = 72;
using FirmwareBlock = std::array<std::uint8_t, kBlockSize>;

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

// Presence check: true when the device acknowledges.
bool dev_check();
// Reads one parameter; 0 for the value 0 and for any failure alike.
std::uint8_t dev_read_param(std::uint8_t address);
// Writes one parameter: true when the device acknowledges.
bool dev_write_param(std::uint8_t address, std::uint8_t value);
// Sends one 72-byte firmware block with its CRC: true when the device acknowledges it.
bool dev_send_block(const FirmwareBlock& block);
