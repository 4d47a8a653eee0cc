// SPDX-License-Identifier: GPL-3.0-or-later
#include "completion.h"

#include <optional>
#include <set>

#include "com_names.h"
#include "command_table.h"
#include "language.h"
#include "port_list.h"
#include "settings_table.h"

namespace completion {
namespace {

using command_table::Option;

// Works out what can stand at the last word of a command line, and writes it as lines of text.
// complete splits off the word being typed, whole_offer walks the words before it to find the
// command and any option still waiting for its value, and values_of or arguments_of turns the
// table entry into an Offer. These steps offer candidates without regard to most of what is typed;
// complete then drops the words that do not begin like it. An empty Offer means there is nothing
// to suggest.
bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The ports as they are typed: a COM name without the "\\.\" in front (which is hard to type), and the
// device path.
std::vector<std::string> port_names() {
    // The set drops a name that two ports share and puts the rest in text order, so "COM10" comes
    // before "COM2".
    std::set<std::string> names;
    for (const port_list::Port& p : port_list::ports()) {
        if (const std::optional<int> n = com_names::com_number(p.name)) {
            names.insert("COM" + std::to_string(*n));
        } else {
            names.insert(p.name);
        }
        if (!p.path.empty() && p.path != p.name) {
            names.insert(p.path);
        }
    }
    return {names.begin(), names.end()};
}

// What the option `o` takes as its value.
Offer values_of(const Option& o) {
    switch (o.values) {
        case command_table::Values::Ports:
            return {Offer::Kind::Words, port_names()};
        case command_table::Values::Languages:
            return {Offer::Kind::Words,
                    {std::string(language::code(language::Language::Russian)),
                     std::string(language::code(language::Language::English))}};
        case command_table::Values::SettingsDocuments:
            // "-" is offered as a word beside the files, since no search of folders would find it.
            return {Offer::Kind::SettingsFiles, {"-"}};
        case command_table::Values::PackageFiles:
            return {Offer::Kind::PackageFiles, {}};
        case command_table::Values::None:
            break;
    }
    // A default Offer is of kind Words with no words, which suggests nothing.
    return {};
}

// What the command `c` takes as its argument `typed`.
Offer arguments_of(const command_table::Command& c, std::string_view typed) {
    switch (c.arguments) {
        case command_table::Arguments::PackageFile:
            return {Offer::Kind::PackageFiles, {}};
        case command_table::Arguments::Folder:
            return {Offer::Kind::Folders, {}};
        case command_table::Arguments::Settings: {
            Offer offer;
            const std::size_t eq = typed.find('=');
            // Without "=" the setting's name is still being typed: "br" gets every name with "="
            // added, and no blank after it, so that the value can follow directly.
            if (eq == std::string_view::npos) {
                offer.kind = Offer::Kind::WordsNoSpace;
                for (const settings_table::Setting& s : settings_table::all()) {
                    offer.words.push_back(std::string(s.name) + "=");
                }
            } else if (const settings_table::Setting* s = settings_table::named(std::string(typed.substr(0, eq)))) {
                // The name is complete here: for "brake=o" the part before "=" finds the setting,
                // and its aliases are offered without "brake=" in front. Entries with no alias
                // have no word to offer, and an unknown name leaves the offer empty.
                for (const settings_table::Entry& e : s->entries) {
                    if (!e.alias.empty()) {
                        offer.words.emplace_back(e.alias);
                    }
                }
            }
            return offer;
        }
        case command_table::Arguments::None:
            break;
    }
    return {};
}

// What goes at the place of `typed`, the word being completed, after `before`.
Offer whole_offer(const std::vector<std::string>& before, std::string_view typed) {
    // The command is the first word that is neither an option nor an option's value.
    std::optional<std::string_view> command_name;
    bool no_more_options = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const std::string& word = before[i];
        // The test for an empty word has to come before word[0]. After "--", a word that begins
        // with "-" counts as a plain word too.
        if (no_more_options || word.empty() || word[0] != '-') {
            // Only the first plain word is the command; later ones are its arguments and leave it
            // as it is. The view points into `before`, which outlives it.
            command_name = command_name ? command_name : word;
            continue;
        }
        if (word == "--") {
            no_more_options = true;
            continue;
        }
        const Option* option = command_table::option(word);
        if (option != nullptr && option->value != nullptr) {
            // For {"--port"} the option is the last word, so what is typed now is its value. For
            // {"--port", "COM3", "flash"} the value is already there and is skipped below, or
            // "COM3" would be taken for the command.
            if (i + 1 == before.size()) {
                return values_of(*option);  // the word being completed is its value
            }
            ++i;
        }
    }
    const command_table::Command* command = command_name ? command_table::command(*command_name) : nullptr;
    if (command_name && command == nullptr) {
        return {};  // no command of kiwel's
    }
    const std::size_t eq = typed.find('=');
    // An option and its value in one word, as in "--port=CO": the part before "=" is looked up,
    // and an option that is unknown or takes no value offers nothing.
    if (!no_more_options && starts_with(typed, "--") && eq != std::string_view::npos) {
        const Option* option = command_table::option(typed.substr(0, eq));
        return option != nullptr && option->value != nullptr ? values_of(*option) : Offer{};
    }
    Offer offer;
    if (!no_more_options && starts_with(typed, "-")) {
        // Before the command, kiwel's options; after it, the command's own.
        for (const Option& o : command_table::options()) {
            // Options without a summary are left out here. Before a command all spellings of an
            // option are offered, after it just the first one.
            if (command == nullptr && o.summary != nullptr) {
                for (const std::string_view name : o.all_names()) {
                    offer.words.emplace_back(name);
                }
            } else if (command != nullptr && !o.commands.empty() && o.goes_with(command->name)) {
                offer.words.emplace_back(o.first_name());
            }
        }
        if (command != nullptr) {
            offer.words.emplace_back("--help");
        }
        return offer;
    }
    // No plain word has come yet, so the one being typed is the command itself.
    if (command == nullptr) {
        for (const command_table::Command& c : command_table::commands()) {
            offer.words.emplace_back(c.name);
        }
        return offer;
    }
    return arguments_of(*command, typed);
}

}  // namespace

