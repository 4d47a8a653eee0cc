// SPDX-License-Identifier: GPL-3.0-or-later
// get and set: the five settings of a speed controller.
#include <array>
#include <iostream>
#include <optional>
#include <vector>

#include "command_list.h"
#include "command_table.h"
#include "device_settings.h"
#include "exit_status.h"
#include "printable.h"
#include "session.h"
#include "settings_from.h"
#include "settings_table.h"

namespace {

using settings_table::Setting;

// A settings document is a few hundred bytes: one far larger is refused before it is read.
constexpr std::uintmax_t kMaxSettingsDocument = 64 * 1024;

// The text of the settings document `from`: a regular file, or standard input for "-". What is no
// regular file (a pipe that may never end, a device such as /dev/zero) is refused.
std::string settings_document(const std::string& from) {
    std::string text;
    const auto read_bounded = [&text](std::istream& in) {
        std::array<char, 4096> chunk{};
        while (text.size() <= kMaxSettingsDocument && (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)) {
            text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        }
        return !in.bad();
    };
    const std::string shown = from == "-" ? std::string(texts::text(texts::set_standard_input)) : printable(from);
    if (from == "-") {
        if (!read_bounded(std::cin)) {
            fail(exit_status::kUsage, texts::say(texts::set_cannot_read, {shown}));
        }
    } else {
        // Looked at before it is opened, and only a regular file is: a pipe swapped in would hold kiwel.
        const files::Loaded loaded = files::read(place_of(from), kMaxSettingsDocument);
        switch (loaded.result) {
            case files::Loaded::Result::Loaded:
                text = loaded.text;
                break;
            case files::Loaded::Result::Missing:
                fail(exit_status::kUsage, texts::say(texts::set_not_found, {shown}));
            case files::Loaded::Result::Refused:
                if (loaded.failure.kind == files::Failure::Kind::Link) {
                    fail(exit_status::kUsage, shown + ": " + loaded.failure.why);
                }
                fail(exit_status::kUsage,
                     texts::say(loaded.failure.kind == files::Failure::Kind::TooLarge ? texts::set_too_large
                                                                                      : texts::set_not_regular,
                                {shown}));
            case files::Loaded::Result::Failed:
                fail(exit_status::kUsage, texts::say(texts::set_cannot_read, {shown}));
        }
    }
    if (text.size() > kMaxSettingsDocument) {
        fail(exit_status::kUsage, texts::say(texts::set_too_large, {shown}));
    }
    return text;
}

// What `s` takes, for a message about a value it does not.
std::string allowed_values(const Setting& s) {
    if (&s == &settings_table::voltage()) {
        return std::string(texts::text(texts::set_voltage_range));
    }
    std::string names;
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        names += (names.empty() ? "" : ", ") + std::string(s.entries[i].alias) + " (" + s.plain_text(i) + ")";
    }
    return texts::say(texts::set_choices, {names, num(s.low()), num(s.high())});
}

// `name`=`value` as a person (or a document) gave it; ends the command when it is no setting's value.
Assignment assignment(const std::string& name, const std::string& value) {
    const Setting* s = settings_table::named(name);
    if (s == nullptr) {
        fail(exit_status::kUsage, texts::say(texts::set_no_such_setting, {printable(name)}));
    }
    const std::optional<int> v = settings_table::value_of(*s, value);
    if (!v) {
        fail(exit_status::kUsage, texts::say(texts::set_no_such_value, {name, printable(value), allowed_values(*s)}));
    }
    return {s, *v};
}

std::vector<Assignment> assignments(const Options& o) {
    std::vector<Assignment> out;
    if (o.from) {
        out = settings_from(*o.from);
    }
    for (const std::string& a : o.args) {
        const auto eq = a.find('=');
        if (eq == std::string::npos) {
            fail(exit_status::kUsage, texts::say(texts::set_not_assignment, {printable(a)}));
        }
        out.push_back(assignment(a.substr(0, eq), a.substr(eq + 1)));
    }
    return out;
}

}  // namespace

