// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's work on the line works with: the engine's session (the cable's link and the attached
// device as the monitor last found it), the working folder and KELD.ini. The line thread owns one; its
// jobs alone use it while the thread runs (see line_thread.h), and hand copies of what the window shows
// back with their results.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files.h"
#include "ini_file.h"
#include "session.h"

struct LineSession {
    explicit LineSession(port_os::PortOs& os) : cable(os) {}

    session::Session cable;  // the cable and the device on it
    // The working folder, open, and KELD.ini in it.
    files::Folder folder;
    std::unique_ptr<IniFile> ini_file;
};
