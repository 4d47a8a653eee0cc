// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-16 of firmware blocks: reflected polynomial 0xA001, start value 0xFFFF, no final inversion.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kCrc16Start = 0xFFFF;

// Folds one byte into `crc` and returns the new value.
std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t data);
