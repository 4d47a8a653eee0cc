// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's command line and its settings documents, at their own boundary: what each command line comes
// to, and what each document's values come to; and what the completion offers and the manual page lists,
// against the command line kiwel takes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_table.h"
#include "completion.h"
#include "english_texts.h"
#include "json.h"
#include "language.h"
#include "options.h"
#include "settings_table.h"

namespace {

// Parses `words` as kiwel's command line; the error when it is refused.
struct Parsed {
    std::optional<Options> options;
    std::string error;
};

Parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), "kiwel");
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    Parsed p;
    p.options = parse_options(static_cast<int>(argv.size()), argv.data(), p.error);
    return p;
}

TEST(KiwelCommandLine, WhatItComesTo) {
    struct Case {
        std::vector<std::string> words;
        std::string command;
        std::vector<std::string> args;
        std::optional<std::string> port;
    };
    const Case cases[] = {
        {{"info"}, "info", {}, std::nullopt},
        {{"--port", "COM5", "info"}, "info", {}, "COM5"},
        {{"info", "--port", "COM5"}, "info", {}, "COM5"},
        {{"--port=/dev/ttyUSB0", "get"}, "get", {}, "/dev/ttyUSB0"},
        {{"set", "brake=2", "timing=1"}, "set", {"brake=2", "timing=1"}, std::nullopt},
        // After "--" a word that looks like an option is a file.
        {{"flash", "--", "-new.upd"}, "flash", {"-new.upd"}, std::nullopt},
        {{"packages", "--all", "folder"}, "packages", {"folder"}, std::nullopt},
        {{"ports", "--json"}, "ports", {}, std::nullopt},
        {{"check", "a.upd", "b.upd", "--json"}, "check", {"a.upd", "b.upd"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        const Parsed p = parse(c.words);
        ASSERT_TRUE(p.options) << p.error;
        EXPECT_EQ(p.options->command, c.command);
        EXPECT_EQ(p.options->args, c.args);
        EXPECT_EQ(p.options->port, c.port);
    }
    EXPECT_TRUE(parse({"flash", "-q", "fw.upd"}).options->quiet);
    EXPECT_TRUE(parse({"--quiet", "info"}).options->quiet);
    EXPECT_EQ(parse({"set", "--from", "-"}).options->from, "-");
    EXPECT_TRUE(parse({"--help"}).options->help);
    EXPECT_TRUE(parse({"--version"}).options->version);
    EXPECT_EQ(parse({"--lang", "ru", "info"}).options->lang, "ru");
    EXPECT_EQ(parse({"--lang=en_GB.UTF-8", "info"}).options->lang, "en_GB.UTF-8");
    // -v goes with every command, and counts: -vv shows the bytes as well.
    EXPECT_EQ(parse({"get"}).options->verbose, 0);
    EXPECT_EQ(parse({"get", "-v"}).options->verbose, 1);
    EXPECT_EQ(parse({"-vv", "flash", "fw.upd"}).options->verbose, 2);
    EXPECT_EQ(parse({"-v", "set", "brake=1", "--verbose"}).options->verbose, 2);
    EXPECT_EQ(parse({"--log", "s.log", "ports"}).options->log, "s.log");
    EXPECT_EQ(parse({"get", "--log=s.log"}).options->log, "s.log");
}

TEST(KiwelCommandLine, WhatItRefusesAndWhy) {
    struct Case {
        std::vector<std::string> words;
        const char* error;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"dance"}, "unknown command dance"},
        {{"info", "--what"}, "unknown option --what"},
        {{"info", "--port"}, "--port needs a value"},
        {{"info", "extra"}, "info takes no arguments"},
        {{"flash"}, "flash takes one package file"},
        {{"flash", "a.upd", "b.upd"}, "flash takes one package file"},
        {{"packages", "a", "b"}, "packages takes one folder at most"},
        {{"set"}, "set needs NAME=VALUE"},
        {{"set", "--from", "x.json", "brake=2"}, "set takes either --from FILE or NAME=VALUE"},
        {{"info", "--save"}, "--save goes only with find"},
        {{"info", "--force"}, "--force goes only with flash"},
        {{"set", "brake=1", "--json"}, "--json goes with find, ports, info, get, packages, flash, bench and check"},
        {{"info", "--flash", "x.upd"}, "--flash goes only with bench"},
        {{"--port", "COM5", "--port", "COM6", "info"}, "--port is given once (several go with bench only)"},
        {{"--lang", "en", "--lang", "ru", "info"}, "--lang is given once"},
        {{"check"}, "check needs one package file at least"},
        {{"check", "--all", "a.upd"}, "--all goes only with packages"},
        {{"ports", "COM5"}, "ports takes no arguments"},
        {{"--lang", "de", "info"}, "--lang takes ru or en, not de"},
        {{"find", "-q", "-v"}, "-q and -v cannot be used together"},
        {{"get", "-vv", "-q"}, "-q and -v cannot be used together"},
        {{"get", "--log"}, "--log needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Parsed p = parse(c.words);
        EXPECT_FALSE(p.options);
        EXPECT_EQ(p.error, c.error);
    }
}

// Each command's help is its own, in either language, and kiwel --help has a line for each command.
TEST(KiwelCommandLine, EveryCommandHasItsHelp) {
    struct Language {
        language::Language language;
        std::string usage;
    };
    for (const Language& l : {Language{language::Language::English, "usage: kiwel "},
                              Language{language::Language::Russian, "использование: kiwel "}}) {
        language::set(l.language);
        const std::string main = help_text("");
        EXPECT_EQ(main.rfind(l.usage + "[--port", 0), 0U) << main;
        for (const command_table::Command& c : command_table::commands()) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(help_text(std::string(c.name)).rfind(l.usage + std::string(c.name), 0), 0U);
            EXPECT_NE(main.find("\n  " + std::string(c.name) + " "), std::string::npos) << main;
        }
    }
    language::set(language::Language::English);
}

