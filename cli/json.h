// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON that kiwel writes for scripts and reads back (nlohmann-json): one document a line, its keys in
// the order they were set; and the settings documents that "kiwel set --from" takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace json {

using Document = nlohmann::ordered_json;

// The document on one line. Bytes that are no UTF-8 (a file name, say) are written as U+FFFD, so that
// what goes out is always JSON.
std::string text(const Document& document);

// One setting of a settings document.
struct Setting {
    std::string name;
    // Its value: the document's number, or its object's "value"; nothing when that is no whole number
    // (a fraction, an exponent, a string, out of any setting's range).
    std::optional<long long> value;
};

// A settings document as "kiwel get --json" writes it: {"format": 1, "brake": {"value": 2, ...}, ...}.
struct SettingsDocument {
    long long format = 1;           // its "format", 1 for a document without one
    std::string format_text = "1";  // that number as the document writes it, for messages
    std::vector<Setting> settings;  // in the document's order; a bare number is taken as a value too
};

// The settings document in `text`. Nothing when the text is no JSON object, or its "format" is no whole
// number. A format beyond the range of long long is kept as 0, a format no kiwel writes, with its text.
std::optional<SettingsDocument> settings(const std::string& text);

}  // namespace json
