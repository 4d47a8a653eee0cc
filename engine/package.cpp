// SPDX-License-Identifier: GPL-3.0-or-later
#include "package.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app_error.h"
#include "texts.h"

namespace package {
namespace {

// Bytes outside A to Z pass unchanged, including those of multi-byte characters in a file name.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares as unsigned char, so bytes from 0x80 up sort after ASCII even where char is signed.
// Names that differ only in letter case count as equal, which leaves their order among themselves
// open in std::sort.
bool less_ignoring_case(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
    });
}

bool is_package_name(const std::string& name) {
    static constexpr char kSuffix[] = ".upd";
    // sizeof counts the closing zero of the literal, so n is 4.
    constexpr std::size_t n = sizeof kSuffix - 1;
    // Must come before the loop: name.size() - n is unsigned and would wrap for a shorter name.
    if (name.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (lower(name[name.size() - n + i]) != kSuffix[i]) {
            return false;
        }
    }
    return true;
}

// Windows-1251 upper half, 0x80 to 0xFF. 0x98 is unassigned and shows as the replacement character.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

}  // namespace

// Takes CR, LF and CRLF as line ends, even mixed in one text: "a\r\n\nb" gives "a", "" and "b".
// Empty lines are kept, since a line's position in the result matters as much as its text.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                // Steps over the LF of a CRLF pair, which would otherwise add an empty line.
                ++i;
            }
            start = i + 1;
        }
        ++i;
    }
    // Only a last line without its end is left here; a text that closes with a line end gets no
    // extra empty line.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

namespace {

// Reading the head of a package: only lines 1 to 3 are kept, and only as long as a header line can
// sensibly be.
class HeadReader {
public:
    // Limits what one line can take in memory. Characters beyond it are dropped, but the line is
    // still followed to its end and counted.
    static constexpr std::size_t kMaxKept = 4096;

    // Takes the next piece of the file; false once enough lines have been seen.
    bool take(const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = data[i];
            // The CR may be the last byte of one piece and its LF the first of the next, so the
            // flag is a member and outlives the call.
            if (m_after_cr && c == '\n') {
                m_after_cr = false;
                continue;
            }
            m_after_cr = false;
            if (c == '\r' || c == '\n') {
                end_line();
                m_after_cr = c == '\r';
                if (m_lines >= kMinLines) {
                    return false;
                }
                continue;
            }
            // Set for lines that are not kept too, since finish() has to count them.
            m_open = true;
            if (std::string* line = kept(); line != nullptr && line->size() < kMaxKept) {
                line->push_back(c);
            }
        }
        return true;
    }

    // Call it after the last take(). A file that ended early is no error here: the head comes back
    // with `complete` false and the missing lines empty.
    Head finish() {
        if (m_open) {
            end_line();  // a last line without its end counts
        }
        m_head.complete = m_lines >= kMinLines;
        return m_head;
    }

private:
    // m_lines counts the lines already ended, so it is also the index of the current one, from 0.
    // In "a\nb\nc\nd" the "a" is index 0 and is dropped, "b" becomes type_line, "c" version_line
    // and "d" hw_line.
    std::string* kept() {
        switch (m_lines) {
            case 1:
                return &m_head.type_line;
            case 2:
                return &m_head.version_line;
            case 3:
                return &m_head.hw_line;
            default:
                return nullptr;
        }
    }
    void end_line() {
        ++m_lines;
        m_open = false;
    }

    Head m_head;
    std::size_t m_lines = 0;
    bool m_open = false;  // the current line has a character
    bool m_after_cr = false;
};

}  // namespace

// `size` is the file's reported size or, when the file grew during reading, the number of bytes
// read so far. The message gives the limit in KiB.
TooLarge::TooLarge(const std::string& shown, std::uintmax_t size)
    : AppError(texts::say(texts::package_too_large,
                          {shown, texts::count(size, texts::n_bytes), std::to_string(kMaxPackageBytes / 1024)})),
      m_size(size) {}

namespace {

// Opens a package for reading, or throws why it cannot be: a pipe, a device or a folder under its name
// is refused without being opened, and so without waiting for it.
files::Reader open_package(const files::Place& place) {
    files::Reader r = files::open_reader(place, files::Links::Trusted);
    if (r.ok()) {
        return r;
    }
    const files::Failure& f = r.failure();
    std::string why = f.why;
    if (f.kind == files::Failure::Kind::Link) {
        why = texts::text(texts::package_link_not_followed);
    } else if (f.kind == files::Failure::Kind::NotRegular && f.code == 0) {
        // Only a refusal without a system error code gets this text; with a code, the reason in
        // `f.why` is kept.
        why = texts::text(texts::package_not_regular_file);
    }
    throw AppError(texts::say(texts::package_cannot_open, {place.shown, why}));
}

}  // namespace

// The message and m_quoted hold the same shortened text in its original bytes, which
// throw_decoded() later converts.
NotAnInteger::NotAnInteger(const std::string& text)
    : AppError(texts::say(texts::package_not_integer, {excerpt(text)})), m_quoted(excerpt(text)) {}

