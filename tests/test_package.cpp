// SPDX-License-Identifier: GPL-3.0-or-later
// Reading firmware package files: line splitting, header lines, number conversion, code page, search.
#include "package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>

#include "app_error.h"
#include "english_texts.h"
#include "temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// CR and LF in that order make one end; in other orders each counts by itself. So CR CR LF after a
// gives an empty line: the first CR ends a, the CR LF ends the empty line. An end closes a line
// and opens no new one, hence "a\nb\n" is two lines.
TEST(PackageLines, CrAndLfAndCrLfEachEndALine) {
    struct Case {
        const char* name;
        // Holds its own length because a case may contain a zero byte: the five bytes of the last
        // case are passed with their count, where a bare literal would stop after x.
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR alone", "a\rb\r", {"a", "b"}},
        {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"last line without an end", "a\nb", {"a", "b"}},
        {"blank lines count", "\n\n", {"", ""}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"binary bytes stay", std::string("x\0y\n\xff", 5), {std::string("x\0y", 3), "\xff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(package::split_lines(c.text), c.lines);
    }
}

// Blanks and equals signs in front are skipped, the key runs up to the next of either, and the
// value from there to the next blank. In a=b=c the key is a and the value keeps its sign, b=c. In
// =70 the sign is skipped, 70 becomes the key and no value is left, which gives an empty string
// and no error.
TEST(PackageHeader, ValueOfAHeaderLine) {
    struct Case {
        const char* line;
        const char* value;
    };
    const Case cases[] = {
        {"Type=70", "70"},
        {"Type= 70", "70"},
        {"Type=   70", "70"},
        {"  Type=70", "70"},
        {"==Type=70", "70"},
        {"Type =70", "=70"},  // the blank ends the key, so "=" starts the value
        {"Type = 70", "="},
        {"Type=70 ; comment", "70"},
        {"Type=70\tx", "70\tx"},  // only blanks separate
        {"Version=1.5", "1.5"},
        {"Version=1.5 beta", "1.5"},
        {"Type=", ""},
        {"Type", ""},
        {"", ""},
        {"=70", ""},
        {"a=b=c", "b=c"},
        {"Версия=2.0", "2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(package::header_value(c.line), c.value);
    }
}

// Blanks and a sign may come before the digits, but nothing may follow them: "  70" converts and
// "70 " does not. A leading zero does not mean octal, so 070 is 70.
TEST(PackageHeader, DecimalConversion) {
    struct Good {
        const char* text;
        int value;
    };
    // The lowest value is a subtraction because 2147483648 by itself does not fit an int, and C++
    // applies a minus sign to the finished literal.
    const Good good[] = {
        {"70", 70},
        {"070", 70},
        {"+70", 70},
        {"-1", -1},
        {"  70", 70},
        {"0", 0},
        {"326", 326},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        EXPECT_EQ(package::to_int(g.text), g.value);
    }
    const char* const bad[] = {
        "F", "", " ", "=70", "7O", "70 ", "0x46", "$46", "+", "-", "1.5", "2147483648", "99999999999999999999"};
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        try {
            package::to_int(b);
            ADD_FAILURE() << "converted";
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(b) + "' is not a valid integer value");
        }
    }
}

TEST(PackageText, Cp1251) {
    EXPECT_EQ(package::from_cp1251("1.5"), u"1.5");
    // In this code page C0 to FF map in order to U+0410 to U+044F, which covers А and я; Ё, ё and
    // № lie outside that run and need mappings of their own.
    EXPECT_EQ(package::from_cp1251("\xc0\xff\xa8\xb8\xb9"), u"АяЁё№");
    EXPECT_EQ(package::from_cp1251("\xe2\xe5\xf0\xf1\xe8\xff 2"), u"версия 2");
}

// The ending is matched in upper or lower case and needs its dot, so d.Upd counts and upd does
// not. The files are created out of order, so the expected list shows the sorting too.
TEST(PackageSearch, FindsUpdEntriesOnlyInNameOrder) {
    TempDir dir;
    for (const char* name : {"b.upd", "A.UPD", "c.upd.bak", "readme.txt", "upd", ".upd", "d.Upd", "x.updx"}) {
        std::ofstream(dir.path() / name) << "x";
    }
    // A folder is matched by name just as a file is, so loading an entry that was found can still
    // fail and has to report that.
    std::filesystem::create_directory(dir.path() / "folder.upd");
    std::filesystem::create_directory(dir.path() / "other");
    EXPECT_EQ(package::find_packages(files::open_folder(dir.path().string()).folder),
              (Lines{".upd", "A.UPD", "b.upd", "d.Upd", "folder.upd"}));
}

TEST(PackageSearch, MissingFolderFindsNothing) {
    EXPECT_TRUE(package::find_packages(files::open_folder("/nonexistent/folder").folder).empty());
}

TEST(PackageLoad, ReadsLinesOrReportsTheFile) {
    TempDir dir;
    const std::string good = (dir.path() / "good.upd").string();
    // Binary mode keeps each CR LF as written, and the unnamed stream closes at the end of the
    // statement, so the bytes are in the file before load_lines opens it.
    std::ofstream(good, std::ios::binary) << "0\r\nType=70\r\nVer=1.5\r\n";
    EXPECT_EQ(package::load_lines(files::place(good)), (Lines{"0", "Type=70", "Ver=1.5"}));

    const std::string folder = (dir.path() / "folder.upd").string();
    std::filesystem::create_directory(folder);
    const std::string missing = (dir.path() / "missing.upd").string();
    for (const std::string& path : {folder, missing}) {
        SCOPED_TRACE(path);
        try {
            package::load_lines(files::place(path));
            ADD_FAILURE() << "loaded";
        } catch (const AppError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
        }
    }
}

// A file whose reading fails part-way, as a disk or a network share can: `good` bytes come, then the
// next read fails the way the file stream reports a failed system read.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string good) : m_good(std::move(good)) {}

protected:
    // Called when the get area is empty: on the first read, and again once the text is used up.
    // The first call hands out the whole text, which must not be empty because its first character
    // is returned. The second throws, and std::istream records that as badbit, not as the end of
    // the file.
    int_type underflow() override {
        if (m_given) {
            throw std::ios_base::failure("read error");
        }
        m_given = true;
        setg(m_good.data(), m_good.data(), m_good.data() + m_good.size());
        return traits_type::to_int_type(m_good.front());
    }

private:
    std::string m_good;
    bool m_given = false;
};

