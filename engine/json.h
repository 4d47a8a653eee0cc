// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON that kiwel writes for scripts and reads back (nlohmann-json): one document a line, its keys in
// the order they were set; and the settings document, which "kiwel get --json" writes, "kiwel set
// --from" takes, and the window saves and loads as a file of settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_settings.h"

namespace json {

using Document = nlohmann::ordered_json;

// The format number every document starts with.
inline constexpr int kFormat = 1;

// The document on one line. Bytes that are no UTF-8 (a file name, say) are written as U+FFFD, so that
// what goes out is always JSON.
std::string text(const Document& document);

// One setting of a settings document.
struct Setting {
    std::string name;
    // Its value as the device holds it: the document's whole number (or its object's "value"), as
    // "kiwel get --json" writes it, or the device's value for the text of an entry of the setting's list
    // (or its short name). A number is never read as a list's text ("15" degrees), nor a text as a number.
    std::optional<long long> value;
    enum class Fault {
        None,
        NotWhole,    // a fraction, an exponent, true or false, null, a list, or beyond any setting's range
        NotAnEntry,  // a text that is no entry of the setting's list (or the setting is none we know)
    };
    Fault fault = Fault::None;
    std::string text;  // NotAnEntry: the text as the document gives it
};

// The device a settings document was read from, as the window names it in a saved file.
struct Origin {
    std::uint8_t type = 0;  // its type code
    std::string model;      // the model name, as shown
    std::string firmware;   // "major.minor"
};
// The key under which a document names its origin; no setting has this name.
inline constexpr const char* kOriginKey = "device";

// A settings document as "kiwel get --json" writes it: {"format": 1, "brake": {"value": 2, ...}, ...};
// a saved file of settings also names its device: {"format": 1, "device": {"type": 72, ...}, ...}.
struct SettingsDocument {
    long long format = 1;           // its "format", 1 for a document without one
    std::string format_text = "1";  // that number as the document writes it, for messages
    std::vector<Setting> settings;  // in the document's order; a bare number is taken as a value too
    // The device it was read from, when it names one with a whole type code.
    std::optional<Origin> origin;
    // A key the document gives twice, whose values would otherwise silently be the last one's: such a
    // document is refused.
    std::optional<std::string> duplicate;
};

// The settings document in `text`. Nothing when the text is no JSON object, or its "format" is no whole
// number. A format beyond the range of long long is kept as 0, a format no kiwel writes, with its text.
// Whether each value is one its setting takes is the reader's to check (settings_table).
std::optional<SettingsDocument> settings(const std::string& text);

// The settings document of the five settings `read` from a device (every one of them read), in the
// order of settings_table::all(), each with its value and its entry's text in the run's language; after
// the format, `origin` when given.
Document settings_document(const device_settings::Settings& read, const std::optional<Origin>& origin = {});

}  // namespace json
