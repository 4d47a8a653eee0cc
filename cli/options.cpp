// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <algorithm>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_table.h"
#include "language.h"
#include "texts.h"

// Turns argv into an Options by driving CLI11 from the command table, and words every refusal
// through the texts. parse_options registers each table entry, lets CLI11 parse, copies the
// collected values into Options, and then runs its own checks. Those run in a fixed order, and the
// first one that fails is the only one reported: language, command name, repeated options, then
// what_else_is_wrong. A request for help or version returns before the last two.
std::string help_text(const std::string& command) {
    const command_table::Command* c = command_table::command(command);
    return c != nullptr ? c->help() : command_table::main_help();
}

namespace {

// What a command line that CLI11 did not take is wrong with, in kiwel's words.
std::string what_is_wrong(const CLI::ParseError& e, const CLI::App& app) {
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        // CLI11 may have left several words over; only the first is named.
        const std::vector<std::string> extras = app.remaining();
        return texts::say(texts::cli_unknown_option, {extras.empty() ? std::string() : extras.front()});
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // CLI11 puts the option's name before a colon, so "--port: ..." gives "--port". Without a
        // colon, find returns npos and the whole message is kept.
        const std::string text = e.what();
        const std::string option = text.substr(0, text.find(':'));
        return texts::say(texts::cli_needs_value, {option});
    }
    return e.what();
}

// "find, info"; with `and`, "find, ports and info".
std::string listed(const std::vector<std::string_view>& names, bool with_and) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The joining text is appended as it is, so it has to bring its own spaces. A single
            // name never gets here.
            out += with_and && i + 1 == names.size() ? std::string(texts::text(texts::cli_list_and)) : ", ";
        }
        out += names[i];
    }
    return out;
}

// Why `o`, a command line CLI11 took with the options `given`, is still wrong; "" when it is not.
std::string what_else_is_wrong(const Options& o, const std::vector<const command_table::Option*>& given) {
    // parse_options has already refused unknown names, so null here means that no command word was
    // given.
    const command_table::Command* command = command_table::command(o.command);
    if (command == nullptr) {
        return std::string(texts::text(texts::cli_no_command));
    }
    if (o.quiet && o.verbose) {
        return std::string(texts::text(texts::cli_quiet_and_verbose));
    }
    // Remembers an option of this command that replaces its arguments; the check on the argument
    // count below depends on it.
    const command_table::Option* instead = nullptr;
    for (const command_table::Option* option : given) {
        if (option->goes_with(command->name)) {
            instead = option->instead_of_arguments != nullptr ? option : instead;
            continue;
        }
        const std::string name(option->first_name());
        // Without a text of its own, an option gets a general one, worded for one command or for
        // several.
        if (option->goes_with_text == nullptr) {
            return texts::say(option->commands.size() == 1 ? texts::cli_goes_with_only : texts::cli_goes_with_several,
                              {name, listed(option->commands, true)});
        }
        return texts::say(*option->goes_with_text, {name, listed(option->commands, true)});
    }
    const std::size_t n = o.args.size();
    // With such an option the table's limits do not apply: no arguments is right, and even one is
    // refused.
    if (instead != nullptr) {
        return n == 0 ? std::string() : std::string(texts::text(*instead->instead_of_arguments));
    }
    if (n >= command->min_arguments && n <= command->max_arguments) {
        return {};
    }
    if (command->wrong_arguments == nullptr) {
        return texts::say(texts::cli_takes_no_arguments, {command->name});
    }
    return std::string(texts::text(*command->wrong_arguments));
}

}  // namespace

// Each return of nothing sets `error` first. The early return for help or version leaves `error`
// untouched.
std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options o;
    CLI::App app("kiwel");
    // kiwel's own help texts, for kiwel and for each command.
    app.set_help_flag();
    // Every option of the table; a value is kept apart, for CLI11 fills no std::optional.
    const std::span<const command_table::Option> table = command_table::options();
    // Every value of each: one taken more than once is refused below, unless its command takes it so.
    std::vector<std::vector<std::string>> values(table.size());
    // Runs parallel to `table` and `values`: index i means the same option in all three, so each
    // branch below must add exactly one entry.
    std::vector<CLI::Option*> added;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string names(table[i].names);
        if (table[i].flag != nullptr) {
            added.push_back(app.add_flag(names, o.*table[i].flag));
        } else if (table[i].count != nullptr) {
            // Bound to a number, the flag counts its uses: -vv gives 2.
            added.push_back(app.add_flag(names, o.*table[i].count));
        } else {
            // A vector option would otherwise go on taking the words that follow. Limited to one
            // value each time, "--port A find" leaves "find" to be the command.
            added.push_back(app.add_option(names, values[i])->allow_extra_args(false));
        }
    }
    // The command and its arguments; after "--" every word is one of them.
    std::vector<std::string> words;
    app.add_option("words", words);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        error = what_is_wrong(e, app);
        return std::nullopt;
    }
    // Filled in table order, not in the order typed, so that decides which misplaced option is
    // reported.
    std::vector<const command_table::Option*> given;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (added[i]->count() > 0) {
            given.push_back(&table[i]);
            // An entry can fill both members: "--port A --port B" gives port A, and ports A and B.
            if (table[i].value != nullptr && !values[i].empty()) {
                o.*table[i].value = values[i].front();
            }
            if (table[i].every != nullptr) {
                o.*table[i].every = values[i];
            }
        }
    }
    // Checked ahead of help, so an unknown language is refused even beside --help.
    if (o.lang && !language::named(*o.lang)) {
        error = texts::say(texts::cli_unknown_language, {*o.lang});
        return std::nullopt;
    }
    if (!words.empty()) {
        if (command_table::command(words.front()) == nullptr) {
            error = texts::say(texts::cli_unknown_command, {words.front()});
            return std::nullopt;
        }
        o.command = words.front();
        o.args.assign(words.begin() + 1, words.end());
    }
    // Help needs no command and no valid arguments: the command may still be empty here.
    if (o.help || o.version) {
        return o;
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Flags leave their list empty, so only options that take a value can be refused here.
        if (values[i].size() <= 1) {
            continue;
        }
        const bool repeatable = std::find(table[i].repeatable_with.begin(), table[i].repeatable_with.end(),
                                          o.command) != table[i].repeatable_with.end();
        if (!repeatable) {
            error = table[i].every != nullptr ? std::string(texts::text(texts::cli_port_once))
                                              : texts::say(texts::cli_given_once, {std::string(table[i].first_name())});
            return std::nullopt;
        }
    }
    // An empty string means that nothing is wrong, so `error` ends up empty on success.
    error = what_else_is_wrong(o, given);
    if (!error.empty()) {
        return std::nullopt;
    }
    return o;
}
