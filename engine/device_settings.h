// SPDX-License-Identifier: GPL-3.0-or-later
// The attached device's five settings, read and written as every front end does it: one order on the
// wire, and every write followed by a read of what the device now holds. Presence and identification
// are in identify.h, the upload in upload.h; all of them take the Link of the cable they talk over.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "link.h"
#include "settings_table.h"

namespace device_settings {

// Settings 1 to 5 as the device reported them, by address (cut-off, brake, timing, direction, cut-off
// voltage); nothing where no valid reply came even after the retries.
using Settings = std::array<std::optional<std::uint8_t>, 5>;

// The setting at address `address` (1 to 5) in `values`.
inline const std::optional<std::uint8_t>& at(const Settings& values, std::uint8_t address) {
    return values.at(static_cast<std::size_t>(address - 1));
}

// Reads settings 1 to 5, in the order of their addresses. `between` runs after each read (a window
// answers its user there); when `stop` says so before a read, the rest stay unread.
Settings read_settings(Link& link, const std::function<void()>& between = {}, const std::function<bool()>& stop = {});

// Writes `value` to `setting`, then reads back what the device holds there, whether or not it took the
// write; nothing when that read failed even after its retries.
std::optional<std::uint8_t> write_setting(Link& link, const settings_table::Setting& setting, std::uint8_t value);

}  // namespace device_settings
