// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_file.h"

#include "device_types.h"
#include "texts.h"

namespace settings_file {
namespace {

// Checks the text of a settings file and gives either the settings to write or the first refusal,
// made of a kind, the key at fault and the words to show. check() goes from the document as a
// whole to its entries, and later steps rely on earlier ones, so their order matters. Nothing here
// writes to a device.
Refusal refusal(Refusal::Kind kind, std::string key, std::string words) {
    return Refusal{kind, std::move(key), std::move(words)};
}

}  // namespace

Refusal too_large() {
    return refusal(Refusal::Kind::TooLarge, {}, std::string(texts::text(texts::settings_doc_too_large)));
}

// Look at `refusal` before using `wanted`: a refusal at the third entry leaves the first two in
// the list. `attached` is 0 when no device is known.
Checked check(const std::string& text, std::uint8_t attached) {
    Checked out;
    // Exactly kMaxSize bytes still pass. A longer text is turned away before any parsing.
    if (text.size() > kMaxSize) {
        out.refusal = too_large();
        return out;
    }
    const std::optional<json::SettingsDocument> doc = json::settings(text);
    if (!doc) {
        out.refusal = refusal(Refusal::Kind::NotJson, {}, std::string(texts::text(texts::settings_doc_not_json)));
        return out;
    }
    if (doc->format != json::kFormat) {
        out.refusal =
            refusal(Refusal::Kind::Format, {},
                    texts::say(texts::settings_doc_format, {doc->format_text, std::to_string(json::kFormat)}));
        return out;
    }
    if (doc->settings.empty()) {
        out.refusal = refusal(Refusal::Kind::NoSettings, {}, std::string(texts::text(texts::settings_doc_empty)));
        return out;
    }
    if (doc->duplicate) {
        out.refusal = refusal(Refusal::Kind::Duplicate, *doc->duplicate,
                              texts::say(texts::settings_given_twice, {*doc->duplicate}));
        return out;
    }
    for (const json::Setting& s : doc->settings) {
        // The name is looked up before the entry's fault, so an unknown name with a bad value is
        // refused as unknown.
        const settings_table::Setting* setting = settings_table::named(s.name);
        if (setting == nullptr) {
            out.refusal =
                refusal(Refusal::Kind::UnknownSetting, s.name, texts::say(texts::settings_doc_unknown, {s.name}));
            return out;
        }
        // Both faults return, so `value` is read below only for Fault::None, and such an entry
        // must hold one.
        switch (s.fault) {
            case json::Setting::Fault::None:
                break;
            case json::Setting::Fault::NotWhole:
                out.refusal =
                    refusal(Refusal::Kind::NotWhole, s.name, texts::say(texts::settings_doc_not_whole, {s.name}));
                return out;
            case json::Setting::Fault::NotAnEntry:
                out.refusal = refusal(Refusal::Kind::NotAnEntry, s.name,
                                      texts::say(texts::settings_not_an_entry, {s.name, s.text}));
                return out;
        }
        // A number the setting does not take refuses the whole file: the device would be left half as
        // the file says.
        if (*s.value < setting->low() || *s.value > setting->high()) {
            out.refusal = refusal(Refusal::Kind::OutOfRange, s.name,
                                  texts::say(texts::settings_doc_out_of_range,
                                             {s.name, std::to_string(*s.value), std::to_string(setting->low()),
                                              std::to_string(setting->high())}));
            return out;
        }
        // The cast keeps the number whole as long as the table's limits lie within 0 to 255.
        out.wanted.push_back({setting, static_cast<std::uint8_t>(*s.value)});
    }
    out.origin = doc->origin;
    // A file from another model is marked, not refused. Origin type 3 with type 5 attached gives
    // true; with 0 attached, or no origin in the file, it is false.
    out.other_model = doc->origin && attached != 0 && doc->origin->type != attached;
    return out;
}

const char* kind_name(Refusal::Kind kind) {
    switch (kind) {
        case Refusal::Kind::TooLarge:
            return "too_large";
        case Refusal::Kind::NotJson:
            return "not_json";
        case Refusal::Kind::Format:
            return "format";
        case Refusal::Kind::NoSettings:
            return "no_settings";
        case Refusal::Kind::Duplicate:
            return "duplicate";
        case Refusal::Kind::UnknownSetting:
            return "unknown_setting";
        case Refusal::Kind::NotWhole:
            return "not_whole";
        case Refusal::Kind::NotAnEntry:
            return "not_an_entry";
        case Refusal::Kind::OutOfRange:
            return "out_of_range";
    }
    return "not_json";
}

std::string refused_words(const std::string& shown, const Refusal& refusal) {
    return texts::say(texts::settings_doc_not_ours, {shown, refusal.words});
}

std::string origin_model(const json::Origin& origin) {
    // The model name written in the file goes first; the type's name stands in when that is empty.
    return origin.model.empty() ? std::string(device_types::name(origin.type)) : origin.model;
}

}  // namespace settings_file
