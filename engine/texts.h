// SPDX-License-Identifier: GPL-3.0-or-later
// The texts that the engine, the port layer and kiwel show, each in Russian and in English: one
// catalogue for both front ends (the window's own texts are in its Qt translation files). A text may
// hold the places %1 to %9, filled by say(); "%%" stands for a percent sign before a digit.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "language.h"

struct Text {
    std::string_view ru;
    std::string_view en;
};

namespace texts {

// `t` in `l`, or in the run's language.
std::string_view in(language::Language l, const Text& t);
std::string_view text(const Text& t);
// `t` in the run's language with its places filled: %1 by the first of `args`, and so on.
std::string say(const Text& t, std::initializer_list<std::string_view> args = {});
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

#define KIWEL_TEXT(name, ru, en) inline constexpr Text name{ru, en};
#include "texts_kiwel.def"
#include "texts_port.def"
#include "texts_settings.def"
#include "texts_window.def"
#include "texts_files.def"
#undef KIWEL_TEXT

// The system's words for the error `code` in the run's language; `fallback` (the C library's text)
// for an error without words of ours.
std::string system_error(int code, std::string_view fallback);

// Every text above, for checks of the catalogue itself.
std::span<const Text* const> all();

}  // namespace texts
