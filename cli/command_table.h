// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's commands and options, each written once: the command line's parser, kiwel --help, the
// dispatch to a command and the shell's completion all come from these two tables.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link.h"
#include "options.h"
#include "texts.h"

namespace command_table {

// What a command takes after its name, for the completion.
enum class Arguments {
    None,
    PackageFile,  // a *.upd file
    Folder,
    Settings,  // NAME=VALUE, with the settings' names and short values
};

struct Command {
    std::string_view name;
    const Text* arguments_usage = nullptr;  // its arguments in kiwel --help ("FILE"); nullptr for none
    const Text* summary = nullptr;          // its line in kiwel --help
    std::string (*help)() = nullptr;        // kiwel COMMAND --help
    void (*run)(const Options& o, Link& link) = nullptr;
    Arguments arguments = Arguments::None;
    std::size_t min_arguments = 0;
    std::size_t max_arguments = 0;
    // Why a wrong number of arguments is wrong; nullptr: "COMMAND takes no arguments".
    const Text* wrong_arguments = nullptr;
};

// What the completion offers as an option's value.
enum class Values { None, Ports, Languages, SettingsDocuments, PackageFiles };

struct Option {
    std::string_view names;                                // as CLI11 takes them: "-v,--verbose"
    bool Options::*flag = nullptr;                         // what a flag sets
    int Options::*count = nullptr;                         // what a flag given more than once (-vv) counts
    std::optional<std::string> Options::*value = nullptr;  // what an option with a value sets (the first)
    // An option that the commands `repeatable_with` take more than once: every value given, in order.
    std::vector<std::string> Options::*every = nullptr;
    std::vector<std::string_view> repeatable_with = {};
    const Text* value_name = nullptr;  // its value in kiwel --help ("NAME")
    // Its line in kiwel --help; nullptr for an option told of only in its commands' help.
    const Text* summary = nullptr;
    // The commands it goes with; none: it goes with every command.
    std::vector<std::string_view> commands = {};
    // What is said when it is given with another command: nullptr for "OPTION goes with C1, C2 only";
    // otherwise a text of the option (%1) and its commands listed as "C1, C2 and C3" (%2).
    const Text* goes_with_text = nullptr;
    // Given, it stands for the command's arguments, and none may follow: what is said when some do.
    const Text* instead_of_arguments = nullptr;
    Values values = Values::None;

    // "-v" of "-v,--verbose": the name the messages and the completion after a command use.
    std::string_view first_name() const { return names.substr(0, names.find(',')); }
    // Every name: "-v", "--verbose".
    std::vector<std::string_view> all_names() const;
    bool goes_with(std::string_view command) const;
};

std::span<const Command> commands();
std::span<const Option> options();

// The command named `name`; nullptr for none.
const Command* command(std::string_view name);
// The option one of whose names is `name`; nullptr for none.
const Option* option(std::string_view name);

// kiwel --help: its usage, its commands and its options, in the run's language.
std::string main_help();

// The width of `text` on a terminal: its code points.
std::size_t width(std::string_view text);
// `text` with blanks after it up to `columns` wide on a terminal.
std::string padded(std::string_view text, std::size_t columns);

}  // namespace command_table
