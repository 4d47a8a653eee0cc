// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's work on the line works with: the cable's link, KELD.ini, and the attached device as
// the monitor last found it. The line thread owns one; its jobs alone use it while the thread runs
// (see line_thread.h), and hand copies of what the window shows back with their results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files.h"
#include "ini_file.h"
#include "link.h"
#include "monitor.h"

struct LineSession {
    explicit LineSession(port_os::PortOs& os) : link(os) {}

    Link link;
    // The working folder, open, and KELD.ini in it.
    files::Folder folder;
    std::unique_ptr<IniFile> ini_file;
    DeviceState device;
};
