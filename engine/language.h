// SPDX-License-Identifier: GPL-3.0-or-later
// The language a run speaks: Russian or English, one for the whole run. It is chosen as the system
// chooses a program's language (on Linux the locale's variables, on Windows the user's display
// language), unless KIWEL_LANG, or an option of a front end, names one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace language {

enum class Language { Russian, English };

// The run's language: what set() was given, else, from the first use on, choose(std::nullopt).
Language current();
void set(Language l);

// The language a name stands for: "ru", "en", or a locale name such as "ru_RU.UTF-8", "en-GB",
// "ru_UA.KOI8-U@euro" (letter case aside). Nothing for any other language, "C", "POSIX" or "".
std::optional<Language> named(std::string_view name);

// The language a POSIX system gives a program, from the values of LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG: the locale is the first of LC_ALL, LC_MESSAGES, LANG that is set; in the "C" locale the
// program speaks English, otherwise LANGUAGE, a list such as "de:ru:en", may name the language,
// first come first served, before the locale does. Russian for a Russian locale, English for any other.
Language of_posix_locale(std::string_view language_list, std::string_view lc_all, std::string_view lc_messages,
                         std::string_view lang);

// The system's choice for this user (per operating system).
Language of_system();

// The run's language: `wanted` when it names one (a front end's option), else KIWEL_LANG when that
// names one, else the system's choice.
Language choose(std::optional<std::string_view> wanted);

// The value of KIWEL_LANG when it is set but names no language this program speaks ("de"): the run then
// goes on in the language the rest of choose() gives, and a front end may say so. Nothing when it is
// unset, empty or names a language.
std::optional<std::string> unknown_environment();

// "ru" or "en".
std::string_view code(Language l);

}  // namespace language
