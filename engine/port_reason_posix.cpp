// SPDX-License-Identifier: GPL-3.0-or-later
// The words of a Linux system: its device nodes, its tools, its groups.
#include <cerrno>
#include <fstream>

#include "com_names.h"
#include "port_reason.h"
#include "texts.h"
#include "uucp_lock.h"

namespace port_reason::os {

std::string not_found_advice() {
    return std::string(texts::text(texts::linux_not_found_advice));
}

std::string no_access_advice() {
    return std::string(texts::text(texts::linux_no_access_advice));
}

std::string busy_examples() {
    return std::string(texts::text(texts::linux_busy_examples));
}

std::string process_name(int pid) {
    // Linux tells a process's name in /proc/PID/comm (its first 15 bytes), to every user.
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (pid <= 0 || !std::getline(in, name)) {
        return {};
    }
    // Only what is plainly a name: no control characters from whatever a program calls itself.
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return name;
}

std::string lock_folders() {
    std::string list;
    for (const std::string& folder : uucp_lock::folders()) {
        list += (list.empty() ? "" : ", ") + folder;
    }
    return list;
}

std::string no_low_latency() {
    return std::string(texts::text(texts::linux_latency_none));
}

std::string system_text(const ComFailure& f) {
    return f.text.empty() ? f.text : texts::system_error(f.code, f.text);
}

std::string no_cable_ports(const ComFailure& f) {
    const auto n = com_names::com_number(f.name);
    if (n && !com_names::is_usb_port(*n)) {
        // Every USB port is missing: the built-in ones say nothing about the cable.
        return std::string(texts::text(texts::linux_no_usb_ports));
    }
    return {};
}

}  // namespace port_reason::os
