// SPDX-License-Identifier: GPL-3.0-or-later
#include "frames.h"

#include "crc16.h"

namespace frames {

using namespace protocol;

// The check byte is computed here from the opcode and both arguments, so a caller cannot send one
// that disagrees with them.
Command command(std::uint8_t opcode, std::uint8_t arg1, std::uint8_t arg2) {
    return {kFrameStart, kReplyStart, opcode, arg1, arg2, command_check(opcode, arg1, arg2)};
}

Command check() {
    return command(kOpCheck, kCheckArg1, kCheckArg2);
}

Command read_param(std::uint8_t address) {
    return command(kOpRead, address, kReadArg2);
}

Command write_param(std::uint8_t address, std::uint8_t value) {
    return command(kOpWrite, address, value);
}

Block block(const FirmwareBlock& data) {
    Block frame{};
    frame[0] = kFrameStart;
    frame[1] = kReplyStart;
    frame[2] = kOpBlock;
    // The CRC covers the data bytes alone; the three header bytes stay out of it.
    std::uint16_t crc = kCrc16Start;
    for (std::size_t i = 0; i < data.size(); ++i) {
        frame[3 + i] = data[i];
        crc = crc16_update(crc, data[i]);
    }
    // A CRC of 0x1234 goes out as 0x12 then 0x34, in the frame's last two places.
    frame[kBlockFrameSize - 2] = static_cast<std::uint8_t>(crc >> 8);
    frame[kBlockFrameSize - 1] = static_cast<std::uint8_t>(crc & 0xFFU);
    return frame;
}

}  // namespace frames
