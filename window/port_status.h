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

}  // namespace port_status
