// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes of block exchanges for the protocol tests: the two replies, pieces joined into one run, and a
// name for what a block's reply said, for readable failures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "link.h"

namespace block_bytes {

using Bytes = std::vector<std::uint8_t>;

inline const Bytes kAck = {0x4D, 0x4F, 0x9C};
inline const Bytes kNak = {0x4D, 0x21, 0x6E};

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline std::string fate_name(BlockFate fate) {
    switch (fate) {
        case BlockFate::Stored:
            return "stored";
        case BlockFate::NotStored:
            return "not stored";
        case BlockFate::Unseen:
            return "unseen";
        case BlockFate::Unclear:
            return "unclear";
        case BlockFate::NoPort:
            return "no port";
    }
    return "?";
}

}  // namespace block_bytes
