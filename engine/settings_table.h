// SPDX-License-Identifier: GPL-3.0-or-later
// The five settings of a speed controller: where each lives in the device, the entries of its list on
// the settings page and the values the device takes. Entry i of a list stands for the value
// i + offset.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "texts.h"

namespace settings_table {

// One entry of a list: its text in each language, and a short ASCII name that is easy to type.
struct Entry {
    Text text;               // as the window's list shows it
    std::string_view alias;  // "" where the entry is a number (the voltages); a timing's is its degrees
    // The text outside the window, where that differs: without the window's arrow or stray blanks.
    Text plain = {};
};

struct Setting {
    const char* name;            // its name on the command line
    std::uint8_t address;        // parameter address in the device
    int offset;                  // value of entry 0
    std::vector<Entry> entries;  // in value order

    int low() const { return offset; }
    int high() const { return offset + static_cast<int>(entries.size()) - 1; }
    // The list entry for a value the device reports; no entry for a value beyond the list.
    std::optional<int> entry_of(int value) const;
    // Entry i's text in the window's list, in the run's language (UTF-8).
    std::string text(std::size_t i) const;
    // Entry i's text as words outside the window show it (kiwel's output): no arrow, no stray blanks.
    std::string plain_text(std::size_t i) const;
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

// The device's value for what a person typed: an entry's text in either language (the window's or the
// plain one), in any letter case
// and with "ё" for "е", or its alias; a voltage in volts ("11.5", "11,5", "12") or tenths ("115"); a
// timing in degrees ("15"); or the device's value itself ("2"). Nothing for anything else.
std::optional<int> value_of(const Setting& s, std::string_view typed);
// The device's value for the text of an entry of the list alone, in either language, in any letter case
// and with "ё" for "е", or its short name ("hard", a timing's degrees); nothing for anything else, a bare
// device value among it.
std::optional<int> value_of_entry(const Setting& s, std::string_view typed);

}  // namespace settings_table
