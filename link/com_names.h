// SPDX-License-Identifier: GPL-3.0-or-later
// Port names. The settings file and the cable scan speak of ports as "\\.\COM" + n. On Linux such a name
// stands for a device node in the device folder (normally /dev):
//   COM1 .. COM32   -> ttyS0 .. ttyS31
//   COM33 .. COM64  -> ttyUSB0 .. ttyUSB31
//   COM65 .. COM96  -> ttyACM0 .. ttyACM31
//   COM97 .. COM100 -> nothing; they never open
// "COM5", "com5" and "\\.\com5" name the same port as "\\.\COM5", as on Windows. Any other name (a
// path written into the settings file by hand) is used exactly as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace com_names {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 100;

// "\\.\COM" followed by n in decimal.
std::string com_name(int n);
// Whether COM n stands for a USB serial node (on Linux ttyUSB or ttyACM), where USB-to-serial cables
// appear; never on Windows, whose numbers say nothing of it.
bool is_usb_port(int n);
// n for a name of the form "\\.\COM" + n with n from 1 to 100 and no leading zeros; as on Windows the
// "\\.\" may be left out and "COM" may be written in any letter case ("COM5", "com5", "\\.\com5").
std::optional<int> com_number(std::string_view name);
// The file to open for a port name: the device node for a COM name, "" for a COM name that stands for
// nothing, the name itself for anything else.
std::string device_path(std::string_view name);

// The file that COM n stands for on this system: on Linux a node of the device folder by the table
// above ("" for COM97 to COM100), on Windows "\\.\COM" + n itself.
std::string node_of(int n);

#if !defined(_WIN32)
// Folder in which the COM names' device nodes are looked up: /dev, or the folder that the environment
// variable KIWEL_DEVICE_DIR names. Tests point it at a folder of links.
void set_device_folder(std::string folder);
const std::string& device_folder();
// n for the device node named `node` ("ttyUSB0" is COM33) by the table above; nothing for a node that
// no COM name stands for.
std::optional<int> com_number_of_node(std::string_view node);
#endif

}  // namespace com_names
