// SPDX-License-Identifier: GPL-3.0-or-later
// The texts that the engine, the port layer and kiwel show, each in Russian and in English: one
// catalogue for both front ends (the window's own texts are in its Qt translation files). A text may
// hold the places %1 to %9, filled by say(); "%%" stands for a percent sign before a digit.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "language.h"

struct Text {
    std::string_view ru;
    std::string_view en;
};

// A noun that stands after a number, in each of its forms: Russian has one for 1, 21, 31 ... (but not
// 11), one for 2 to 4, 22 to 24 ... (but not 12 to 14), and one for every other number; English one for
// 1 and one for every other number.
struct Counted {
    std::string_view ru_one;
    std::string_view ru_few;
    std::string_view ru_many;
    std::string_view en_one;
    std::string_view en_other;
};

namespace texts {

// Which form of a noun goes with `n` in `l`. English knows One and Many only.
enum class Plural { One, Few, Many };
Plural plural_form(language::Language l, std::uintmax_t n);
// The form of three that goes with `n` in the run's language: `one`, `few` or `many` (English: `one`
// for 1, `many` otherwise).
std::string_view plural(std::uintmax_t n, std::string_view one, std::string_view few, std::string_view many);
// "1 line", "2 lines"; "1 строка", "2 строки", "5 строк", "21 строка": the number and its noun in the
// run's language.
std::string count(std::uintmax_t n, const Counted& noun);
std::string count_in(language::Language l, std::uintmax_t n, const Counted& noun);

// `t` in `l`, or in the run's language.
std::string_view in(language::Language l, const Text& t);
std::string_view text(const Text& t);
// `t` in the run's language with its places filled: %1 by the first of `args`, and so on.
std::string say(const Text& t, std::initializer_list<std::string_view> args = {});
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

#define KIWEL_TEXT(name, ru, en) inline constexpr Text name{ru, en};
#include "texts_files.def"
#include "texts_kiwel.def"
#include "texts_port.def"
#include "texts_settings.def"
#include "texts_update.def"
#include "texts_window.def"
#undef KIWEL_TEXT
#define KIWEL_COUNTED(name, ru_one, ru_few, ru_many, en_one, en_other) \
    inline constexpr Counted name{ru_one, ru_few, ru_many, en_one, en_other};
#include "texts_counted.def"
#undef KIWEL_COUNTED

// The system's words for the error `code` in the run's language; `fallback` (the C library's text)
// for an error without words of ours.
std::string system_error(int code, std::string_view fallback);

// Every text above, for checks of the catalogue itself.
std::span<const Text* const> all();
// Every counted noun above.
std::span<const Counted* const> all_counted();
// The counted noun of that name ("n_blocks"), or nullptr.
const Counted* counted(std::string_view name);

}  // namespace texts
