// SPDX-License-Identifier: GPL-3.0-or-later
// Settings to write, as set takes them: from NAME=VALUE words or from a "kiwel get --json" document.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json.h"
#include "settings_table.h"

struct Assignment {
    const settings_table::Setting* setting;
    int value;  // the device's value
};

// A document of settings, checked whole by the engine's rule for files of settings.
struct SettingsFrom {
    std::string shown;  // its name, for messages
    std::vector<Assignment> assignments;
    std::optional<json::Origin> origin;  // the device it was saved from, where it names one
};

// The settings of the document `from` (a file, or "-" for standard input), checked whole; ends the
// command (exit status 2) when it is no settings document or names a value no setting takes. Nothing is
// written to any device here.
SettingsFrom settings_from(const std::string& from);

// Ends the command when `from` was saved from another model than the attached one of type `attached`
// and `other_model` (--other-model) does not allow it.
void need_same_model(const SettingsFrom& from, std::uint8_t attached, bool other_model);

// The text of the list entry the device's `value` of `s` stands for; "?" for a value beyond the list.
std::string entry_text(const settings_table::Setting& s, int value);
