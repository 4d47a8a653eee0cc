// SPDX-License-Identifier: GPL-3.0-or-later
#include "language.h"

#include <cstdlib>
#include <optional>

namespace language {
namespace {

// Stays empty until set() or the first current() fills it. The static sits inside the function, so
// it is constructed at the first call, even one made while other globals are still being
// initialised.
std::optional<Language>& chosen() {
    static std::optional<Language> value;
    return value;
}

char lower(char c) {
    // Works on ASCII letters alone, whatever the C locale is.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Language current() {
    // The choice is made once and kept: a later change of the environment has no effect, while
    // set() still replaces it.
    if (!chosen()) {
        chosen() = choose(std::nullopt);
    }
    return *chosen();
}

void set(Language l) {
    chosen() = l;
}

std::optional<Language> named(std::string_view name) {
    // The language is the name's first part: "ru" of "ru_RU.UTF-8", "en" of "en-GB".
    const std::size_t end = name.find_first_of("_-.@");
    // Without a separator `end` is npos, and substr takes the whole name.
    const std::string_view head = name.substr(0, end);
    // Also guards head[0] and head[1] below: "" and "r" end here, as does "rus_RU" with its
    // three-letter head.
    if (head.size() != 2 || (end != std::string_view::npos && end != 2)) {
        return std::nullopt;
    }
    const char a = lower(head[0]);
    const char b = lower(head[1]);
    if (a == 'r' && b == 'u') {
        return Language::Russian;
    }
    if (a == 'e' && b == 'n') {
        return Language::English;
    }
    return std::nullopt;
}

Language of_posix_locale(std::string_view language_list, std::string_view lc_all, std::string_view lc_messages,
                         std::string_view lang) {
    std::string_view locale = !lc_all.empty() ? lc_all : !lc_messages.empty() ? lc_messages : lang;
    // Tested before the list, so LANGUAGE "ru" under LC_ALL "C.UTF-8" still gives English.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.substr(0, 2) == "C.") {
        return Language::English;
    }
    while (!language_list.empty()) {
        const std::size_t colon = language_list.find(':');
        if (const std::optional<Language> l = named(language_list.substr(0, colon))) {
            return *l;
        }
        // "de:ru:en" becomes "ru:en" after "de" names nothing, and the last entry leaves an empty
        // view, which ends the loop.
        language_list = colon == std::string_view::npos ? std::string_view() : language_list.substr(colon + 1);
    }
    return named(locale).value_or(Language::English);
}

Language choose(std::optional<std::string_view> wanted) {
    if (wanted) {
        if (const std::optional<Language> l = named(*wanted)) {
            return *l;
        }
    }
    if (const char* given = std::getenv("KIWEL_LANG"); given != nullptr) {
        if (const std::optional<Language> l = named(given)) {
            return *l;
        }
    }
    return of_system();
}

std::optional<std::string> unknown_environment() {
    const char* given = std::getenv("KIWEL_LANG");
    if (given == nullptr || *given == '\0' || named(given)) {
        return std::nullopt;
    }
    return std::string(given);
}

std::string_view code(Language l) {
    return l == Language::Russian ? "ru" : "en";
}

}  // namespace language
