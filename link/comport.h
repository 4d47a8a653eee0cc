// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one serial port, the scan for the echoing cable and the device's command protocol,
// under the names the rest of the program knows them by: thin wrappers over the program's one link
// (link.h, the_link()). They never throw and never show anything; failures come back as -1, false, 0
// or "0".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link.h"

// The current port, or port_os::kNoHandle (-1). Only the com_* functions change it.
extern const port_os::Handle& port_handle;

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
// The same, telling `on_port` of every port tried that is not the cable, and why, and ending early as
// one that found nothing when `stop` (if given) says so before a port.
std::string com_find_cable(const std::function<void(const ComFailure&)>& on_port,
                           const std::function<bool()>& stop = {});
// Why there is no port (Link::last_failure, Link::last_scan_failure), and the current port's name.
const ComFailure& com_last_failure();
const ComFailure& com_last_scan_failure();
const std::string& com_port_name();
// Whether the current port's driver hands on received bytes at once (Link::low_latency).
port_os::LowLatency com_low_latency();
// Whether the current port is kept by a lock file (Link::lock_file).
port_os::LockFile com_lock_file();

// The device's exchanges (see Link).
DevExchange dev_last_exchange();
// Presence check: true when the device acknowledges.
bool dev_check();
// Reads one parameter; 0 for the value 0 and for any failure alike.
std::uint8_t dev_read_param(std::uint8_t address);
// Reads one parameter in one exchange; no value when the device gave no valid reply.
std::optional<std::uint8_t> dev_try_read_param(std::uint8_t address);
// Reads one parameter, trying up to kReadTries exchanges; no value when none got a valid reply.
std::optional<std::uint8_t> dev_read_value(std::uint8_t address);
// Writes one parameter: true when the device acknowledges.
bool dev_write_param(std::uint8_t address, std::uint8_t value);
// Sends one 72-byte firmware block with its CRC: true when the device stored it (dev_put_block).
bool dev_send_block(const FirmwareBlock& block);
// Sends one block and reads its reply for what it means (Link::put_block).
BlockAnswer dev_put_block(const FirmwareBlock& block);
