// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware in a package: the data lines after the first line that is exactly "[Hex]", nine lines
// to a 72-byte block, each line starting with 16 hexadecimal digits (eight bytes, high nibble first).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol.h"

namespace package {

inline constexpr std::size_t kLinesPerBlock = 9;
inline constexpr std::size_t kBytesPerLine = 8;
inline constexpr std::size_t kBlockBytes = kLinesPerBlock * kBytesPerLine;
static_assert(kBlockBytes == kBlockSize, "nine data lines make one block frame's data");
using Block = FirmwareBlock;

// Reads a package the way a text stream of the C run-time reads it: CR characters are dropped, and each
// read takes at most 99 characters of a line, its LF included when it fits, so that a line of more than
// 98 characters comes in several pieces.
class TextReader {
public:
    explicit TextReader(std::string content);

    bool at_end() const;
    // The next piece of a line without its LF; nothing at the end.
    std::optional<std::string> read();
    // Number, counted from 1, of the line in the file that the last piece came from.
    int line_number() const { return m_piece_line; }

private:
    std::string m_content;
    std::size_t m_pos = 0;
    int m_line = 1;
    int m_piece_line = 0;
};

struct HexSection {
    bool found = false;         // a "[Hex]" line was there
    std::vector<Block> blocks;  // the complete blocks, in order
    int bad_line = 0;           // the first line of a complete block that is not hex data (file line, from 1)
};

// The hex section of a package's text. Lines after the last complete block are not looked at.
HexSection read_hex_section(const std::string& content);

// The two numbers of a version line such as "Version=1.5": after the key, the major number is the text
// up to the next "." and the minor number the text after it up to the next blank. Throws AppError when
// either is no integer, so a version without a dot, with a second dot or with an empty part is refused.
std::pair<int, int> version_numbers(const std::string& line);

}  // namespace package