std::vector<Assignment> settings_from(const std::string& from) {
    const std::string shown = from == "-" ? std::string(texts::text(texts::set_standard_input)) : printable(from);
    const std::optional<json::SettingsDocument> doc = json::settings(settings_document(from));
    if (!doc) {
        fail(exit_status::kUsage, texts::say(texts::set_not_document, {shown}));
    }
    if (doc->format != kJsonFormat) {
        fail(exit_status::kUsage, texts::say(texts::set_newer_format, {shown, doc->format_text}));
    }
    if (doc->settings.empty()) {
        fail(exit_status::kUsage, texts::say(texts::set_empty_document, {shown}));
    }
    if (doc->duplicate) {
        fail(exit_status::kUsage, texts::say(texts::set_given_twice, {shown, printable(*doc->duplicate)}));
    }
    std::vector<Assignment> out;
    for (const json::Setting& setting : doc->settings) {
        const Setting* s = settings_table::named(setting.name);
        if (s == nullptr) {
            fail(exit_status::kUsage, texts::say(texts::set_no_such_setting, {printable(setting.name)}));
        }
        switch (setting.fault) {
            case json::Setting::Fault::None:
                break;
            case json::Setting::Fault::NotWhole:
                fail(exit_status::kUsage, texts::say(texts::set_not_whole_number, {shown, printable(setting.name)}));
            case json::Setting::Fault::NotAnEntry:
                fail(exit_status::kUsage,
                     texts::say(texts::set_no_such_value, {setting.name, printable(setting.text), allowed_values(*s)}));
        }
        // A number is the device's own value, as "get --json" writes it: never degrees or volts.
        if (*setting.value < s->low() || *setting.value > s->high()) {
            fail(exit_status::kUsage, texts::say(texts::set_no_such_value,
                                                 {setting.name, std::to_string(*setting.value), allowed_values(*s)}));
        }
        out.push_back({s, static_cast<int>(*setting.value)});
    }
    return out;
}

std::string entry_text(const Setting& s, int value) {
    const std::optional<int> entry = s.entry_of(value);
    return entry ? s.plain_text(static_cast<std::size_t>(*entry)) : std::string("?");
}

void cmd_get(const Options& o, Link& link) {
    const Identity id = connect(o, link);
    need_settings(id);
    // Read in the order every front end reads them, up to the first that fails, then shown in kiwel's.
    const device_settings::Settings read =
        device_settings::read_settings(link, {}, [&link] { return link.last_exchange() != DevExchange::Ok; });
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (!read[i]) {
            stopped_reading(link, static_cast<std::uint8_t>(i + 1));
        }
    }
    std::vector<std::pair<const Setting*, int>> values;
    for (const Setting& s : settings_table::all()) {
        values.emplace_back(&s, *device_settings::at(read, s.address));
    }
    if (o.json) {
        std::cout << json::text(json::settings_document(read)) << '\n';
        return;
    }
    // Three columns: the name, the device's value (up to three digits), the text; lined up on a terminal.
    for (const auto& [s, v] : values) {
        std::cout << command_table::padded(s->name, 11) << command_table::padded(num(v), 5) << entry_text(*s, v)
                  << '\n';
    }
}

void cmd_set(const Options& o, Link& link) {
    const std::vector<Assignment> wanted = assignments(o);
    const Identity id = connect(o, link);
    need_settings(id);
    std::string refused;
    for (const Assignment& a : wanted) {
        const std::optional<std::uint8_t> value =
            device_settings::write_setting(link, *a.setting, static_cast<std::uint8_t>(a.value));
        if (!value) {
            stopped_reading(link, a.setting->address);
        }
        const int held = *value;
        std::cout << texts::say(texts::set_result, {a.setting->name, num(held), entry_text(*a.setting, held)}) << '\n';
        if (held != a.value) {
            refused += (refused.empty() ? "" : "; ") +
                       texts::say(texts::set_refused_one, {a.setting->name, num(a.value), num(held)});
        }
    }
    if (!refused.empty()) {
        fail(exit_status::kSettingRefused, texts::say(texts::set_refused, {refused}));
    }
}
