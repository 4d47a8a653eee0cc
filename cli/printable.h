// SPDX-License-Identifier: GPL-3.0-or-later
// Names and texts from outside (port names, file names, a package's version text) as they may go to a
// terminal: a control character in them could move the cursor, recolour the screen or retitle the
// window. Such characters, and bytes that are no UTF-8, are written as \xNN; everything else stays.
#pragma once

#include <string>

std::string printable(const std::string& text);
