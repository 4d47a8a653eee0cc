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

// The settings of a document as "kiwel get --json" writes it ({"brake": {"value": 2, ...}, ...}; a bare
// number is taken too), in the document's order. Nothing when the text is no JSON object.
std::optional<std::vector<Setting>> settings(const std::string& text);

}  // namespace json
