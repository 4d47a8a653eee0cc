// SPDX-License-Identifier: GPL-3.0-or-later
// A file of settings as every front end takes it: the document "kiwel get --json" writes and the window
// and the web page save, checked whole by one rule before anything is written. A document that is no
// settings document of ours, or holds a value its setting does not take, is refused whole, with the key
// named; one saved from another model is written only when the user says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json.h"
#include "settings_table.h"

namespace settings_file {

// A settings document is a few hundred bytes: one far larger is no file of ours, and is not read.
inline constexpr std::size_t kMaxSize = 64 * 1024;

struct Wanted {
    const settings_table::Setting* setting = nullptr;
    std::uint8_t value = 0;
};

// Why a document is refused whole.
struct Refusal {
    enum class Kind {
        TooLarge,        // more than kMaxSize bytes
        NotJson,         // no JSON object
        Format,          // a format this program does not know
        NoSettings,      // names no setting
        Duplicate,       // a key given twice
        UnknownSetting,  // a key that is no setting
        NotWhole,        // a value that is no whole number
        NotAnEntry,      // a text that is no entry of its setting's list
        OutOfRange,      // a number its setting does not take
    };
    Kind kind = Kind::NotJson;
    std::string key;    // the key it is about, where there is one
    std::string words;  // why, in the run's language, to follow "the file is no settings file of ours:"
};

struct Checked {
    std::optional<Refusal> refusal;
    std::vector<Wanted> wanted;  // every setting, in the document's order, when not refused
    std::optional<json::Origin> origin;
    // Saved from another model than the one attached: written only when the user says so.
    bool other_model = false;
};

// Checks the document `text` for a device of type `attached` (0: none known yet).
Checked check(const std::string& text, std::uint8_t attached);

// The kind as one word for scripts and the web page ("out_of_range").
const char* kind_name(Refusal::Kind kind);

// The refusal of a file larger than kMaxSize.
Refusal too_large();

// "The file «F» is no settings file of this program: WHY", for `shown` as the file's name.
std::string refused_words(const std::string& shown, const Refusal& refusal);

// The model a document names, for the question before writing it to another model.
std::string origin_model(const json::Origin& origin);

}  // namespace settings_file
