// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct Options {
    std::string command;                       // find, ports, info, get, set, packages, flash, bench, check
    std::vector<std::string> args;             // what follows the command that is no option
    std::optional<std::string> port;           // --port NAME (the first, when bench was given several)
    std::vector<std::string> ports;            // every --port NAME given, in order (bench serves each)
    std::optional<std::string> flash_package;  // bench --flash PACKAGE
    std::optional<std::string> settings_file;  // bench --settings FILE
    std::optional<std::string> from;           // set --from FILE
    std::optional<std::string> lang;           // --lang: "ru", "en"
    std::optional<std::string> log;            // --log FILE: the whole session log
    bool json = false;
    int verbose = 0;           // -v: the session log's summary on standard error; -vv: its bytes too
    bool quiet = false;        // -q: nothing on standard error but a failure's line
    bool save = false;         // find --save
    bool all = false;          // packages --all
    bool force = false;        // flash --force
    bool other_model = false;  // set --from, bench --settings: a file saved from another model goes too
    bool any_version = false;  // flash, bench --any-version: a package not newer than the device's firmware
    bool help = false;
    bool version = false;
};

// Parses argv. On a wrong command line: nothing, with the reason in `error`.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);

// The help text for a command, or kiwel's own for "", in the run's language.
std::string help_text(const std::string& command);
