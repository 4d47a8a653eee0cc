// SPDX-License-Identifier: GPL-3.0-or-later
#include "crc16.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

// Feeds bytes one at a time through crc16_update, starting from kCrc16Start and passing each
// result into the next call, and compares the final value with known checksums.
std::uint16_t crc_of(const std::vector<std::uint8_t>& data) {
    std::uint16_t crc = kCrc16Start;
    for (std::uint8_t b : data) {
        crc = crc16_update(crc, b);
    }
    return crc;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Crc16, KnownValues) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::uint16_t crc;
    };
    // With no data the loop does not run, so 0xFFFF comes back as it was. 0x4B37 is the well-known
    // CRC-16/MODBUS check value for "123456789".
    const Case cases[] = {
        {"nothing keeps the start value", {}, 0xFFFF},
        {"72 zero bytes", std::vector<std::uint8_t>(72, 0x00), 0xF2DA},
        {"standard check string", bytes_of("123456789"), 0x4B37},
        {"one zero byte", {0x00}, 0x40BF},
        {"one 0xFF byte", {0xFF}, 0x00FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(crc_of(c.data), c.crc);
    }
}

}  // namespace
