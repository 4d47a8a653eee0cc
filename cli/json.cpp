// SPDX-License-Identifier: GPL-3.0-or-later
#include "json.h"

#include <climits>

namespace json {

std::string text(const Document& document) {
    return document.dump(-1, ' ', false, Document::error_handler_t::replace);
}

std::optional<SettingsDocument> settings(const std::string& text) {
    const Document document = Document::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    // A whole number, as kiwel writes them: no fraction, no exponent (1e-400 would come out as 0), and of
    // a size a setting can have.
    constexpr long long kLimit = 1'000'000;
    SettingsDocument out;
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
        const Document& number = entry.is_object() && entry.contains("value") ? entry.at("value") : entry;
        Setting s{name, std::nullopt};
        if (number.is_number_integer() && !(number.is_number_unsigned() && number.get<unsigned long long>() > kLimit)) {
            const long long v = number.get<long long>();
            if (v >= -kLimit && v <= kLimit) {
                s.value = v;
            }
        }
        out.settings.push_back(std::move(s));
    }
    return out;
}

}  // namespace json
