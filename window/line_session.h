// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's work on the line works with: the cable's link, KELD.ini, and the attached device as
// the monitor last found it. The line thread owns one; its jobs alone use it while the thread runs
// (see line_thread.h), and hand copies of what the window shows back with their results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ini_file.h"
#include "link.h"

// What is known of the attached device; all 0 at the start. `device_type` 0 means no device known.
struct DeviceState {
    std::uint8_t device_type = 0;  // parameter 64
    std::uint8_t fw_major = 0;     // parameter 65
    std::uint8_t fw_minor = 0;     // parameter 66
    std::uint8_t hw_code = 0;      // parameter 70
    // Firmware blocks in a whole image of the device type: the update's progress bar maximum. A type the
    // program does not know leaves it as it was (0 before any device was identified).
    std::uint8_t block_count = 0;
};

struct LineSession {
    explicit LineSession(port_os::PortOs& os) : link(os) {}

    Link link;
    // KELD.ini: its path, fixed when the window starts, and the object that reads and writes it.
    std::string ini_path;
    std::unique_ptr<IniFile> ini_file;
    DeviceState device;
};
