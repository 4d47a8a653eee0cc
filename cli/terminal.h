// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel and the terminal it runs in: its command line's words, the text it writes, and whether its
// progress goes to a terminal.
#pragma once

#include <string>
#include <vector>

// Whether kiwel writes its progress to a terminal (a bar) or to a file or pipe (a line per tenth).
bool stderr_is_terminal();

namespace terminal {

// The words of kiwel's command line in UTF-8. On Windows they are taken as Unicode from the system, so
// that a word in any script arrives whole whatever the code page.
std::vector<std::string> arguments(int argc, char** argv);

// From here on, what kiwel writes to standard output and standard error (UTF-8) shows right: on a
// Windows console in any code page as Unicode, to a file or pipe as UTF-8.
void use_utf8_output();

}  // namespace terminal
