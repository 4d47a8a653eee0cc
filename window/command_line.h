// SPDX-License-Identifier: GPL-3.0-or-later
// What the window program answers on its command line without opening a window, and without a
// display: --help and --version.
#pragma once

#include <optional>
#include <ostream>

namespace command_line {

// The exit status when the command line asks for such an answer (written to `out`); nothing when the
// window is to open. Other words are left to Qt, which takes options of its own (-platform, -style).
std::optional<int> answer(int argc, char** argv, std::ostream& out);

}  // namespace command_line
