// SPDX-License-Identifier: GPL-3.0-or-later
#include "device_types.h"

#include <array>

namespace device_types {
namespace {

// The one table behind the lookups: find() scans it, and name() and image_blocks() go through
// find(), so a row added here reaches them all. The array's size has to grow with it. type_text()
// works from the code alone.
constexpr std::array<DeviceType, 6> kTypes = {{
    {'F', "Kiwel Prog Card", 97},
    {'G', "Kiwel ESC", 97},
    {'H', "Tervan Kiwel 20", 97},
    {'I', "Tervan Kiwel 40", 97},
    {'J', "Tervan Kiwel 70", 97},
    {'K', "Tervan R-series", 33},
}};

}  // namespace

std::span<const DeviceType> all() {
    return kTypes;
}

const DeviceType* find(std::uint8_t code) {
    for (const DeviceType& t : kTypes) {
        if (t.code == code) {
            // Points into the static table, so it stays valid for the whole run.
            return &t;
        }
    }
    return nullptr;
}

const char* name(std::uint8_t code) {
    const DeviceType* t = find(code);
    return t != nullptr ? t->name : kUnsupported;
}

std::optional<std::size_t> image_blocks(std::uint8_t code) {
    const DeviceType* t = find(code);
    if (t == nullptr) {
        return std::nullopt;
    }
    return t->blocks;
}

std::string type_text(long long code) {
    if (code < 0 || code > 0xFF) {
        return std::to_string(code);
    }
    // The range leaves out the blank (0x20) and DEL (0x7F): 32 gives "? (32)".
    const bool letter = code >= 0x21 && code < 0x7F;
    return (letter ? std::string(1, static_cast<char>(code)) : std::string("?")) + " (" + std::to_string(code) + ")";
}

}  // namespace device_types
