// SPDX-License-Identifier: GPL-3.0-or-later
// The hex section of a package: how lines are read, which make up blocks, which are refused.
#include "hex_section.h"

#include <gtest/gtest.h>

#include "app_error.h"
#include "english_texts.h"

namespace {

using Pieces = std::vector<std::string>;

// Collects the pieces of `content` in order. When `numbers` is given, it gets one entry per piece,
// so numbers[i] is the file line of piece i.
Pieces read_all(const std::string& content, std::vector<int>* numbers = nullptr) {
    package::TextReader reader(content);
    Pieces pieces;
    // A blank line gives an empty piece, which still counts as true here, so "\n\n" yields two
    // pieces before the loop ends.
    while (auto piece = reader.read()) {
        pieces.push_back(*piece);
        if (numbers != nullptr) {
            // Asked right after the read, because it tells the line of the piece just returned.
            numbers->push_back(reader.line_number());
        }
    }
    return pieces;
}

TEST(TextReader, ReadsLikeATextStream) {
    struct Case {
        const char* name;
        std::string content;
        Pieces pieces;
    };
    // The lengths lie around the limit of 99 characters per read, LF included: 98 and their LF
    // just fit, 99 leave a lone LF that becomes an empty piece, and 200 split into 99, 99 and 2.
    const std::string l98(98, 'a');
    const std::string l99(99, 'b');
    const std::string l200(200, 'c');
    const Case cases[] = {
        {"LF", "ab\ncd\n", {"ab", "cd"}},
        {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"CR dropped everywhere", "a\rb\r\r\n", {"ab"}},
        {"last line without LF", "ab\ncd", {"ab", "cd"}},
        {"blank lines", "\n\n", {"", ""}},
        {"98 characters fit with their LF", l98 + "\nx\n", {l98, "x"}},
        {"99 characters leave the LF for the next read", l99 + "\nx\n", {l99, "", "x"}},
        {"200 characters come in three pieces", l200 + "\n", {l200.substr(0, 99), l200.substr(99, 99), "cc"}},
        {"CR does not count towards the 99", std::string(98, 'd') + "\r\n", {std::string(98, 'd')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_all(c.content), c.pieces);
    }
}

TEST(TextReader, PiecesKnowTheirLineInTheFile) {
    std::vector<int> numbers;
    read_all("a\r\n" + std::string(150, 'x') + "\r\nb\r\n", &numbers);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 2, 3}));
}

// Makes `count` valid data lines, each the number of its line, from `first` on, as 16 digits.
// Below 256 the last of a line's eight bytes is that number, so a test can tell which line a byte
// came from.
std::string data_lines(int count, int first = 0) {
    std::string out;
    char buf[32];
    for (int i = first; i < first + count; ++i) {
        std::snprintf(buf, sizeof buf, "%016X\n", i);
        out += buf;
    }
    return out;
}

TEST(HexSection, BlocksOfNineLines) {
    // Twenty lines make two blocks of nine; the two left over are dropped and not reported as bad.
    const package::HexSection hex = package::read_hex_section("x\nType=71\nV=1.0\n[Hex]\n" + data_lines(20));
    EXPECT_TRUE(hex.found);
    ASSERT_EQ(hex.blocks.size(), 2U);
    // Line j of a block gives bytes 8j to 8j+7, first digit the high nibble.
    EXPECT_EQ(hex.blocks[0][7], 0);
    EXPECT_EQ(hex.blocks[0][15], 1);
    EXPECT_EQ(hex.blocks[1][71], 17);
    EXPECT_EQ(hex.bad_line, 0);
}

