// SPDX-License-Identifier: GPL-3.0-or-later
// The devices the program knows, by the type code they report in parameter 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace device_types {

struct DeviceType {
    std::uint8_t code;    // the type letter's character code
    const char* name;     // the model name shown
    std::uint8_t blocks;  // firmware blocks in a whole image
};

inline constexpr std::uint8_t kProgCard = 'F';
// A model name for a type code the program does not know.
inline constexpr const char* kUnsupported = "Unsupported Device";

std::span<const DeviceType> all();
// The entry for `code`; nullptr for a code the program does not know.
const DeviceType* find(std::uint8_t code);
// The model name for `code`, or kUnsupported.
const char* name(std::uint8_t code);
// Blocks in a whole image for `code`; nothing for a code the program does not know: no one can say how
// large such a device's image is, so no package is held to a size for it.
std::optional<std::size_t> image_blocks(std::uint8_t code);
// A type as it is shown everywhere: its letter and its code, "H (72)"; "? (5)" for a code that is no
// printable letter, and the number alone for one that is no type code at all (a package's header may
// hold any number, "300").
std::string type_text(long long code);

}  // namespace device_types
