// SPDX-License-Identifier: GPL-3.0-or-later
// Link calls as the tests use them: a parameter read in one exchange, 0 for any failure; a block sent
// once, true when the device stored it; and single bytes over the link's port, for the tests of a port
// layer (a link itself only sends whole frames).
#pragma once

#include <cstddef>
#include <cstdint>

#include "link.h"

inline std::uint8_t read_param(Link& link, std::uint8_t address) {
    return link.dev_read_param(address).value_or(0);
}

inline bool send_block(Link& link, const FirmwareBlock& block) {
    return link.dev_send_block(block).fate == BlockFate::Stored;
}

// One byte from the link's port, awaited as long as the port's read time-out; 0 when none came or the
// read failed.
inline std::uint8_t read_byte(Link& link) {
    std::uint8_t b = 0;
    std::size_t got = 0;
    if (link.handle() == port_os::kNoHandle ||
        link.os().read(link.handle(), &b, 1, kByteTimeoutMs, got) != port_os::ReadResult::Byte) {
        return 0;
    }
    return b;
}

// Sends one byte over the link's port; a failure is not reported.
inline void write_byte(Link& link, std::uint8_t b) {
    if (link.handle() != port_os::kNoHandle) {
        link.os().write(link.handle(), &b, 1);
    }
}
