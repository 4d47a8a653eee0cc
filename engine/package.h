// SPDX-License-Identifier: GPL-3.0-or-later
// Firmware package files: text files named *.upd in the working directory. Their header lines name the
// device type, the version and the hardware code the firmware was made for:
//
//   line 0   anything
//   line 1   key=70        device type code (the type letter's character code, decimal)
//   line 2   key=1.5       version text: major.minor
//   line 3   key=1         hardware code
//   ...      anything, up to the first line that is exactly "[Hex]"; after it the firmware's data lines
//
// Texts are single-byte Windows-1251.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "app_error.h"
#include "files.h"

namespace package {

// Windows-1251 bytes as UTF-8.
std::string utf8_from_cp1251(const std::string& bytes);

// A package must have at least this many lines to be listed.
inline constexpr std::size_t kMinLines = 6;

// The whole file split into lines: CR, LF and CR LF each end a line; a last line without an end counts.
std::vector<std::string> split_lines(const std::string& text);

// A read of a package file that failed part-way: what was read is not the whole file.
class ReadError : public AppError {
public:
    using AppError::AppError;
};

// A whole image of the largest device type, written with the longest lines a package may have, takes
// under 100 KiB. A file far beyond that is no firmware package; it is refused before it is read, in
// constant memory, whatever else it holds.
inline constexpr std::uintmax_t kMaxPackageBytes = 1024 * 1024;

// A file too large to be a package.
class TooLarge : public AppError {
public:
    TooLarge(const std::string& shown, std::uintmax_t size);
    std::uintmax_t size() const { return m_size; }

private:
    std::uintmax_t m_size;
};

// The whole content of the package file at `place`. Throws AppError when it cannot be opened (missing,
// unreadable, a directory, a pipe or a device, a link of another user), TooLarge when it is more than
// kMaxPackageBytes long, and ReadError when a read fails on the way.
std::string load_content(const files::Place& place);

// At most the first `max` characters of `text`, for quoting a package's text in a message; "..." marks
// what was left out (in plain ASCII, which reads the same in the package's code page).
std::string excerpt(const std::string& text, std::size_t max = 40);

// Loads a file as lines, as load_content reads it.
std::vector<std::string> load_lines(const files::Place& place);

// What the package list needs of a package: whether it has the lines a package must have, and its
// header lines 1 to 3 (type, version, hardware code).
struct Head {
    bool complete = false;  // at least kMinLines lines
    std::string type_line;
    std::string version_line;
    std::string hw_line;
};
// Reads only as much of a package as its head needs: a large file in the folder costs no more than a
// small one. Throws as load_content does.
Head read_head(const files::Place& place);

// A value that is no decimal integer: "'<text>' is not a valid integer value" in the run's language,
// quoting at most the text's start.
class NotAnInteger : public AppError {
public:
    explicit NotAnInteger(const std::string& text);
    // The start of the text, as it was (in a package, Windows-1251).
    const std::string& quoted() const { return m_quoted; }

private:
    std::string m_quoted;
};

// NotAnInteger for the text of a package: the quoted text decoded from Windows-1251.
[[noreturn]] void throw_decoded(const NotAnInteger& e);

// Runs a check of text taken from a package. An error it raises quotes that text, which is
// Windows-1251: the error is raised again with the text decoded, so that messages show it right.
template <typename F>
auto package_text(F&& check) {
    try {
        return std::forward<F>(check)();
    } catch (const NotAnInteger& e) {
        throw_decoded(e);
    }
}

// Reads a stream to its end into `out`, at most `max` bytes and one. False when a read failed on the
// way: `out` is then incomplete.
bool read_stream(std::istream& in, std::string& out, std::uintmax_t max = kMaxPackageBytes);

// The value of a header line: leading blanks and "=" are skipped, the key runs to the first blank or
// "=" (which is consumed), blanks after it are skipped, and the value runs to the next blank or the end.
// "" when the line has no value.
std::string header_value(const std::string& line);

// A decimal integer: leading blanks, a sign and leading zeros allowed, nothing else. Throws NotAnInteger
// for anything that is not one.
int to_int(const std::string& text);

// Windows-1251 bytes as text.
std::u16string from_cp1251(const std::string& bytes);

// Names of the entries in `folder` whose names end in ".upd" (letter case aside), directories
// included, in the order of the names compared without regard to letter case.
std::vector<std::string> find_packages(const files::Folder& folder);

}  // namespace package
