// SPDX-License-Identifier: GPL-3.0-or-later
// Settings to write, as set takes them: from NAME=VALUE words or from a "kiwel get --json" document.
#pragma once

#include <string>
#include <vector>

#include "settings_table.h"

struct Assignment {
    const settings_table::Setting* setting;
    int value;  // the device's value
};

// The settings of the document `from` (a file, or "-" for standard input), checked whole; ends the
// command (exit status 2) when it is no settings document or names a value no setting takes. Nothing is
// written to any device here.
std::vector<Assignment> settings_from(const std::string& from);

// The text of the list entry the device's `value` of `s` stands for; "?" for a value beyond the list.
std::string entry_text(const settings_table::Setting& s, int value);