Offer complete(const std::vector<std::string>& words) {
    // An empty list is handled apart, because words.end() - 1 needs at least one word; it then
    // counts as a command line with nothing typed.
    const std::vector<std::string> before =
        words.empty() ? std::vector<std::string>() : std::vector<std::string>(words.begin(), words.end() - 1);
    const std::string typed = words.empty() ? std::string() : words.back();
    Offer offer = whole_offer(before, typed);
    // Only what begins as the word does, after its "=" where it has one.
    const std::size_t eq = typed.find('=');
    const std::string_view start =
        eq == std::string::npos ? std::string_view(typed) : std::string_view(typed).substr(eq + 1);
    // For "--port=CO" `start` is "CO", which keeps "COM3" though that word lacks "--port=". Only
    // words are filtered here; for the file and folder kinds the offer carries no file names, so
    // finding them is left to the reader of the text.
    std::erase_if(offer.words, [start](const std::string& w) { return !starts_with(w, start); });
    return offer;
}

std::string text(const Offer& offer) {
    std::string out;
    switch (offer.kind) {
        case Offer::Kind::Words:
            out = "words";
            break;
        case Offer::Kind::WordsNoSpace:
            out = "nospace";
            break;
        case Offer::Kind::PackageFiles:
            out = "files upd";
            break;
        case Offer::Kind::SettingsFiles:
            out = "files json";
            break;
        case Offer::Kind::Folders:
            out = "folders";
            break;
    }
    // The kind's line is written even when no words follow, so a reader can count on a first line.
    out += '\n';
    for (const std::string& w : offer.words) {
        out += w + '\n';
    }
    return out;
}

}  // namespace completion
