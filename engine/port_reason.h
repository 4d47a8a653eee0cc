// SPDX-License-Identifier: GPL-3.0-or-later
// Plain-words explanations of the cable's port, from the facts a Link keeps: which port is meant and,
// when there is none, why. They name no front end: the window adds its menu's way to search again, kiwel its command.
// The words that depend on the operating system (its tools, its device names) come from a file per system, chosen by
// the build. Texts are UTF-8, in the run's language.
#pragma once

#include <string>
#include <vector>

#include "link.h"

namespace port_reason {

// What is known of a link's port, as a value that can go from the thread the link works on to another.
struct PortView {
    std::string name;  // the port open, "" when none
    port_os::LowLatency low_latency = port_os::LowLatency::NotAsked;
    port_os::LockFile lock_file = port_os::LockFile::NotUsed;
    ComFailure failure;       // the link's last failed open
    ComFailure scan_failure;  // the link's last scan that found nothing
    static PortView of(const Link& link);
};

// Why a port could not be used.
std::string reason(const ComFailure& failure);
// Whether searching the ports again may find the cable: the port is gone, or is no cable.
bool search_may_help(const ComFailure& failure);
// A port by its name and, where it stands for another, the file behind it: "\\.\COM33 (/dev/ttyUSB0)".
std::string port_text(const std::string& name);
// The link's port, after a successful open or scan: "Порт кабеля: \\.\COM33 (/dev/ttyUSB0)", and on a
// second line whether its driver hands on replies at once.
std::string open_port(const PortView& port);
// Whether the current port's driver hands on replies at once, and on Windows where a user sets it.
std::string low_latency(port_os::LowLatency state);
// Whether other programs can see that the port is in use: a sentence when the port is used without a
// lock file, "" otherwise.
std::string lock_file(port_os::LockFile state);
// Why a cable scan found nothing, from its most telling failure (Link::last_scan_failure).
std::string scan_failure(const ComFailure& failure);
// Why a cable scan found nothing, told whole: its most telling failure, then what it tried (`tried`:
// every port that was not the cable, as com_find_cable tells them), how many of them the system does
// not have, which did not echo, and which it left alone and why.
std::string scan_report(const ComFailure& telling, const std::vector<ComFailure>& tried);

// The sentences of the operating system's own.
namespace os {
// What to check when the port is not there.
std::string not_found_advice();
// How a user gets the right to use serial ports.
std::string no_access_advice();
// Programs that often hold a serial port.
std::string busy_examples();
// The name of the running process `pid` ("minicom"); "" when the system does not tell it.
std::string process_name(int pid);
// A port whose driver has no low-latency mode the program can ask for.
std::string no_low_latency();
// The folders where lock files for ports are made, for a sentence.
std::string lock_folders();
// The operating system's description of the failure's error, in the run's language where the
// system's own words are not; "" when the failure has none.
std::string system_text(const ComFailure& f);
// For a scan whose most telling failure is `f`: when it says that the system has no port where cables
// appear at all, that in words; "" otherwise.
std::string no_cable_ports(const ComFailure& f);
}  // namespace os

}  // namespace port_reason
