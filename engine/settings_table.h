// The five settings of a speed controller: where each lives in the device, the entries of its list on
// the settings page and the values the device takes. Entry i of a list stands for the value
// i + offset.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace settings_table {

struct Setting {
    const char* name;                  // its name on the command line
    std::uint8_t address;              // parameter address in the device
    int offset;                        // value of entry 0
    std::vector<std::string> entries;  // the list's texts (UTF-8), in value order

    int low() const { return offset; }
    int high() const { return offset + static_cast<int>(entries.size()) - 1; }
    // The list entry for a value the device reports; no entry for a value beyond the list.
    std::optional<int> entry_of(int value) const;
};

// The cutoff mode entry that takes its voltage from the voltage list.
inline constexpr int kCutoffInVolts = 3;

// Cutoff mode, voltage, brake, timing, direction.
std::span<const Setting> all();
const Setting& cutoff();
const Setting& voltage();
const Setting& brake();
const Setting& timing();
const Setting& direction();
// The setting at `address`; nullptr for an address that holds none.
const Setting* at(std::uint8_t address);
// The setting named `name`; nullptr for no such name.
const Setting* named(const std::string& name);

}  // namespace settings_table
