// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses of the device's one-byte parameters.
#pragma once

#include <cstdint>

namespace param {

// Settings; for 1 to 4 the value is the entry number in the settings page's list.
inline constexpr std::uint8_t kCutoffMode = 1;
inline constexpr std::uint8_t kBrake = 2;
inline constexpr std::uint8_t kTiming = 3;
inline constexpr std::uint8_t kDirection = 4;
// Custom cutoff voltage in tenths of a volt (its range: the settings table's).
inline constexpr std::uint8_t kCutoffVoltage = 5;

// Identity.
inline constexpr std::uint8_t kType = 64;
inline constexpr std::uint8_t kFwMajor = 65;
inline constexpr std::uint8_t kFwMinor = 66;
inline constexpr std::uint8_t kIdentity1 = 69;
inline constexpr std::uint8_t kHwCode = 70;
inline constexpr std::uint8_t kIdentity2 = 71;

}  // namespace param
