// SPDX-License-Identifier: GPL-3.0-or-later
// The requests the program sends, byte for byte: command frames with their check byte and block frames
// with their CRC (protocol.h writes down the format). Each goes out in one write.
#pragma once

#include <array>
#include <cstdint>

#include "protocol.h"

namespace frames {

using Command = std::array<std::uint8_t, protocol::kCommandFrameSize>;
using Block = std::array<std::uint8_t, protocol::kBlockFrameSize>;

// 'U' 'M' opcode arg1 arg2 and the check byte.
Command command(std::uint8_t opcode, std::uint8_t arg1, std::uint8_t arg2);
// The presence check.
Command check();
// A read of the parameter at `address`.
Command read_param(std::uint8_t address);
// A write of `value` to the parameter at `address`.
Command write_param(std::uint8_t address, std::uint8_t value);
// 'U' 'M' 'F', the block's 72 bytes in order, and their CRC-16, high byte first.
Block block(const FirmwareBlock& data);

}  // namespace frames