TEST(HexSection, WhatCountsAsTheSection) {
    struct Case {
        const char* name;
        std::string content;
        bool found;
        std::size_t blocks;
        // Counted from 1 in the whole file, the [Hex] line included; 0 when no line is refused.
        int bad_line;
    };
    // A refused line also discards the blocks before it, so each case with a bad line expects 0
    // blocks. The lines left after the last full block may hold anything, such as a blank, but not
    // a line of more than four pieces. With 4 * 99 - 1 digits and the LF a line fills four pieces,
    // which make nine data lines with the five that follow.
    const Case cases[] = {
        {"no [Hex]", "a\nb\n" + data_lines(9), false, 0, 0},
        {"other letter case", "[hex]\n" + data_lines(9), false, 0, 0},
        {"trailing blank", "[Hex] \n" + data_lines(9), false, 0, 0},
        {"CR LF [Hex]", "[Hex]\r\n" + data_lines(9), true, 1, 0},
        {"lowercase digits", "[Hex]\nabcdefABCDEFabcd\n" + data_lines(8), true, 1, 0},
        {"characters after the 16 digits are ignored", "[Hex]\n0011223344556677 ; note\n" + data_lines(8), true, 1, 0},
        {"9n+4 lines, the last blank", "[Hex]\n" + data_lines(21) + "\n", true, 2, 0},
        {"9n+4 lines, the last no hex", "[Hex]\n" + data_lines(21) + "end of file\n", true, 2, 0},
        {"fewer than nine lines", "[Hex]\n" + data_lines(8), true, 0, 0},
        {"a second [Hex] is a data line", "[Hex]\n[Hex]\n" + data_lines(8), true, 0, 2},
        {"a blank line inside a block", "[Hex]\n" + data_lines(4) + "\n" + data_lines(4), true, 0, 6},
        {"a short line", "[Hex]\n" + data_lines(9) + "001122\n" + data_lines(8), true, 0, 11},
        {"a prefix", "[Hex]\n0x11223344556677\n" + data_lines(8), true, 0, 2},
        {"a sign", "[Hex]\n+011223344556677\n" + data_lines(8), true, 0, 2},
        // Four pieces of 99 characters are the most one file line may give; a line of megabytes would
        // otherwise be read as thousands of blocks.
        {"a line of four pieces", "[Hex]\n" + std::string(4 * 99 - 1, 'A') + "\n" + data_lines(5), true, 1, 0},
        {"a line of five pieces", "[Hex]\n" + std::string(4 * 99 + 1, 'A') + "\n" + data_lines(4), true, 0, 2},
        {"a line of five pieces after the last block", "[Hex]\n" + data_lines(9) + std::string(600, 'A') + "\n", true,
         0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const package::HexSection hex = package::read_hex_section(c.content);
        EXPECT_EQ(hex.found, c.found);
        EXPECT_EQ(hex.blocks.size(), c.blocks);
        EXPECT_EQ(hex.bad_line, c.bad_line);
    }
}

TEST(HexSection, CrLfAndLfGiveTheSameBlocks) {
    std::string lf = "head\n[Hex]\n" + data_lines(27, 100);
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    const auto a = package::read_hex_section(lf);
    const auto b = package::read_hex_section(crlf);
    // Without this check two empty results would compare as equal.
    ASSERT_EQ(a.blocks.size(), 3U);
    EXPECT_EQ(a.blocks, b.blocks);
}

TEST(HexSection, ALongLineIsSeveralDataLines) {
    // 16 digits, padding to 99 characters, then 16 more digits: two data lines of one file line.
    const std::string long_line = "1111111111111111" + std::string(83, ' ') + "2222222222222222";
    // The two pieces and seven more lines make exactly nine. Byte 16 begins the third data line,
    // the first from data_lines, whose number is 0.
    const auto hex = package::read_hex_section("[Hex]\n" + long_line + "\n" + data_lines(7));
    ASSERT_EQ(hex.blocks.size(), 1U);
    EXPECT_EQ(hex.blocks[0][0], 0x11);
    EXPECT_EQ(hex.blocks[0][8], 0x22);
    EXPECT_EQ(hex.blocks[0][16], 0x00);
}

TEST(VersionLine, TwoNumbersJoinedByADot) {
    struct Good {
        const char* line;
        int major, minor;
    };
    const Good good[] = {
        {"Version=1.5", 1, 5}, {"Version= 1.5", 1, 5}, {"V=1.12", 1, 12},
        {"V=1.5 beta", 1, 5},  {"V=01.05", 1, 5},      {"V=0.0", 0, 0},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.line);
        EXPECT_EQ(package::version_numbers(g.line), std::make_pair(g.major, g.minor));
    }
    // A long text is quoted by its start only.
    const std::string long_major = "V=" + std::string(5000, '7') + "x.1";
    // The message keeps the first 40 characters of the refused text and marks the cut with three
    // dots.
    const std::string quoted_start = "'" + std::string(40, '7') + "...'";
    // Each line with the text its message quotes. "V=1.5.2" is split at the first dot, so "5.2" is
    // refused as the second number.
    const std::pair<const char*, const char*> bad[] = {
        {"V=15", "''"},   {"V=1.5.2", "'5.2'"}, {"V=.5", "''"},
        {"V=a.5", "'a'"}, {"V =1.5", "'=1'"},   {"V=1.", "''"},
        {"V=", "''"},     {"", "''"},           {long_major.c_str(), quoted_start.c_str()},
    };
    for (const auto& [line, quoted] : bad) {
        SCOPED_TRACE(line);
        try {
            package::version_numbers(line);
            // Reached when nothing was thrown; it records the failure and lets the remaining lines
            // run.
            ADD_FAILURE() << "accepted";
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(quoted) + " is not a valid integer value");
        }
    }
}

}  // namespace