// A command's help tells of every option of its own, in either language; and set's lists the short
// names of every setting, the voltage's numbers too.
TEST(KiwelCommandLine, EveryCommandsHelpCoversItsOptions) {
    for (const language::Language l : {language::Language::English, language::Language::Russian}) {
        language::set(l);
        for (const command_table::Command& c : command_table::commands()) {
            const std::string help = help_text(std::string(c.name));
            for (const command_table::Option& o : command_table::options()) {
                if (o.commands.empty() || !o.goes_with(c.name)) {
                    continue;
                }
                SCOPED_TRACE(std::string(c.name) + " " + std::string(o.first_name()));
                EXPECT_NE(help.find("\n  " + std::string(o.first_name()) + " "), std::string::npos) << help;
            }
        }
        const std::string set = help_text("set");
        for (const settings_table::Setting& s : settings_table::all()) {
            EXPECT_NE(set.find("\n  " + std::string(s.name) + " "), std::string::npos) << s.name << "\n" << set;
        }
    }
    language::set(language::Language::English);
}

// Every word the completion offers makes a command line that kiwel takes: each command with the
// arguments it needs, each option offered with it, and every short value offered for a setting.
TEST(KiwelCompletion, OffersOnlyWhatTheCommandLineTakes) {
    const auto offered = [](std::vector<std::string> words) { return completion::complete(words).words; };
    const std::vector<std::string> commands = offered({""});
    ASSERT_EQ(commands.size(), command_table::commands().size());
    // A value for an option that takes one: what is offered for it, or any word where nothing is.
    const auto value_for = [&offered](const std::string& option) {
        const std::vector<std::string> values = offered({option, ""});
        return values.empty() ? std::string("x") : values.front();
    };
    const auto with_option = [&value_for](std::vector<std::string> words, const std::string& option) {
        words.insert(words.begin(), option);
        if (command_table::option(option)->value != nullptr) {
            words.insert(words.begin() + 1, value_for(option));
        }
        return words;
    };
    // kiwel's own options, offered before the command: each goes with one command at least.
    std::map<std::string, bool> taken;
    for (const std::string& option : offered({"-"})) {
        taken[option] = false;
    }
    for (const std::string& name : commands) {
        SCOPED_TRACE(name);
        const command_table::Command* c = command_table::command(name);
        ASSERT_NE(c, nullptr);
        std::vector<std::string> arguments(c->min_arguments, "brake=1");
        std::vector<std::string> line = arguments;
        line.insert(line.begin(), name);
        const Parsed plain = parse(line);
        EXPECT_TRUE(plain.options) << plain.error;
        for (auto& [option, somewhere] : taken) {
            somewhere = somewhere || parse(with_option(line, option)).options.has_value();
        }
        for (const std::string& option : offered({name, "-"})) {
            SCOPED_TRACE(option);
            // An option that stands for the arguments goes without them.
            const command_table::Option* o = command_table::option(option);
            const bool instead = o != nullptr && o->instead_of_arguments != nullptr;
            std::vector<std::string> words = with_option(instead ? std::vector<std::string>() : arguments, option);
            words.insert(words.begin(), name);
            const Parsed p = parse(words);
            EXPECT_TRUE(p.options) << p.error;
        }
    }
    for (const auto& [option, somewhere] : taken) {
        EXPECT_TRUE(somewhere) << option;
    }
    for (const std::string& assignment : offered({"set", ""})) {
        const settings_table::Setting* s = settings_table::named(assignment.substr(0, assignment.size() - 1));
        ASSERT_NE(s, nullptr) << assignment;
        for (const std::string& value : offered({"set", assignment})) {
            EXPECT_TRUE(settings_table::value_of(*s, value)) << assignment << value;
        }
    }
}

