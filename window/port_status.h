// SPDX-License-Identifier: GPL-3.0-or-later
// Plain-words explanations of the cable's port for the status line's tooltip. The status texts
// themselves stay short; the tooltip says which port is meant and, when there is none, why.
#pragma once

#include <QString>

#include <string>

#include "ini_file.h"

namespace port_status {

// The current port, after a successful open or scan: "Порт кабеля: \\.\COM33 (/dev/ttyUSB0)".
QString open_port();
// Why opening `name` failed, from the port layer's record of the last failure. For the name "0" (no
// port stored) it repeats why the last search found nothing, if one did.
QString open_failure(const std::string& name);
// Why the last cable scan found nothing, from the port layer's record of its most telling failure.
QString scan_failure();
// Why opening the port that KELD.ini names failed, `ini` having been read for it just before: when the
// file itself could not be read (too large, no regular file), that comes first.
QString open_failure(const std::string& name, const IniFile& ini);

}  // namespace port_status
