// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_table.h"

#include <array>
#include <limits>

#include "command_list.h"
#include "settings_table.h"
#include "upload.h"

namespace command_table {
namespace {

// For max_arguments: a count no command line reaches, so the upper bound never applies.
constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

// texts::text gives no std::string, while the help functions have to return one.
std::string text_of(const Text& t) {
    return std::string(texts::text(t));
}

// The short names of the settings' values, from the settings table.
std::string short_names() {
    // One line for each setting that has something to list; a setting whose entries all lack an
    // alias is left out, except the voltage, which shows its range.
    std::string out;
    for (const settings_table::Setting& s : settings_table::all()) {
        std::string names;
        for (std::size_t i = 0; i < s.entries.size(); ++i) {
            if (!s.entries[i].alias.empty()) {
                names += (names.empty() ? "" : ", ") + std::string(s.entries[i].alias) + " (" + s.plain_text(i) + ")";
            }
        }
        // Recognised by its address in the table, not by its name.
        if (names.empty() && &s == &settings_table::voltage()) {
            // The voltage has no names: its values are numbers.
            names = texts::text(texts::set_voltage_range);
        }
        if (!names.empty()) {
            // The name is filled up to 11 columns. The subtraction is unsigned, so a setting's
            // name must not be longer than 11 characters; a longer one would ask for an enormous
            // string.
            out += "  " + std::string(s.name) + std::string(11 - std::string(s.name).size(), ' ') + names + "\n";
        }
    }
    return out;
}

// "10 times", and after "up to".
std::string attempts() {
    // Taken from the uploader's own constant, so the help follows when the number of attempts
    // changes.
    return texts::count(upload::kAttemptsPerBlock, texts::n_times);
}
std::string up_to_attempts() {
    return texts::count(upload::kAttemptsPerBlock, texts::n_up_to_times);
}

// The order here is the order in kiwel --help. Each entry needs a summary and a run function, as
// main_help and run_command use them without a test for nullptr. An entry that sets no argument
// bounds keeps 0 and 0 and so takes none. The help texts are functions, so that they are put
// together when asked for. The array's size is written out: adding a command means raising it, and
// a size too large would leave a nameless entry at the end.
const std::array<Command, 9> kCommands = {{
    {.name = "find",
     .summary = &texts::command_find,
     .help = [] { return text_of(texts::help_find); },
     .run = cmd_find},
    {.name = "ports",
     .summary = &texts::command_ports,
     .help = [] { return text_of(texts::help_ports); },
     .run = cmd_ports},
    {.name = "info",
     .summary = &texts::command_info,
     .help = [] { return text_of(texts::help_info); },
     .run = cmd_info},
    {.name = "get", .summary = &texts::command_get, .help = [] { return text_of(texts::help_get); }, .run = cmd_get},
    {.name = "set",
     .arguments_usage = &texts::arguments_set,
     .summary = &texts::command_set,
     .help = [] { return texts::say(texts::help_set, {short_names()}); },
     .run = cmd_set,
     .arguments = Arguments::Settings,
     .min_arguments = 1,
     .max_arguments = kAny,
     .wrong_arguments = &texts::cli_set_needs},
    {.name = "packages",
     .arguments_usage = &texts::arguments_packages,
     .summary = &texts::command_packages,
     .help = [] { return text_of(texts::help_packages); },
     .run = cmd_packages,
     .arguments = Arguments::Folder,
     .max_arguments = 1,
     .wrong_arguments = &texts::cli_packages_one_folder},
    {.name = "flash",
     .arguments_usage = &texts::arguments_flash,
     .summary = &texts::command_flash,
     .help = [] { return texts::say(texts::help_flash, {up_to_attempts()}); },
     .run = cmd_flash,
     .arguments = Arguments::PackageFile,
     .min_arguments = 1,
     .max_arguments = 1,
     .wrong_arguments = &texts::cli_flash_one_file},
    {.name = "bench",
     .summary = &texts::command_bench,
     .help = [] { return texts::say(texts::help_bench, {up_to_attempts()}); },
     .run = cmd_bench},
    {.name = "check",
     .arguments_usage = &texts::arguments_check,
     .summary = &texts::command_check,
     .help = [] { return text_of(texts::help_check); },
     .run = cmd_check,
     .arguments = Arguments::PackageFile,
     .min_arguments = 1,
     .max_arguments = kAny,
     .wrong_arguments = &texts::cli_check_needs},
}};

// In the order kiwel --help shows them.
const std::array<Option, 16> kOptions = {{
    {.names = "--port",
     .value = &Options::port,
     .every = &Options::ports,
     .repeatable_with = {"bench"},
     .value_name = &texts::value_port,
     .summary = &texts::option_port,
     .values = Values::Ports},
    {.names = "--json",
     .flag = &Options::json,
     .summary = &texts::option_json,
     .commands = {"find", "ports", "info", "get", "packages", "flash", "bench", "check"},
     .goes_with_text = &texts::cli_goes_with_commands},
    {.names = "-v,--verbose", .count = &Options::verbose, .summary = &texts::option_verbose},
    {.names = "-q,--quiet", .flag = &Options::quiet, .summary = &texts::option_quiet},
    {.names = "--log", .value = &Options::log, .value_name = &texts::value_file, .summary = &texts::option_log},
    {.names = "--lang",
     .value = &Options::lang,
     .value_name = &texts::value_languages,
     .summary = &texts::option_lang,
     .values = Values::Languages},
    {.names = "-h,--help", .flag = &Options::help, .summary = &texts::option_help},
    {.names = "--version", .flag = &Options::version, .summary = &texts::option_version},
    {.names = "--save", .flag = &Options::save, .commands = {"find"}},
    {.names = "--all", .flag = &Options::all, .commands = {"packages"}},
    {.names = "--from",
     .value = &Options::from,
     .commands = {"set"},
     .instead_of_arguments = &texts::cli_set_either,
     .values = Values::SettingsDocuments},
    {.names = "--force", .flag = &Options::force, .commands = {"flash"}},
    {.names = "--other-model", .flag = &Options::other_model, .commands = {"set", "bench"}},
    {.names = "--any-version", .flag = &Options::any_version, .commands = {"flash", "bench"}},
    {.names = "--flash", .value = &Options::flash_package, .commands = {"bench"}, .values = Values::PackageFiles},
    {.names = "--settings",
     .value = &Options::settings_file,
     .commands = {"bench"},
     .values = Values::SettingsDocuments},
}};

// One line of kiwel --help: "  USAGE" and then the summary in a column of its own, its further lines
// lined up under its first.
std::string help_row(const std::string& usage, std::string_view summary) {
    // Summaries start at column 20, the two leading blanks included: "find" is 4 wide and gets 14
    // blanks. A usage of 18 or more gets a single blank, which moves its first line to the right
    // but not the lines after it.
    constexpr std::size_t kColumn = 18;
    std::string row = "  " + usage + std::string(width(usage) < kColumn ? kColumn - width(usage) : 1, ' ');
    for (const char c : summary) {
        row += c;
        // The indent follows each line break at once, so a summary should not end with one: the
        // row would close with a line of blanks.
        if (c == '\n') {
            row += std::string(2 + kColumn, ' ');
        }
    }
    return row + "\n";
}

}  // namespace

std::size_t width(std::string_view text) {
    // Counts the bytes that begin a UTF-8 character. Continuation bytes have the form 10xxxxxx and
    // are passed over: "é" is C3 A9, where C3 counts and A9 does not, giving 1. Characters that a
    // terminal draws two columns wide count as one too.
    std::size_t n = 0;
    for (const char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

std::string padded(std::string_view text, std::size_t columns) {
    std::string out(text);
    const std::size_t shown = width(text);
    // A text as wide as the column or wider comes back unchanged, neither cut nor followed by a
    // blank; a caller that needs a gap has to ask for more columns than its longest text.
    return shown < columns ? out + std::string(columns - shown, ' ') : out;
}

std::vector<std::string_view> Option::all_names() const {
    std::vector<std::string_view> out;
    std::string_view rest = names;
    // With "-v,--verbose" the first round finds the comma at 2, takes "-v" and leaves "--verbose";
    // the second finds none, takes all of it and empties `rest`, which ends the loop. The pieces
    // are views into `names` and stay valid only as long as its characters do.
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        out.push_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return out;
}

bool Option::goes_with(std::string_view command) const {
    // An empty list means no restriction, so an option meant for one command has to name it or it
    // is accepted everywhere.
    if (commands.empty()) {
        return true;
    }
    for (const std::string_view c : commands) {
        if (c == command) {
            return true;
        }
    }
    return false;
}

std::span<const Command> commands() {
    // A view of the static table, so pointers to its entries, such as those command() returns,
    // stay valid for the whole run.
    return kCommands;
}

std::span<const Option> options() {
    return kOptions;
}

const Command* command(std::string_view name) {
    for (const Command& c : kCommands) {
        // Only the full name matches, with case; a shortened name is not found.
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

const Option* option(std::string_view name) {
    for (const Option& o : kOptions) {
        // Each spelling is tried, so "-v" and "--verbose" lead to the same entry. The name
        // includes its dashes: "verbose" alone finds nothing.
        for (const std::string_view n : o.all_names()) {
            if (n == name) {
                return &o;
            }
        }
    }
    return nullptr;
}

std::string main_help() {
    std::string out = text_of(texts::help_main);
    for (const Command& c : kCommands) {
        std::string usage(c.name);
        if (c.arguments_usage != nullptr) {
            usage += ' ';
            usage += texts::text(*c.arguments_usage);
        }
        out += help_row(usage, texts::text(*c.summary));
    }
    out += texts::text(texts::help_options);
    for (const Option& o : kOptions) {
        // Options without a summary are told of in the help of their commands; leaving them out
        // here also keeps the nullptr from being dereferenced below.
        if (o.summary == nullptr) {
            continue;
        }
        std::string usage;
        // Joined with a comma and a blank, unlike the table's form: "-v,--verbose" is shown as
        // "-v, --verbose".
        for (const std::string_view name : o.all_names()) {
            usage += usage.empty() ? "" : ", ";
            usage += name;
        }
        if (o.value_name != nullptr) {
            usage += ' ';
            usage += texts::text(*o.value_name);
        }
        out += help_row(usage, texts::text(*o.summary));
    }
    // "--" has no entry in kOptions, so option("--") finds nothing and its row is added by hand.
    out += help_row("--", texts::text(texts::option_end));
    return out + texts::say(texts::help_exit_status, {attempts()});
}

}  // namespace command_table
