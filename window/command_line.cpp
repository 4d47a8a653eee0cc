// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include <string_view>

#include "kiwel_version.h"
#include "language.h"
#include "texts.h"

namespace command_line {

std::optional<int> answer(int argc, char** argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            break;
        }
        if (word == "--version") {
            out << "kiwel-prog-tool " << KIWEL_VERSION << '\n';
            return 0;
        }
        if (word == "-h" || word == "--help") {
            language::set(language::choose(std::nullopt));
            out << texts::text(texts::window_help);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace command_line
