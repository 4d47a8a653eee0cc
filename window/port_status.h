// SPDX-License-Identifier: GPL-3.0-or-later
// Plain-words explanations of the cable's port for the status line's tooltip. The status texts
// themselves stay short; the tooltip says which port is meant and, when there is none, why.
#pragma once

#include <QString>

#include <string>

#include "ini_file.h"
#include "link.h"

namespace port_status {

// The link's port, after a successful open or scan: "Порт кабеля: \\.\COM33 (/dev/ttyUSB0)".
QString open_port(const Link& link);
// Why opening `name` on `link` failed, from the link's record of the last failure. For the name "0" (no
// port stored) it repeats why the link's last search found nothing, if one did.
QString open_failure(const Link& link, const std::string& name);
// Why the link's last cable scan found nothing, from its record of the most telling failure.
QString scan_failure(const Link& link);
// Why opening the port that KELD.ini names failed, `ini` having been read for it just before: when the
// file itself could not be read (too large, no regular file), that comes first.
QString open_failure(const Link& link, const std::string& name, const IniFile& ini);

}  // namespace port_status
