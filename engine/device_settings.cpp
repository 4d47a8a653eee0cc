// SPDX-License-Identifier: GPL-3.0-or-later
#include "device_settings.h"

namespace device_settings {

// Goes through the settings one address at a time and confirms a write by reading the same address
// back; a failed read and one skipped by `stop` both leave an empty slot.
Settings read_settings(Link& link, const std::function<void()>& between, const std::function<bool()>& stop) {
    Settings values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (stop && stop()) {
            break;
        }
        // Slot 0 holds address 1, slot 4 address 5.
        values[i] = link.read_value(static_cast<std::uint8_t>(i + 1));
        if (between) {
            between();
        }
    }
    return values;
}

std::optional<std::uint8_t> write_setting(Link& link, const settings_table::Setting& setting, std::uint8_t value) {
    link.dev_write_param(setting.address, value);
    return link.read_value(setting.address);
}

}  // namespace device_settings
