// SPDX-License-Identifier: GPL-3.0-or-later
// The device's wire format: the one place where its frame bytes are written down.
//
//   command frame  'U' 'M' opcode arg1 arg2 check       check = 'M' + opcode + arg1 + arg2 (mod 256)
//   block frame    'U' 'M' 'F' 72 data bytes crc-high crc-low    CRC-16/MODBUS over the data bytes
//   reply          'M' code ('M' + code)                         code 'O': taken, '!': refused
//                                                                a read's reply carries the value as code
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One firmware block: nine data lines of a package, sent in one block frame.
inline constexpr std::size_t kBlockSize = 72;
using FirmwareBlock = std::array<std::uint8_t, kBlockSize>;

namespace protocol {

inline constexpr std::uint8_t kFrameStart = 'U';
inline constexpr std::uint8_t kReplyStart = 'M';
inline constexpr std::uint8_t kAck = 'O';
inline constexpr std::uint8_t kNak = '!';

inline constexpr std::uint8_t kOpCheck = 'S';
inline constexpr std::uint8_t kOpRead = 'R';
inline constexpr std::uint8_t kOpWrite = 'W';
inline constexpr std::uint8_t kOpBlock = 'F';
// The presence check's two arguments.
inline constexpr std::uint8_t kCheckArg1 = 'E';
inline constexpr std::uint8_t kCheckArg2 = 'T';
// A read's second argument.
inline constexpr std::uint8_t kReadArg2 = '0';

inline constexpr std::size_t kCommandFrameSize = 6;
inline constexpr std::size_t kBlockFrameSize = 3 + ::kBlockSize + 2;
inline constexpr std::size_t kReplySize = 3;

// The check byte of a command frame.
constexpr std::uint8_t command_check(std::uint8_t opcode, std::uint8_t arg1, std::uint8_t arg2) {
    return static_cast<std::uint8_t>(kReplyStart + opcode + arg1 + arg2);
}
// The last byte of a reply whose code is `code`.
constexpr std::uint8_t reply_check(std::uint8_t code) {
    return static_cast<std::uint8_t>(kReplyStart + code);
}
inline constexpr std::uint8_t kAckCheck = reply_check(kAck);

}  // namespace protocol