// The words set in bold on the first lines of the manual's entries in `section` ("COMMANDS"): one list
// for each of those lines, "*set --from* _FILE_" giving "set" and "--from".
std::vector<std::vector<std::string>> bold_words(const std::string& manual, const std::string& section) {
    const std::size_t start = manual.find("\n# " + section + "\n");
    EXPECT_NE(start, std::string::npos) << section;
    const std::size_t end = manual.find("\n# ", start + 1);
    std::istringstream lines(manual.substr(start + 1, end - start));
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '\t' || line[0] == '#') {
            continue;
        }
        std::vector<std::string> words;
        for (std::size_t open = line.find('*'); open != std::string::npos; open = line.find('*', open)) {
            const std::size_t close = line.find('*', open + 1);
            std::istringstream bold(line.substr(open + 1, close - open - 1));
            for (std::string w; bold >> w;) {
                words.push_back(w);
            }
            open = close == std::string::npos ? close : close + 1;
        }
        out.push_back(words);
    }
    return out;
}

// The manual names exactly kiwel's commands, with the options each of them has of its own, kiwel's
// options, and the settings with their short values.
TEST(KiwelManual, ListsWhatKiwelTakes) {
    std::ifstream in(KIWEL_MANUAL_PATH);
    ASSERT_TRUE(in) << KIWEL_MANUAL_PATH;
    const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::vector<std::string> names;
    std::map<std::string, std::set<std::string>> options_of;
    for (const std::vector<std::string>& words : bold_words(manual, "COMMANDS")) {
        ASSERT_FALSE(words.empty());
        if (names.empty() || names.back() != words.front()) {
            names.push_back(words.front());
        }
        options_of[words.front()].insert(words.begin() + 1, words.end());
    }
    std::vector<std::string> expected_names;
    for (const command_table::Command& c : command_table::commands()) {
        const std::string name(c.name);
        expected_names.push_back(name);
        std::set<std::string> own;
        for (const command_table::Option& o : command_table::options()) {
            if (!o.commands.empty() && o.goes_with(c.name)) {
                own.insert(std::string(o.first_name()));
            }
        }
        EXPECT_EQ(options_of[name], own) << name;
    }
    EXPECT_EQ(names, expected_names);

    std::set<std::string> listed;
    for (const std::vector<std::string>& words : bold_words(manual, "OPTIONS")) {
        listed.insert(words.begin(), words.end());
    }
    std::set<std::string> expected = {"--"};
    for (const command_table::Option& o : command_table::options()) {
        if (o.summary != nullptr) {
            for (const std::string_view name : o.all_names()) {
                expected.insert(std::string(name));
            }
        }
    }
    EXPECT_EQ(listed, expected);

    // The settings' table: "|  brake" and then ":[ off, soft, hard".
    std::map<std::string, std::string> rows;
    std::istringstream lines(manual.substr(manual.find("\n# SETTING VALUES\n")));
    std::string name;
    for (std::string line; std::getline(lines, line) && line.rfind("# EXIT", 0) != 0;) {
        if (line.rfind("|  ", 0) == 0) {
            name = line.substr(3);
        } else if (line.rfind(":[ ", 0) == 0 && !name.empty()) {
            rows[name] = line.substr(3);
        }
    }
    std::set<std::string> settings;
    for (const settings_table::Setting& s : settings_table::all()) {
        settings.insert(s.name);
        std::string aliases;
        for (const settings_table::Entry& e : s.entries) {
            if (!e.alias.empty()) {
                aliases += (aliases.empty() ? "" : ", ") + std::string(e.alias);
            }
        }
        // A setting without short names (the voltage) says in words what it takes.
        if (!aliases.empty()) {
            EXPECT_EQ(rows[s.name], aliases) << s.name;
        }
    }
    std::set<std::string> rows_named;
    for (const auto& [row, values] : rows) {
        rows_named.insert(row);
    }
    EXPECT_EQ(rows_named, settings);
}

