// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel: the command-line front end. The same engine as the window, without a desktop.
#include <iostream>
#include <optional>
#include <string_view>

#include "commands.h"
#include "completion.h"
#include "exit_status.h"
#include "json.h"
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

// Whether `word` is among the options of the command line (before any "--").
bool given(const std::vector<std::string>& words, std::string_view word) {
    for (std::size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
        if (words[i] == word) {
            return true;
        }
    }
    return false;
}

// A failure as one line on standard error and, for a command asked for JSON, as a document on standard
// output, so that a script that reads the output learns of it too: its exit status, the status's name and
// the line. Returns the status.
int failed(int status, const std::string& message, bool json) {
    std::cout.flush();
    std::cerr << "kiwel: " << printable(message) << '\n';
    if (json) {
        const json::Document doc{
            {"format", 1},
            {"error", {{"code", status}, {"kind", exit_status::kind_name(status)}, {"message", message}}}};
        std::cout << json::text(doc) << '\n' << std::flush;
    }
    return status;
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
    // KIWEL_LANG that names no language: the run goes on in the system's, and says so once.
    const std::optional<std::string> unknown = language::unknown_environment();
    const bool chosen_here = wanted_language(words) && language::named(*wanted_language(words));
    if (unknown && !chosen_here && !(o && o->quiet) && !given(words, "-q") && !given(words, "--quiet")) {
        std::cerr << "kiwel: " << printable(texts::say(texts::cli_unknown_environment_language, {*unknown})) << '\n';
    }
    if (!o) {
        return failed(exit_status::kUsage, texts::say(texts::cli_usage_hint, {error}), given(words, "--json"));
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
        return failed(e.status(), e.what(), o->json && !e.reported());
    } catch (const std::exception& e) {
        return failed(exit_status::kInternal, e.what(), o->json);
    }
    return exit_status::kOk;
}
