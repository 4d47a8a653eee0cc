// SPDX-License-Identifier: GPL-3.0-or-later
// Windows speaks UTF-16 in its wide functions; the program keeps its texts in UTF-8. Conversions
// between the two, and the system's texts for its error codes. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace wide {

std::wstring from_utf8(std::string_view text);
std::string to_utf8(std::wstring_view text);
// The system's text for the error `code` in the language `langid` (MAKELANGID; 0 for the system's
// choice), without its line end or final full stop; "" when the system has none in that language.
std::string system_message(unsigned long code, unsigned short langid);

}  // namespace wide
