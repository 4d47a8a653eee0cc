// SPDX-License-Identifier: GPL-3.0-or-later
#include "crc16.h"

// XORs the byte into the low half, then shifts right eight times, applying 0xA001 whenever a one
// drops out.
std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t data) {
    crc ^= data;
    for (int i = 0; i < 8; ++i) {
        if (crc & 1U) {
            crc = static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U);
        } else {
            crc = static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}
