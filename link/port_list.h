// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports the system has, with what is known of each: for telling the cable from other
// adapters. Nothing is opened or sent; the facts come from the system's device records (sysfs on
// Linux, the device installer's records on Windows).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace port_list {

struct Port {
    std::string name;                  // "\\.\COM33" where the port has a COM name, else its path
    std::string path;                  // the file to open: "/dev/ttyUSB0"; on Windows "\\.\COM33"
    std::optional<std::uint16_t> vid;  // USB vendor and product, for a USB port
    std::optional<std::uint16_t> pid;
    std::string maker;    // the maker's name, as the device or its driver gives it
    std::string product;  // the product's name, or the system's description of the port
    std::string serial;   // the USB serial number
    std::string driver;   // "ftdi_sio", "cp210x", "cdc_acm", "serial8250"; on Windows the driver service
};

// Every serial port of this system, COM names first in their order, then the others by path.
std::vector<Port> ports();

#if defined(_WIN32)
// The USB vendor and product in a device's hardware id ("USB\VID_0403&PID_6001&REV_0600"), put into `p`.
void read_hardware_id(const std::wstring& id, Port& p);
// The serial number in a USB device's instance id ("USB\VID_0403&PID_6001\A50285BI"); "" for an id that
// Windows made up for a device without one (it has "&" in its last part).
std::string serial_of_instance(const std::wstring& instance);
#else
// The same from a sysfs tty folder (normally /sys/class/tty) and a device folder (normally /dev).
// Built-in ports without a chip behind them (a serial port of type 0) are left out, and so are the
// terminals that are no serial port at all (consoles, pseudo-terminals).
std::vector<Port> ports_in(const std::filesystem::path& sys_class_tty, const std::filesystem::path& dev);
#endif

// "0403:6001" for a port with USB ids, "" otherwise.
std::string usb_ids(const Port& p);

}  // namespace port_list
