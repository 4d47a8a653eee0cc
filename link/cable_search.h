// SPDX-License-Identifier: GPL-3.0-or-later
// The search for the cable: every COM port in turn, for the one whose cable echoes what is sent. It
// works through a Link's public calls and leaves the port it found open on that link.
#pragma once

#include <functional>
#include <string>

#include "link.h"

// Tries \\.\COM100 down to \\.\COM1 on `link` for a port that echoes "Ms", telling `on_port` (when given)
// of every port tried that is not the cable, and why. Returns the first such name with that port left
// open, or "0" with every port it opened closed again. When `stop` (if given) says so before a port, the
// search ends there as one that found nothing. What it came to is kept by the link
// (Link::last_scan_failure), and told to the link's observer as the ports it tried, one step each.
std::string com_find_cable(Link& link, const std::function<void(const ComFailure&)>& on_port = {},
                           const std::function<bool()>& stop = {});