// The excerpt was cut before this conversion. In Windows-1251 one byte is one character, so the
// cut cannot split one, as it could in UTF-8.
void throw_decoded(const NotAnInteger& e) {
    throw AppError(texts::say(texts::package_not_integer, {utf8_from_cp1251(e.quoted())}));
}

std::string load_content(const files::Place& place) {
    files::Reader file = open_package(place);
    // Refuses by the reported size before anything is read; the check in the loop covers a file
    // whose size changes afterwards.
    if (file.size() > kMaxPackageBytes) {
        throw TooLarge(place.shown, file.size());
    }
    std::string content;
    std::array<char, 8192> chunk{};
    // A read gives 0 at the end of the file and a negative number on failure, so the sign is
    // tested before the cast to size_t.
    for (long long n; (n = file.read(chunk.data(), chunk.size())) != 0;) {
        if (n < 0) {
            throw ReadError(texts::say(texts::package_cannot_read, {place.shown}));
        }
        content.append(chunk.data(), static_cast<std::size_t>(n));
        if (content.size() > kMaxPackageBytes) {
            throw TooLarge(place.shown, content.size());  // it grew while it was read
        }
    }
    return content;
}

// `max` does not count the dots: with max 5, "abcdefgh" becomes "abcde...", eight characters.
std::string excerpt(const std::string& text, std::size_t max) {
    if (text.size() <= max) {
        return text;
    }
    return text.substr(0, max) + "...";
}

std::vector<std::string> load_lines(const files::Place& place) {
    return split_lines(load_content(place));
}

// Stops as soon as the reader has enough lines, so listing a package costs a few chunks at most
// when its lines are short. The size limit of load_content() is not applied here.
Head read_head(const files::Place& place) {
    files::Reader file = open_package(place);
    HeadReader reader;
    std::array<char, 4096> chunk{};
    for (long long n; (n = file.read(chunk.data(), chunk.size())) != 0;) {
        if (n < 0) {
            throw ReadError(texts::say(texts::package_cannot_read, {place.shown}));
        }
        if (!reader.take(chunk.data(), static_cast<std::size_t>(n))) {
            break;
        }
    }
    return reader.finish();
}

// Returns false only for a read error. Input longer than `max` returns true with `out` up to one
// chunk beyond the limit, so the caller has to compare out.size() with `max`.
bool read_stream(std::istream& in, std::string& out, std::uintmax_t max) {
    out.clear();
    // A short last chunk makes read() fail although it delivered bytes; gcount() keeps those from
    // being lost.
    std::array<char, 8192> chunk{};
    // A read error shows as badbit: the stream turns the error of its buffer into it.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        out.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (!in || out.size() > max) {
            break;
        }
    }
    return !in.bad();
}

// Skips the key and returns the word after it: "key= 72 x" gives "72". A line with a key alone, or
// an empty one, gives "".
std::string header_value(const std::string& line) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && (line[i] == ' ' || line[i] == '=')) {
        ++i;
    }
    while (i < n && line[i] != ' ' && line[i] != '=') {
        ++i;
    }
    if (i < n) {
        ++i;  // the blank or "=" that ends the key
    }
    while (i < n && line[i] == ' ') {
        ++i;
    }
    const std::size_t start = i;
    while (i < n && line[i] != ' ') {
        ++i;
    }
    // `start` may equal the line's length, which substr accepts.
    return line.substr(start, i - start);
}

// Takes leading blanks, one optional sign, then digits to the very end: " -12" is -12, while "12 "
// and "1.5" throw NotAnInteger.
int to_int(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Catches text without digits: "", blanks alone, or a lone sign.
    if (i == text.size()) {
        throw NotAnInteger(text);
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            throw NotAnInteger(text);
        }
        value = value * 10 + (c - '0');
        // Checked at each digit, so `value` cannot overflow long long however long the text is.
        // One more than INT_MAX is let through because it is the magnitude of INT_MIN; without a
        // minus sign the range check below refuses it.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            throw NotAnInteger(text);
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX || value < INT_MIN) {
        throw NotAnInteger(text);
    }
    return static_cast<int>(value);
}

// Gives one UTF-16 unit for each byte, so positions in the result match those in the input.
std::u16string from_cp1251(const std::string& bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for ASCII without
        // this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(b);
        } else if (b < 0xC0) {
            out.push_back(kCp1251High[b - 0x80]);
        } else {
            // 0xC0 to 0xFF are the Russian letters in Unicode's own order, so an offset replaces a
            // table: 0xE0 gives 0x0430.
            out.push_back(static_cast<char16_t>(0x0410 + (b - 0xC0)));
        }
    }
    return out;
}

// from_cp1251() yields no surrogates, so each unit is a whole character of one to three bytes:
// 0x0410 becomes D0 90, and 0x2116 becomes E2 84 96.
std::string utf8_from_cp1251(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char16_t c : from_cp1251(bytes)) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::vector<std::string> find_packages(const files::Folder& folder) {
    std::vector<std::string> names = files::names(folder, ".upd");
    // Checks the names again, so the result holds only names ending in ".upd", in either letter
    // case, however the folder listing matches its suffix.
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !is_package_name(n); }),
                names.end());
    std::sort(names.begin(), names.end(), less_ignoring_case);
    return names;
}

}  // namespace package