TEST(PackageRead, AReadErrorPartWayIsNotTheEndOfTheFile) {
    const std::string head = "Tervan\r\nType=72\r\nV=1.6\r\nHW=1\r\nx\r\n[Hex]\r\n0011223344556677\r\n";
    FailingBuffer failing(head);
    std::istream broken(&failing);
    std::string got = "before";
    EXPECT_FALSE(package::read_stream(broken, got)) << "a part is never taken as the whole";

    // The string from the failed read is passed again, and the size must match the new text
    // exactly, so earlier content may not stay in front of it.
    std::istringstream whole(head + std::string(20000, 'A'));
    EXPECT_TRUE(package::read_stream(whole, got));
    EXPECT_EQ(got.size(), head.size() + 20000);

    TempDir dir;
    std::ofstream(dir.path() / "fw.upd", std::ios::binary) << head;
    EXPECT_EQ(package::load_content(files::place((dir.path() / "fw.upd").string())), head);
    std::filesystem::create_directory(dir.path() / "folder.upd");
    for (const char* name : {"folder.upd", "missing.upd"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(package::load_content(files::place((dir.path() / name).string())), AppError);
    }
}

// Lines two to four give the type, version and hardware lines. Five lines fill these fields but
// leave complete false, so filled fields do not show that the header is whole.
TEST(PackageHead, ReadsOnlyTheHeaderLinesItNeeds) {
    struct Case {
        const char* name;
        std::string text;
        bool complete;
        const char* type_line;
        const char* version_line;
        const char* hw_line;
    };
    const Case cases[] = {
        {"CR LF", "T\r\nType=72\r\nV=1.5\r\nHW=1\r\nx\r\n[Hex]\r\n", true, "Type=72", "V=1.5", "HW=1"},
        {"LF and a last line without its end", "T\nType=72\nV=1.5\nHW=1\nx\n[Hex]", true, "Type=72", "V=1.5", "HW=1"},
        {"CR alone", "T\rType=72\rV=1.5\rHW=1\rx\r[Hex]\r", true, "Type=72", "V=1.5", "HW=1"},
        {"five lines", "T\nType=72\nV=1.5\nHW=1\nx\n", false, "Type=72", "V=1.5", "HW=1"},
        {"empty lines count", "\n\n\n\n\n\n", true, "", "", ""},
        {"empty", "", false, "", "", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / "p.upd";
        std::ofstream(path, std::ios::binary) << c.text;
        const package::Head head = package::read_head(files::place(path.string()));
        EXPECT_EQ(head.complete, c.complete);
        // Ties the two readers together: the head must judge completeness as a line count over the
        // whole text does, whichever line end is used.
        EXPECT_EQ(head.complete, package::split_lines(c.text).size() >= package::kMinLines);
        EXPECT_EQ(head.type_line, c.type_line);
        EXPECT_EQ(head.version_line, c.version_line);
        EXPECT_EQ(head.hw_line, c.hw_line);
    }
    // A large package is not read whole: the head comes from its first bytes, however long the rest. The
    // rest is a terabyte (of a sparse file, which takes no room): read whole, the test would never end.
    const auto big = dir.path() / "big.upd";
    std::ofstream(big, std::ios::binary) << "T\r\nType=72\r\nV=2.0\r\nHW=1\r\nx\r\n[Hex]\r\n";
    std::filesystem::resize_file(big, std::uintmax_t{1} << 40);
    const package::Head head = package::read_head(files::place(big.string()));
    EXPECT_TRUE(head.complete);
    EXPECT_EQ(head.type_line, "Type=72");
    EXPECT_EQ(head.version_line, "V=2.0");
    EXPECT_EQ(head.hw_line, "HW=1");
    EXPECT_THROW(package::read_head(files::place((dir.path() / "missing.upd").string())), AppError);
}

}  // namespace
