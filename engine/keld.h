// SPDX-License-Identifier: GPL-3.0-or-later
// KELD.ini, the program's one settings file: in the working folder, section [KELD], key Port, holding
// the cable's port ("\\.\COM33", or a device path), or "0" when none is known.
#pragma once

#include <string>

#include "files.h"
#include "ini_file.h"
#include "link.h"

namespace keld {

inline constexpr const char* kFileName = "KELD.ini";
inline constexpr const char* kSection = "KELD";
inline constexpr const char* kKey = "Port";

// The settings file of the open folder `folder` (the working folder).
files::Place place_in(const files::Folder& folder);

// Whether there is a settings file at `place` to read the port from (a folder of that name is none).
bool exists(const files::Place& place);

// The port stored in `ini`; kNoPort when it holds none or cannot be read (see IniFile::unreadable).
std::string stored_port(const IniFile& ini);
// Why a settings file that is there was not read, in the run's language: "it is 123456 bytes long, and
// a settings file is at most 64 KiB", or that it is no regular file.
std::string unreadable_text(const IniFile::Unreadable& problem);
// Stores `port` in `ini` and makes sure it reached the disk. Throws AppError as IniFile does.
void store_port(IniFile& ini, const std::string& port);

}  // namespace keld