TEST(SettingsDocument, ValuesAreWholeNumbersAsKiwelWritesThem) {
    const auto read = [](const std::string& text) { return json::settings(text); };
    const auto doc =
        read(R"({"format": 1, "cutoff": {"value": 2, "text": "1-4 LiPo"}, "brake": 1, "voltage": {"value": -3}})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->format, 1);
    const std::vector<json::Setting>& settings = doc->settings;
    ASSERT_EQ(settings.size(), 3U);
    EXPECT_EQ(settings[0].name, "cutoff");
    EXPECT_EQ(settings[0].value, 2);
    EXPECT_EQ(settings[1].value, 1);
    EXPECT_EQ(settings[2].value, -3);
    // A document without a format is one of the first format; one of a later format says so.
    EXPECT_EQ(read(R"({"brake": 1})")->format, 1);
    EXPECT_EQ(read(R"({"format": 2, "brake": 1})")->format, 2);
    // A format past the signed range is no format kiwel writes, and keeps its digits for the message.
    const auto huge = read(R"({"format": 18446744073709551615, "brake": 1})");
    EXPECT_NE(huge->format, 1);
    EXPECT_EQ(huge->format_text, "18446744073709551615");
    EXPECT_TRUE(read("{}")->settings.empty());
    for (const char* value :
         {"2.5", "2e0", "1e-400", "\"2\"", "null", "true", "[1]", "1000001", "18446744073709551615"}) {
        SCOPED_TRACE(value);
        const auto one = read(std::string(R"({"brake": {"value": )") + value + "}}");
        ASSERT_TRUE(one);
        EXPECT_FALSE(one->settings.front().value);
    }
    // No JSON object: refused whole.
    for (const char* text : {"", "[]", "2", R"({"format": "1"})", R"({"brake": "\u12zz"})", R"({"brake": "\q"})",
                             "{\"brake\": \"a\tb\"}", R"({"brake": 1)"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read(text));
    }
}

TEST(SettingsDocument, NumbersAreTheDevicesValuesAndTextsTheListsEntries) {
    using Fault = json::Setting::Fault;
    struct Case {
        const char* document;
        std::optional<long long> value;
        Fault fault;
    };
    const Case cases[] = {
        // A number is the device's value, whatever an entry's text would make of it.
        {R"({"timing": {"value": 15}})", 15, Fault::None},
        {R"({"timing": 7})", 7, Fault::None},
        {R"({"voltage": {"value": 12}})", 12, Fault::None},
        // A text is an entry's text in either language, or its short name.
        {R"({"timing": "15"})", 1, Fault::None},
        {R"({"timing": {"value": "22 градуса"}})", 2, Fault::None},
        {R"({"brake": "HARD"})", 2, Fault::None},
        {R"({"brake": "жёсткий"})", 2, Fault::None},
        {R"({"voltage": "11.5"})", 115, Fault::None},
        {R"({"direction": "reverse"})", 1, Fault::None},
        // Never the device's value written as text, nor volts without their entry's form.
        {R"({"brake": "2"})", std::nullopt, Fault::NotAnEntry},
        {R"({"voltage": "12"})", std::nullopt, Fault::NotAnEntry},
        {R"({"brake": "very hard"})", std::nullopt, Fault::NotAnEntry},
        {R"({"warp": "hard"})", std::nullopt, Fault::NotAnEntry},
        {R"({"brake": 2.0})", std::nullopt, Fault::NotWhole},
        {R"({"brake": {"text": "hard"}})", std::nullopt, Fault::NotWhole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const auto doc = json::settings(c.document);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->settings.size(), 1U);
        EXPECT_EQ(doc->settings.front().value, c.value);
        EXPECT_EQ(static_cast<int>(doc->settings.front().fault), static_cast<int>(c.fault));
        EXPECT_FALSE(doc->duplicate);
    }
    // A key given twice is named; the parser alone would keep the last value without a word.
    const auto twice = json::settings(R"({"brake": 1, "timing": 0, "brake": 2})");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->duplicate, std::optional<std::string>("brake"));
    EXPECT_FALSE(
        json::settings(R"({"brake": {"value": 1, "text": "a"}, "timing": {"value": 1, "text": "a"}})")->duplicate)
        << "keys inside a setting's object are its own";
}

