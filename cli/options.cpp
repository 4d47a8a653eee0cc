// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <array>

#include <CLI/CLI.hpp>

#include "language.h"
#include "settings_table.h"
#include "texts.h"
#include "upload.h"

namespace {

constexpr std::array<const char*, 7> kCommands = {"find", "ports", "info", "get", "set", "packages", "flash"};

bool known(const std::string& command) {
    for (const char* c : kCommands) {
        if (command == c) {
            return true;
        }
    }
    return false;
}

// The short names of the settings' values, from the settings table.
std::string short_names() {
    std::string out;
    for (const settings_table::Setting& s : settings_table::all()) {
        std::string names;
        for (std::size_t i = 0; i < s.entries.size(); ++i) {
            if (!s.entries[i].alias.empty()) {
                names += (names.empty() ? "" : ", ") + std::string(s.entries[i].alias) + " (" + s.text(i) + ")";
            }
        }
        if (!names.empty()) {
            out += "  " + std::string(s.name) + std::string(11 - std::string(s.name).size(), ' ') + names + "\n";
        }
    }
    return out;
}

}  // namespace

std::string help_text(const std::string& command) {
    const std::string attempts = std::to_string(upload::kAttemptsPerBlock);
    if (command == "find") {
        return std::string(texts::text(texts::help_find));
    }
    if (command == "ports") {
        return std::string(texts::text(texts::help_ports));
    }
    if (command == "info") {
        return std::string(texts::text(texts::help_info));
    }
    if (command == "get") {
        return std::string(texts::text(texts::help_get));
    }
    if (command == "set") {
        return texts::say(texts::help_set, {short_names()});
    }
    if (command == "packages") {
        return std::string(texts::text(texts::help_packages));
    }
    if (command == "flash") {
        return texts::say(texts::help_flash, {attempts});
    }
    return texts::say(texts::help_main, {attempts});
}

namespace {

// What a command line that CLI11 did not take is wrong with, in kiwel's words.
std::string what_is_wrong(const CLI::ParseError& e, const CLI::App& app) {
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        const std::vector<std::string> extras = app.remaining();
        return texts::say(texts::cli_unknown_option, {extras.empty() ? std::string() : extras.front()});
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        const std::string text = e.what();
        const std::string option = text.substr(0, text.find(':'));
        return texts::say(texts::cli_needs_value, {option});
    }
    return e.what();
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options o;
    CLI::App app("kiwel");
    // kiwel's own help texts, for kiwel and for each command.
    app.set_help_flag();
    app.add_flag("-h,--help", o.help);
    app.add_flag("--version", o.version);
    app.add_flag("--json", o.json);
    app.add_flag("-v,--verbose", o.verbose);
    app.add_flag("-q,--quiet", o.quiet);
    app.add_flag("--save", o.save);
    app.add_flag("--all", o.all);
    app.add_flag("--force", o.force);
    std::string port;
    std::string from;
    CLI::Option* port_option = app.add_option("--port", port);
    CLI::Option* from_option = app.add_option("--from", from);
    std::string lang;
    CLI::Option* lang_option = app.add_option("--lang", lang);
    // The command and its arguments; after "--" every word is one of them.
    std::vector<std::string> words;
    app.add_option("words", words);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        error = what_is_wrong(e, app);
        return std::nullopt;
    }
    if (port_option->count() > 0) {
        o.port = port;
    }
    if (from_option->count() > 0) {
        o.from = from;
    }
    if (lang_option->count() > 0) {
        if (!language::named(lang)) {
            error = texts::say(texts::cli_unknown_language, {lang});
            return std::nullopt;
        }
        o.lang = lang;
    }
    if (!words.empty()) {
        if (!known(words.front())) {
            error = texts::say(texts::cli_unknown_command, {words.front()});
            return std::nullopt;
        }
        o.command = words.front();
        o.args.assign(words.begin() + 1, words.end());
    }
    if (o.help || o.version) {
        return o;
    }
    if (o.command.empty()) {
        error = texts::text(texts::cli_no_command);
        return std::nullopt;
    }
    const auto only_with = [&](bool set, const char* option, const char* command) {
        if (set && o.command != command) {
            error = texts::say(texts::cli_goes_with_only, {option, command});
            return false;
        }
        return true;
    };
    if (o.quiet && o.verbose) {
        error = texts::text(texts::cli_quiet_and_verbose);
        return std::nullopt;
    }
    if (o.verbose && o.command != "find" && o.command != "info") {
        error = texts::say(texts::cli_goes_with_only, {"-v", "find, info"});
        return std::nullopt;
    }
    if (!only_with(o.save, "--save", "find") || !only_with(o.all, "--all", "packages") ||
        !only_with(o.from.has_value(), "--from", "set") || !only_with(o.force, "--force", "flash")) {
        return std::nullopt;
    }
    if (o.json && (o.command == "set" || o.command == "flash")) {
        error = texts::text(texts::cli_json_goes_with);
        return std::nullopt;
    }
    const std::size_t n = o.args.size();
    if ((o.command == "find" || o.command == "ports" || o.command == "info" || o.command == "get") && n != 0) {
        error = texts::say(texts::cli_takes_no_arguments, {o.command});
    } else if (o.command == "packages" && n > 1) {
        error = texts::text(texts::cli_packages_one_folder);
    } else if (o.command == "flash" && n != 1) {
        error = texts::text(texts::cli_flash_one_file);
    } else if (o.command == "set" && (n == 0) == !o.from) {
        error = texts::text(o.from ? texts::cli_set_either : texts::cli_set_needs);
    }
    if (!error.empty()) {
        return std::nullopt;
    }
    return o;
}
