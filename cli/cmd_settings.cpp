// SPDX-License-Identifier: GPL-3.0-or-later
// get and set: the five settings of a speed controller.
#include <array>
#include <iostream>
#include <optional>
#include <vector>

#include "command_list.h"
#include "command_table.h"
#include "common.h"
#include "device_settings.h"
#include "device_types.h"
#include "exit_status.h"
#include "printable.h"
#include "settings_file.h"
#include "settings_from.h"
#include "settings_table.h"

namespace {

using settings_table::Setting;

// The text of the settings document `from`: a regular file, or standard input for "-". What is no
// regular file (a pipe that may never end, a device such as /dev/zero) is refused.
std::string settings_document(const std::string& from) {
    // Both sources fill this one string, so the size check at the end holds for either.
    std::string text;
    const auto read_bounded = [&text](std::istream& in) {
        std::array<char, 4096> chunk{};
        // A short last chunk makes read fail yet still counts in gcount, so both are asked. With
        // 5000 bytes the first round takes 4096, the second fails but brings 904, and the third
        // brings none and ends the loop. The size test stops an endless input at most one chunk
        // past the limit.
        while (text.size() <= settings_file::kMaxSize && (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)) {
            text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        }
        // The end of the input sets eof and fail, which is the normal way out here; only bad means
        // that reading itself broke.
        return !in.bad();
    };
    const std::string shown = from == "-" ? std::string(texts::text(texts::set_standard_input)) : printable(from);
    if (from == "-") {
        if (!read_bounded(std::cin)) {
            fail(exit_status::kUsage, texts::say(texts::set_cannot_read, {shown}));
        }
    } else {
        // Looked at before it is opened, and only a regular file is: a pipe swapped in would hold kiwel.
        const files::Loaded loaded = files::read(place_of(from), settings_file::kMaxSize);
        // The cases that call fail have no break: they rely on fail ending the command and not
        // returning.
        switch (loaded.result) {
            case files::Loaded::Result::Loaded:
                text = loaded.text;
                break;
            case files::Loaded::Result::Missing:
                fail(exit_status::kUsage, texts::say(texts::set_not_found, {shown}));
            case files::Loaded::Result::Refused:
                // A link and a file over the limit have messages of their own; every other refusal
                // is told as not being a regular file.
                if (loaded.failure.kind == files::Failure::Kind::Link) {
                    fail(exit_status::kUsage, shown + ": " + loaded.failure.why);
                }
                if (loaded.failure.kind == files::Failure::Kind::TooLarge) {
                    fail(exit_status::kUsage, settings_file::refused_words(shown, settings_file::too_large()));
                }
                fail(exit_status::kUsage, texts::say(texts::set_not_regular, {shown}));
            case files::Loaded::Result::Failed:
                fail(exit_status::kUsage, texts::say(texts::set_cannot_read, {shown}));
        }
    }
    // The loop for standard input stops only after passing the limit, so a text that is too long
    // arrives here longer than kMaxSize and is refused, not cut short and used.
    if (text.size() > settings_file::kMaxSize) {
        fail(exit_status::kUsage, settings_file::refused_words(shown, settings_file::too_large()));
    }
    return text;
}

// What `s` takes, for a message about a value it does not.
std::string allowed_values(const Setting& s) {
    // Compared by address, so `s` has to be the table's own entry; a copy of the voltage setting
    // would be listed like the others.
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
    // An empty result, not some special number, means that the value was not understood, so 0 can
    // be a proper value.
    const std::optional<int> v = settings_table::value_of(*s, value);
    if (!v) {
        fail(exit_status::kUsage, texts::say(texts::set_no_such_value, {name, printable(value), allowed_values(*s)}));
    }
    return {s, *v};
}

std::vector<Assignment> assignments(const Options& o, std::optional<SettingsFrom>& from) {
    std::vector<Assignment> out;
    // `from` is filled only with --from, and cmd_set uses it after connecting to compare models.
    // The document's assignments come first and those of the command line after them, in the order
    // given; a setting named twice stays in the list twice.
    if (o.from) {
        from = settings_from(*o.from);
        out = from->assignments;
    }
    for (const std::string& a : o.args) {
        // Split at the first '=', so a later one belongs to the value: "a=b=c" gives the name "a"
        // and the value "b=c".
        const auto eq = a.find('=');
        if (eq == std::string::npos) {
            fail(exit_status::kUsage, texts::say(texts::set_not_assignment, {printable(a)}));
        }
        out.push_back(assignment(a.substr(0, eq), a.substr(eq + 1)));
    }
    return out;
}

}  // namespace

