// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include "terminal.h"

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

namespace terminal {

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void use_utf8_output() {
    // The terminal takes UTF-8 as it stands.
}

}  // namespace terminal
