// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's command line, read before Qt starts: --help and --version answer without a
// display; --folder and --own-folder choose the working folder; anything else that is not one of Qt's
// own options (-platform, -style, ...) is refused. Without a display the program says so and ends,
// instead of Qt ending it with an abort.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace command_line {

// Exit statuses of a start that ends before the window opens.
inline constexpr int kNoDisplay = 1;
inline constexpr int kUsage = 2;

// Where the window is to work.
struct Start {
    std::optional<std::string> folder;    // --folder DIR
    bool own_folder = false;              // --own-folder
    std::optional<std::string> platform;  // Qt's -platform, when given
};

// The exit status when the command line asks for an answer (written to `out`) or is refused (one line
// on `err`); nothing when the window is to open as `start` says.
std::optional<int> answer(int argc, char** argv, std::ostream& out, std::ostream& err, Start& start);

// Whether the window can open on a display: on Linux, a display (DISPLAY or WAYLAND_DISPLAY) or a Qt
// platform that needs none (QT_QPA_PLATFORM, or -platform, set to offscreen, say). Elsewhere, always.
bool display_available(const Start& start);

// The program's own folder, for --own-folder: "Kiwel Prog Tool" in the user's home folder.
inline constexpr const char* kOwnFolderName = "Kiwel Prog Tool";

}  // namespace command_line