SettingsFrom settings_from(const std::string& from) {
    SettingsFrom out;
    out.shown = from == "-" ? std::string(texts::text(texts::set_standard_input)) : printable(from);
    // The document is checked as a whole before any assignment is taken from it: one refusal ends
    // the command with nothing handed on.
    const settings_file::Checked checked = settings_file::check(settings_document(from), 0);
    if (checked.refusal) {
        fail(exit_status::kUsage, settings_file::refused_words(out.shown, *checked.refusal));
    }
    for (const settings_file::Wanted& w : checked.wanted) {
        out.assignments.push_back({w.setting, int{w.value}});
    }
    out.origin = checked.origin;
    return out;
}

// Passes when the document names no origin, when its type is the attached one, or when the caller
// allows another model. It needs the type of the connected device, so it can only be called after
// connect, and has to come before the first write.
void need_same_model(const SettingsFrom& from, std::uint8_t attached, bool other_model) {
    if (!from.origin || from.origin->type == attached || other_model) {
        return;
    }
    fail(exit_status::kWrongDevice,
         texts::say(texts::settings_doc_other_model,
                    {from.shown, settings_file::origin_model(*from.origin), device_types::name(attached)}) +
             " " + std::string(texts::text(texts::set_other_model_hint)));
}

std::string entry_text(const Setting& s, int value) {
    // A device may hold a value that the table has no entry for; it is shown as "?" beside its
    // number and is not treated as an error.
    const std::optional<int> entry = s.entry_of(value);
    return entry ? s.plain_text(static_cast<std::size_t>(*entry)) : std::string("?");
}

void cmd_get(const Options& o, Link& link) {
    const Identity id = connect(o, link);
    need_settings(id);
    // Read in the order every front end reads them, up to the first that fails, then shown in kiwel's.
    const device_settings::Settings read =
        device_settings::read_settings(link, {}, [&link] { return link.last_exchange() != DevExchange::Ok; });
    // Index 0 is the setting at address 1, hence the i + 1. The first gap is reported, and since
    // stopped_reading does not come back, every value is present below, where it is dereferenced
    // without another test.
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
        // This padding adds nothing once a text fills its column, so the widths must exceed the
        // longest entry: three digits in a column of 5 leave two blanks.
        std::cout << command_table::padded(s->name, 11) << command_table::padded(num(v), 5) << entry_text(*s, v)
                  << '\n';
    }
}

void cmd_set(const Options& o, Link& link) {
    std::optional<SettingsFrom> from;
    // The whole command line and the document are worked through before connecting, so a mistake
    // in the last assignment ends the command before any setting is written.
    const std::vector<Assignment> wanted = assignments(o, from);
    const Identity id = connect(o, link);
    need_settings(id);
    if (from) {
        need_same_model(*from, id.type, o.other_model);
    }
    std::string refused;
    for (const Assignment& a : wanted) {
        // Written one at a time in the order given. No value back means that the exchange broke
        // off, and the command ends there; settings written earlier are not put back here.
        const std::optional<std::uint8_t> value =
            device_settings::write_setting(link, *a.setting, static_cast<std::uint8_t>(a.value));
        if (!value) {
            stopped_reading(link, a.setting->address);
        }
        const int held = *value;
        std::cout << texts::say(texts::set_result, {a.setting->name, num(held), entry_text(*a.setting, held)}) << '\n';
        // A device that keeps another value does not stop the loop. If 3 was wanted and 2 came
        // back, the line above shows 2, the pair is noted in `refused`, and the next setting is
        // still written.
        if (held != a.value) {
            refused += (refused.empty() ? "" : "; ") +
                       texts::say(texts::set_refused_one, {a.setting->name, num(a.value), num(held)});
        }
    }
    // Failing only now lets one message name every refused setting, after the result of each has
    // been printed.
    if (!refused.empty()) {
        fail(exit_status::kSettingRefused, texts::say(texts::set_refused, {refused}));
    }
}
