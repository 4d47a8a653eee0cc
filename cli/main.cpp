// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel: the command-line front end. The same engine as the window, without a desktop.
#include <iostream>
#include <optional>
#include <string_view>

#include "commands.h"
#include "completion.h"
#include "exit_status.h"
#include "kiwel_version.h"
#include "language.h"
#include "options.h"
#include "printable.h"
#include "stop_signal.h"
#include "terminal.h"
#include "texts.h"

namespace {

// The value of --lang on the command line, looked for before the command line is read, so that what
// is wrong with it is said in that language too.
std::optional<std::string_view> wanted_language(const std::vector<std::string>& words) {
    std::optional<std::string_view> wanted;
    for (std::size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
        const std::string_view word = words[i];
        if (word == "--lang" && i + 1 < words.size()) {
            wanted = words[i + 1];
        } else if (word.substr(0, 7) == "--lang=") {
            wanted = word.substr(7);
        }
    }
    return wanted;
}

}  // namespace

int main(int argc, char** argv) {
    terminal::use_utf8_output();
    std::vector<std::string> words = terminal::arguments(argc, argv);
    if (words.size() > 1 && words[1] == "--complete") {
        // The shell's completion asks what fits a word of a command line: every word after this one is
        // one of that line's, options and all.
        std::cout << completion::text(completion::complete({words.begin() + 2, words.end()}));
        return exit_status::kOk;
    }
    language::set(language::choose(wanted_language(words)));
    std::vector<char*> args;
    for (std::string& w : words) {
        args.push_back(w.data());
    }
    args.push_back(nullptr);

    std::string error;
    const std::optional<Options> o = parse_options(static_cast<int>(words.size()), args.data(), error);
    if (!o) {
        std::cerr << "kiwel: " << printable(texts::say(texts::cli_usage_hint, {error})) << '\n';
        return exit_status::kUsage;
    }
    if (o->version) {
        std::cout << "kiwel " << KIWEL_VERSION << '\n';
        return exit_status::kOk;
    }
    if (o->help) {
        std::cout << help_text(o->command);
        return exit_status::kOk;
    }
    stop_signal::install();
    try {
        run_command(*o);
    } catch (const CommandError& e) {
        std::cout.flush();
        std::cerr << "kiwel: " << printable(e.what()) << '\n';
        return e.status();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "kiwel: " << printable(e.what()) << '\n';
        return exit_status::kInternal;
    }
    return exit_status::kOk;
}