TEST(SettingsDocument, TheDeviceItCameFromIsReadBackAndIsNoSetting) {
    const device_settings::Settings values = {3, 1, 1, 0, 100};  // by address
    const json::Origin origin{'H', "Tervan Kiwel 20", "1.5"};
    const std::string text = json::text(json::settings_document(values, origin));
    // Without an origin, the document kiwel get --json writes: the format, then the five settings.
    const std::string plain = json::text(json::settings_document(values));
    EXPECT_EQ(plain.rfind("{\"format\":1,\"cutoff\":{\"value\":3,", 0), 0U) << plain;
    const auto doc = json::settings(text);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->origin);
    EXPECT_EQ(doc->origin->type, 'H');
    EXPECT_EQ(doc->origin->model, "Tervan Kiwel 20");
    EXPECT_EQ(doc->origin->firmware, "1.5");
    std::vector<std::string> names;
    for (const json::Setting& s : doc->settings) {
        names.push_back(s.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"cutoff", "voltage", "brake", "timing", "direction"}));
    EXPECT_FALSE(json::settings(plain)->origin);
    // An origin without a whole type code names no device.
    for (const char* device : {R"({"model": "x"})", R"({"type": "H"})", R"({"type": 300})", R"({"type": -1})", "7"}) {
        SCOPED_TRACE(device);
        const auto odd = json::settings(std::string(R"({"format": 1, "device": )") + device + R"(, "brake": 1})");
        ASSERT_TRUE(odd);
        EXPECT_FALSE(odd->origin);
        EXPECT_EQ(odd->settings.size(), 1U);
    }
}

TEST(SettingsDocument, WhatIsWrittenIsAlwaysJson) {
    // A file name with a byte that is no UTF-8.
    const json::Document doc{{"file", std::string("bad\xff.upd")}, {"fits", true}};
    const std::string text = json::text(doc);
    EXPECT_EQ(text, "{\"file\":\"bad\xEF\xBF\xBD.upd\",\"fits\":true}");
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
}

}  // namespace
