// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_table.h"

#include <array>
#include <charconv>

#include "params.h"

namespace settings_table {
namespace {

// The custom cutoff voltage, in tenths of a volt: 5.5 V to 18.0 V.
constexpr int kLowestVoltage = 55;
constexpr int kHighestVoltage = 180;

std::vector<Entry> voltage_entries() {
    // The numbers are the same in both languages; they live as long as the program.
    static const std::vector<std::string> numbers = [] {
        std::vector<std::string> out;
        for (int tenths = kLowestVoltage; tenths <= kHighestVoltage; ++tenths) {
            out.push_back(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
        }
        return out;
    }();
    std::vector<Entry> entries;
    for (const std::string& n : numbers) {
        entries.push_back({{n, n}, ""});
    }
    return entries;
}

const std::array<Setting, 5>& table() {
    static const std::array<Setting, 5> settings = {{
        {"cutoff",
         param::kCutoffMode,
         0,
         {{texts::cutoff_nixx, "nixx", texts::cutoff_nixx_plain},
          {texts::cutoff_lifepo, "lifepo"},
          {texts::cutoff_lipo, "lipo"},
          {texts::cutoff_in_volts, "volts", texts::cutoff_in_volts_plain}}},
        {"voltage", param::kCutoffVoltage, kLowestVoltage, voltage_entries()},
        {"brake",
         param::kBrake,
         0,
         {{texts::brake_off, "off"}, {texts::brake_soft, "soft"}, {texts::brake_hard, "hard"}}},
        {"timing", param::kTiming, 0, {{texts::timing_7, "7"}, {texts::timing_15, "15"}, {texts::timing_22, "22"}}},
        {"direction",
         param::kDirection,
         0,
         {{texts::direction_forward, "forward"}, {texts::direction_reverse, "reverse"}}},
    }};
    return settings;
}

// Appends the UTF-8 of `code`, a code point below U+0800.
void append(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// `text` as names are compared: blanks at either end dropped, Latin and Cyrillic letters in lower case,
// "ё" as "е", a decimal comma as a point.
std::string folded(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (c == ',') {
            out += '.';
        } else if ((c == 0xD0 || c == 0xD1) && i + 1 < text.size()) {
            // Two-byte Cyrillic: U+0400 to U+047F.
            unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            ++i;
            if (code >= 0x410 && code <= 0x42F) {
                code += 0x20;  // А..Я to а..я
            } else if (code == 0x401 || code == 0x451) {
                code = 0x435;  // Ё, ё to е
            }
            append(out, code);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<int> whole_number(std::string_view text) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return v;
}

// Tenths of a volt for "11.5", "12" or "12.0" volts.
std::optional<int> tenths_of_volts(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::optional<int> whole = whole_number(text.substr(0, point));
    if (!whole || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    if (point == std::string_view::npos) {
        return *whole * 10;
    }
    const std::string_view fraction = text.substr(point + 1);
    if (fraction.size() != 1 || fraction[0] < '0' || fraction[0] > '9') {
        return std::nullopt;
    }
    return *whole * 10 + (fraction[0] - '0');
}

}  // namespace

std::optional<int> Setting::entry_of(int value) const {
    if (value < low() || value > high()) {
        return std::nullopt;
    }
    return value - offset;
}

std::string Setting::text(std::size_t i) const {
    return std::string(texts::text(entries.at(i).text));
}

std::string Setting::plain_text(std::size_t i) const {
    const Entry& e = entries.at(i);
    return std::string(texts::text(e.plain.en.empty() ? e.text : e.plain));
}

std::span<const Setting> all() {
    return table();
}

const Setting& cutoff() {
    return table()[0];
}
const Setting& voltage() {
    return table()[1];
}
const Setting& brake() {
    return table()[2];
}
const Setting& timing() {
    return table()[3];
}
const Setting& direction() {
    return table()[4];
}

const Setting* at(std::uint8_t address) {
    for (const Setting& s : table()) {
        if (s.address == address) {
            return &s;
        }
    }
    return nullptr;
}

const Setting* named(const std::string& name) {
    for (const Setting& s : table()) {
        if (name == s.name) {
            return &s;
        }
    }
    return nullptr;
}

std::optional<int> value_of_entry(const Setting& s, std::string_view typed) {
    const std::string wanted = folded(typed);
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const Entry& e = s.entries[i];
        const bool plain = !e.plain.en.empty() && (wanted == folded(e.plain.ru) || wanted == folded(e.plain.en));
        if (plain || wanted == folded(e.text.ru) || wanted == folded(e.text.en) ||
            (!e.alias.empty() && wanted == e.alias)) {
            return s.offset + static_cast<int>(i);
        }
    }
    return std::nullopt;
}

std::optional<int> value_of(const Setting& s, std::string_view typed) {
    const std::string wanted = folded(typed);
    if (wanted.empty()) {
        return std::nullopt;
    }
    const auto in_range = [&s](std::optional<int> v) {
        return v && *v >= s.low() && *v <= s.high() ? v : std::nullopt;
    };
    // The device's own value comes first: for every setting it is a whole number that no entry's
    // number shares (degrees are 7 to 22, values 0 to 2; volts are 6 to 18, tenths 55 to 180). A
    // timing's alias is its degrees.
    if (const std::optional<int> v = in_range(whole_number(wanted))) {
        return v;
    }
    if (const std::optional<int> v = value_of_entry(s, typed)) {
        return v;
    }
    if (&s == &voltage()) {
        return in_range(tenths_of_volts(wanted));
    }
    return std::nullopt;
}

}  // namespace settings_table
