#include "options.h"

#include <array>

#include <CLI/CLI.hpp>

namespace {

constexpr std::array<const char*, 6> kCommands = {"find", "info", "get", "set", "packages", "flash"};

bool known(const std::string& command) {
    for (const char* c : kCommands) {
        if (command == c) {
            return true;
        }
    }
    return false;
}

constexpr const char* kMain = R"(usage: kiwel [--port NAME|--port=NAME] [OPTIONS] COMMAND [ARGUMENTS]

Sets up and updates Tervan speed controllers and the programming card through the maker's
USB-to-serial cable, without a desktop.

Commands:
  find              search the ports for the cable and print its port
  info              the attached device: model, type, firmware version, hardware code
  get               the five settings of the attached speed controller
  set NAME=VALUE... write settings, read each back and report it
  packages [DIR]    the firmware packages (*.upd) that fit the attached device
  flash FILE        update the attached device's firmware from a package

Options:
  --port NAME       the cable's port (\\.\COM33, COM33 or a device path); without it the port in
                    KELD.ini of the current directory, and without that a search
  --json            find, info, get, packages: one JSON document on standard output
  -v, --verbose     find: tell for every port tried why it is not the cable
  -q, --quiet       nothing on standard error but the line of a failure (no progress, no notes)
  -h, --help        this text; "kiwel COMMAND --help" for a command's
  --version         kiwel's version
  --                what follows is no option (a file named "-x.upd", say)

Exit status:
  0  done
  1  an error of kiwel itself
  2  wrong command line
  3  no cable, or its port cannot be used or stopped working
  4  no device answers
  5  the package cannot be read or is damaged
  6  the package is not made for the attached device
  7  the device refused a firmware block ten times (flash it again)
  8  the device stopped answering
  9  the device did not take a setting
 10  every block was sent, but the device does not report the package's version: the update
     is not confirmed (flash it again)
 11  the device's replies to a firmware block could not be read, or it may hold a block
     twice (flash it again)
)";

const char* command_help(const std::string& command) {
    if (command == "find") {
        return R"(usage: kiwel find [--save] [-v] [--json]

Tries \\.\COM100 down to \\.\COM1 for the port that echoes, as the window's "Поиск USB-кабеля"
does, and prints it.
  --save      store the port in KELD.ini of the current directory, for the window and for kiwel
  -v          tell for every port tried why it is not the cable
  --json      {"port": ..., "path": ..., "tried": [{"port": ..., "reason": ...}]}
)";
    }
    if (command == "info") {
        return R"(usage: kiwel info [--json]

The attached device: model, type letter, firmware version, hardware code and the number of
firmware blocks of its type.
)";
    }
    if (command == "get") {
        return R"(usage: kiwel get [--json]

The five settings of the attached speed controller, each with the device's value and the text the
window's list shows for it: cutoff, voltage, brake, timing, direction.
  --json      {"cutoff": {"value": 2, "text": "1-4 LiPo"}, ...}; "kiwel set --from" takes it back
)";
    }
    if (command == "set") {
        return R"(usage: kiwel set NAME=VALUE...
       kiwel set --from FILE

Writes each setting, reads it back and reports what the device holds. NAME is one of cutoff,
voltage, brake, timing, direction; VALUE is the list's text as "kiwel get" prints it (brake=Жесткий,
voltage=11.5) or the device's value (brake=2, voltage=115). A setting the device does not take
is an error (exit status 9).
  --from FILE  the settings of a "kiwel get --json" document
)";
    }
    if (command == "packages") {
        return R"(usage: kiwel packages [DIR] [--all] [--json]

The firmware packages (*.upd) in DIR (default: the current directory) made for the attached
device's type and hardware code, with their versions.
  --all       every package, with its type and hardware code, and why it does not fit
  --json      {"device": {...}, "packages": [{"file": ..., "version": ..., "fits": ...}]}
)";
    }
    if (command == "flash") {
        return R"(usage: kiwel flash [--force] FILE

Updates the attached device's firmware from the package FILE. Only a package made for the
device's type and hardware code is taken, and the whole package is checked before the first
block goes out. A block is sent again only when the device did not store it, up to ten times;
when it cannot be told whether the device stored a block, the update stops. At the end the
device's version is read back: the update counts as done only when it is the package's.
When an update fails part-way, the device's firmware is incomplete: flash it again.
  --force     send a package with fewer blocks than a whole image of the device's type
)";
    }
    return kMain;
}

}  // namespace

std::string help_text(const std::string& command) {
    return command_help(command);
}

namespace {

// What a command line that CLI11 did not take is wrong with, in kiwel's words.
std::string what_is_wrong(const CLI::ParseError& e, const CLI::App& app) {
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        const std::vector<std::string> extras = app.remaining();
        return "unknown option " + (extras.empty() ? std::string() : extras.front());
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        const std::string text = e.what();
        const std::string option = text.substr(0, text.find(':'));
        return option + " needs a value";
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
    if (!words.empty()) {
        if (!known(words.front())) {
            error = "unknown command " + words.front();
            return std::nullopt;
        }
        o.command = words.front();
        o.args.assign(words.begin() + 1, words.end());
    }
    if (o.help || o.version) {
        return o;
    }
    if (o.command.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    const auto only_with = [&](bool set, const char* option, const char* command) {
        if (set && o.command != command) {
            error = std::string(option) + " goes with " + command + " only";
            return false;
        }
        return true;
    };
    if (o.quiet && o.verbose) {
        error = "-q and -v cannot be used together";
        return std::nullopt;
    }
    if (!only_with(o.save, "--save", "find") || !only_with(o.verbose, "-v", "find") ||
        !only_with(o.all, "--all", "packages") || !only_with(o.from.has_value(), "--from", "set") ||
        !only_with(o.force, "--force", "flash")) {
        return std::nullopt;
    }
    if (o.json && (o.command == "set" || o.command == "flash")) {
        error = "--json goes with find, info, get and packages";
        return std::nullopt;
    }
    const std::size_t n = o.args.size();
    if ((o.command == "find" || o.command == "info" || o.command == "get") && n != 0) {
        error = o.command + " takes no arguments";
    } else if (o.command == "packages" && n > 1) {
        error = "packages takes one folder at most";
    } else if (o.command == "flash" && n != 1) {
        error = "flash takes one package file";
    } else if (o.command == "set" && (n == 0) == !o.from) {
        error = o.from ? "set takes either --from FILE or NAME=VALUE" : "set needs NAME=VALUE";
    }
    if (!error.empty()) {
        return std::nullopt;
    }
    return o;
}
