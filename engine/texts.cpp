// SPDX-License-Identifier: GPL-3.0-or-later
#include "texts.h"

#include <array>
#include <cerrno>

namespace texts {

std::string_view in(language::Language l, const Text& t) {
    return l == language::Language::Russian ? t.ru : t.en;
}

std::string_view text(const Text& t) {
    return in(language::current(), t);
}

Plural plural_form(language::Language l, std::uintmax_t n) {
    if (l == language::Language::English) {
        return n == 1 ? Plural::One : Plural::Many;
    }
    const std::uintmax_t tens = n % 100;
    const std::uintmax_t units = n % 10;
    if (tens >= 11 && tens <= 14) {
        return Plural::Many;
    }
    if (units == 1) {
        return Plural::One;
    }
    return units >= 2 && units <= 4 ? Plural::Few : Plural::Many;
}

std::string_view plural(std::uintmax_t n, std::string_view one, std::string_view few, std::string_view many) {
    switch (plural_form(language::current(), n)) {
        case Plural::One:
            return one;
        case Plural::Few:
            return few;
        case Plural::Many:
            break;
    }
    return many;
}

std::string count_in(language::Language l, std::uintmax_t n, const Counted& noun) {
    std::string_view word;
    const Plural form = plural_form(l, n);
    if (l == language::Language::English) {
        word = form == Plural::One ? noun.en_one : noun.en_other;
    } else {
        word = form == Plural::One ? noun.ru_one : form == Plural::Few ? noun.ru_few : noun.ru_many;
    }
    return std::to_string(n) + " " + std::string(word);
}

std::string count(std::uintmax_t n, const Counted& noun) {
    return count_in(language::current(), n, noun);
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next >= '1' && next <= '9') {
                const auto index = static_cast<std::size_t>(next - '1');
                if (index < args.size()) {
                    out += *(args.begin() + index);
                }
                ++i;
                continue;
            }
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string say(const Text& t, std::initializer_list<std::string_view> args) {
    return fill(text(t), args);
}

std::string system_error(int code, std::string_view fallback) {
    // The C library's texts follow the locale's translations, which a system may not have: the errors a
    // port or a file meets are said in the run's language here, any other as the library gave it.
    struct Known {
        int code;
        const Text* text;
    };
    static const Known kKnown[] = {
        {ENOENT, &errno_enoent},   {EACCES, &errno_eacces}, {EPERM, &errno_eperm},   {EBUSY, &errno_ebusy},
        {EIO, &errno_eio},         {ENXIO, &errno_enxio},   {ENODEV, &errno_enodev}, {ENOTTY, &errno_enotty},
        {EAGAIN, &errno_eagain},   {ELOOP, &errno_eloop},   {EINVAL, &errno_einval}, {EISDIR, &errno_eisdir},
        {ENOTDIR, &errno_enotdir}, {EROFS, &errno_erofs},   {ENOSPC, &errno_enospc}, {EXDEV, &errno_exdev},
#ifdef EDQUOT
        {EDQUOT, &errno_edquot},
#endif
    };
    for (const Known& k : kKnown) {
        if (k.code == code) {
            return std::string(text(*k.text));
        }
    }
    return std::string(fallback);
}

std::span<const Text* const> all() {
#define KIWEL_TEXT(name, ru, en) &name,
    static constexpr std::array kAll = {
#include "texts_files.def"
#include "texts_kiwel.def"
#include "texts_port.def"
#include "texts_settings.def"
#include "texts_update.def"
#include "texts_window.def"
    };
#undef KIWEL_TEXT
    return kAll;
}

std::span<const Counted* const> all_counted() {
#define KIWEL_COUNTED(name, ru_one, ru_few, ru_many, en_one, en_other) &name,
    static constexpr std::array kAll = {
#include "texts_counted.def"
    };
#undef KIWEL_COUNTED
    return kAll;
}

const Counted* counted(std::string_view name) {
    struct Named {
        std::string_view name;
        const Counted* noun;
    };
#define KIWEL_COUNTED(name, ru_one, ru_few, ru_many, en_one, en_other) Named{#name, &name},
    static constexpr std::array kNamed = {
#include "texts_counted.def"
    };
#undef KIWEL_COUNTED
    for (const Named& n : kNamed) {
        if (n.name == name) {
            return n.noun;
        }
    }
    return nullptr;
}

}  // namespace texts
