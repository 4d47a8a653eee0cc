#include "options.h"

#include <array>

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

constexpr const char* kMain = R"(usage: kiwel [--port NAME] COMMAND [ARGUMENTS]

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
  -h, --help        this text; "kiwel COMMAND --help" for a command's
  --version         kiwel's version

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

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* option) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = std::string(option) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "-v" || a == "--verbose") {
            o.verbose = true;
        } else if (a == "--save") {
            o.save = true;
        } else if (a == "--all") {
            o.all = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--port") {
            o.port = value("--port");
            if (!o.port) {
                return std::nullopt;
            }
        } else if (a == "--from") {
            o.from = value("--from");
            if (!o.from) {
                return std::nullopt;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (o.command.empty()) {
            if (!known(a)) {
                error = "unknown command " + a;
                return std::nullopt;
            }
            o.command = a;
        } else {
            o.args.push_back(a);
        }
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
