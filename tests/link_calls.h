// SPDX-License-Identifier: GPL-3.0-or-later
// Two device calls as the tests use them: a parameter read in one exchange, 0 for any failure, and a
// block sent once, true when the device stored it.
#pragma once

#include <cstdint>

#include "link.h"

inline std::uint8_t read_param(Link& link, std::uint8_t address) {
    return link.try_read_param(address).value_or(0);
}

inline bool send_block(Link& link, const FirmwareBlock& block) {
    return link.put_block(block).fate == BlockFate::Stored;
}
