// SPDX-License-Identifier: GPL-3.0-or-later
#include "json.h"

#include <algorithm>
#include <climits>

#include "settings_table.h"

namespace json {
namespace {

// The text of the entry `value` stands for; "?" for a value beyond the list.
std::string entry_text(const settings_table::Setting& s, int value) {
    const std::optional<int> entry = s.entry_of(value);
    return entry ? s.text(static_cast<std::size_t>(*entry)) : std::string("?");
}

std::optional<Origin> origin_of(const Document& entry) {
    if (!entry.is_object() || !entry.contains("type") || !entry.at("type").is_number_unsigned() ||
        entry.at("type").get<unsigned long long>() > 0xFF) {
        return std::nullopt;
    }
    Origin o;
    o.type = static_cast<std::uint8_t>(entry.at("type").get<unsigned long long>());
    if (entry.contains("model") && entry.at("model").is_string()) {
        o.model = entry.at("model").get<std::string>();
    }
    if (entry.contains("firmware") && entry.at("firmware").is_string()) {
        o.firmware = entry.at("firmware").get<std::string>();
    }
    return o;
}

}  // namespace

std::string text(const Document& document) {
    return document.dump(-1, ' ', false, Document::error_handler_t::replace);
}

std::optional<SettingsDocument> settings(const std::string& text) {
    // The parser keeps the last of two equal keys: the document's own keys are gathered as they come, so
    // that one given twice is known.
    std::vector<std::string> keys;
    std::optional<std::string> duplicate;
    const Document::parser_callback_t gather = [&keys, &duplicate](int depth, Document::parse_event_t event,
                                                                   Document& parsed) {
        if (event == Document::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const std::string key = parsed.get<std::string>();
            if (!duplicate && std::find(keys.begin(), keys.end(), key) != keys.end()) {
                duplicate = key;
            }
            keys.push_back(key);
        }
        return true;
    };
    const Document document = Document::parse(text, gather, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    // A whole number, as kiwel writes them: no fraction, no exponent (1e-400 would come out as 0), and of
    // a size a setting can have.
    constexpr long long kLimit = 1'000'000;
    SettingsDocument out;
    out.duplicate = duplicate;
    for (const auto& [name, entry] : document.items()) {
        if (name == "format") {
            if (!entry.is_number_integer()) {
                return std::nullopt;
            }
            // Unsigned numbers above the signed range would wrap to negatives: keep them apart, and keep
            // the number's own digits for any message about it.
            const bool too_big = entry.is_number_unsigned() &&
                                 entry.get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX);
            out.format = too_big ? 0 : entry.get<long long>();
            out.format_text = entry.dump();
            continue;
        }
        if (name == kOriginKey) {
            out.origin = origin_of(entry);
            continue;
        }
        const Document& given = entry.is_object() && entry.contains("value") ? entry.at("value") : entry;
        Setting s{name, std::nullopt, Setting::Fault::NotWhole, {}};
        if (given.is_number_integer() && !(given.is_number_unsigned() && given.get<unsigned long long>() > kLimit)) {
            const long long v = given.get<long long>();
            if (v >= -kLimit && v <= kLimit) {
                s.value = v;
                s.fault = Setting::Fault::None;
            }
        } else if (given.is_string()) {
            // The text of one of the list's entries, as a person may write it.
            s.text = given.get<std::string>();
            const settings_table::Setting* setting = settings_table::named(name);
            const std::optional<int> v =
                setting != nullptr ? settings_table::value_of_entry(*setting, s.text) : std::nullopt;
            if (v) {
                s.value = *v;
                s.fault = Setting::Fault::None;
            } else {
                s.fault = Setting::Fault::NotAnEntry;
            }
        }
        out.settings.push_back(std::move(s));
    }
    return out;
}

Document settings_document(const device_settings::Settings& read, const std::optional<Origin>& origin) {
    Document doc{{"format", kFormat}};
    if (origin) {
        doc[kOriginKey] = {{"type", origin->type}, {"model", origin->model}, {"firmware", origin->firmware}};
    }
    for (const settings_table::Setting& s : settings_table::all()) {
        const int v = device_settings::at(read, s.address).value();
        doc[s.name] = {{"value", v}, {"text", entry_text(s, v)}};
    }
    return doc;
}

}  // namespace json
