// SPDX-License-Identifier: GPL-3.0-or-later
#include "hex_section.h"

#include <algorithm>

#include "package.h"

namespace package {
namespace {

// One read takes at most this many characters, LF included.
constexpr std::size_t kReadLimit = 99;
// A data line longer than one read comes in pieces, each a data line of its own. More pieces than
// this from one line of the file are no firmware but a damaged or hostile file: a line of megabytes
// would otherwise become thousands of blocks.
constexpr int kMaxPiecesPerLine = 4;
constexpr std::size_t kHexDigits = 2 * kBytesPerLine;

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool is_data_line(const std::string& line) {
    if (line.size() < kHexDigits) {
        return false;
    }
    for (std::size_t i = 0; i < kHexDigits; ++i) {
        if (hex_value(line[i]) < 0) {
            return false;
        }
    }
    return true;
}

// Walks over a header line's key: skips leading delimiters, then takes the run up to the next
// delimiter, which it consumes.
std::string next_token(const std::string& line, std::size_t& pos, const std::string& delimiters) {
    while (pos < line.size() && delimiters.find(line[pos]) != std::string::npos) {
        ++pos;
    }
    const std::size_t start = pos;
    while (pos < line.size() && delimiters.find(line[pos]) == std::string::npos) {
        ++pos;
    }
    std::string token = line.substr(start, pos - start);
    if (pos < line.size()) {
        ++pos;
    }
    return token;
}

}  // namespace

TextReader::TextReader(std::string content) {
    m_content.reserve(content.size());
    for (char c : content) {
        if (c != '\r') {
            m_content.push_back(c);
        }
    }
}

bool TextReader::at_end() const {
    return m_pos >= m_content.size();
}

std::optional<std::string> TextReader::read() {
    if (at_end()) {
        return std::nullopt;
    }
    m_piece_line = m_line;
    std::string piece;
    while (m_pos < m_content.size() && piece.size() < kReadLimit) {
        const char c = m_content[m_pos++];
        if (c == '\n') {
            ++m_line;
            return piece;
        }
        piece.push_back(c);
    }
    return piece;
}

HexSection read_hex_section(const std::string& content) {
    HexSection section;
    TextReader reader(content);
    std::vector<std::pair<std::string, int>> pending;  // data lines of the block being gathered
    int pieces = 0;                                    // of the file line the last piece came from
    int last_line = 0;
    while (std::optional<std::string> line = reader.read()) {
        if (!section.found) {
            section.found = *line == "[Hex]";
            continue;
        }
        pieces = reader.line_number() == last_line ? pieces + 1 : 1;
        last_line = reader.line_number();
        if (pieces > kMaxPiecesPerLine) {
            section.bad_line = last_line;
            section.blocks.clear();
            return section;
        }
        pending.emplace_back(std::move(*line), reader.line_number());
        if (pending.size() < kLinesPerBlock) {
            continue;
        }
        Block block{};
        for (std::size_t j = 0; j < kLinesPerBlock; ++j) {
            const auto& [text, number] = pending[j];
            if (!is_data_line(text)) {
                section.bad_line = number;
                section.blocks.clear();
                return section;
            }
            for (std::size_t k = 0; k < kBytesPerLine; ++k) {
                block[j * kBytesPerLine + k] =
                    static_cast<std::uint8_t>(hex_value(text[2 * k]) * 16 + hex_value(text[2 * k + 1]));
            }
        }
        section.blocks.push_back(block);
        pending.clear();
    }
    return section;
}

std::pair<int, int> version_numbers(const std::string& line) {
    std::size_t pos = 0;
    next_token(line, pos, " =");
    const std::size_t dot = line.find('.', pos);
    if (dot == std::string::npos) {
        to_int(line.substr(pos));
        return {0, to_int("")};
    }
    const std::size_t minor_end = std::min(line.find(' ', dot + 1), line.size());
    return {to_int(line.substr(pos, dot - pos)), to_int(line.substr(dot + 1, minor_end - dot - 1))};
}

}  // namespace package
