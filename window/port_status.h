// SPDX-License-Identifier: GPL-3.0-or-later
// Plain-words explanations of the cable's port for the status line's tooltip, from the facts a line job
// brought back. The status texts themselves stay short; the tooltip says which port is meant and, when
// there is none, why.
#pragma once

#include <QString>

#include "line_jobs.h"

namespace port_status {

// The tooltip for `tip`:
// - Opened: "Порт кабеля: \\.\COM33 (/dev/ttyUSB0)" and what the driver does with replies;
// - ScanFailed: why the search found nothing, from its most telling failure;
// - OpenFailed: why the port KELD.ini names could not be opened; when the file itself could not be read
//   (too large, no regular file), that comes first; for the name "0" (no port stored) it repeats why
//   the last search found nothing, if one did.
QString tooltip(const line_jobs::PortTip& tip);

// The tooltip for a port that opens but returns nothing, not even the cable's echo of a request.
QString cable_silent(const line_jobs::PortTip& tip);

// What the user is told at the end of a search for the cable: the port it was found on and that
// KELD.ini keeps it now; or that none was found, why, and what to check.
QString search_result(const line_jobs::Search& search);

}  // namespace port_status
