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
#include <vector>

namespace package {

// A package must have at least this many lines to be listed.
inline constexpr std::size_t kMinLines = 6;

// The whole file split into lines: CR, LF and CR LF each end a line; a last line without an end counts.
std::vector<std::string> split_lines(const std::string& text);

// Loads a file as lines. Throws AppError when it cannot be read (missing, unreadable, a directory).
std::vector<std::string> load_lines(const std::string& path);

// Reads a stream to its end into `out`. False when a read failed on the way: `out` is then incomplete.
bool read_stream(std::istream& in, std::string& out);

// Reads a whole regular file into `out`. False when it is no regular file, cannot be opened, or a read
// failed on the way.
bool read_file(const std::string& path, std::string& out);

// The value of a header line: leading blanks and "=" are skipped, the key runs to the first blank or
// "=" (which is consumed), blanks after it are skipped, and the value runs to the next blank or the end.
// "" when the line has no value.
std::string header_value(const std::string& line);

// A decimal integer: leading blanks, a sign and leading zeros allowed, nothing else. Throws AppError
// "'<text>' is not a valid integer value" for anything that is not one.
int to_int(const std::string& text);

// Windows-1251 bytes as text.
std::u16string from_cp1251(const std::string& bytes);
// The same as UTF-8.
std::string utf8_from_cp1251(const std::string& bytes);

// Names of the entries in `folder` whose names end in ".upd" (letter case aside), directories
// included, in the order of the names compared without regard to letter case.
std::vector<std::string> find_packages(const std::string& folder);

}  // namespace package
