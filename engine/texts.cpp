// SPDX-License-Identifier: GPL-3.0-or-later
#include "texts.h"

#include <array>

namespace texts {

std::string_view in(language::Language l, const Text& t) {
    return l == language::Language::Russian ? t.ru : t.en;
}

std::string_view text(const Text& t) {
    return in(language::current(), t);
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

std::span<const Text* const> all() {
#define KIWEL_TEXT(name, ru, en) &name,
    static constexpr std::array kAll = {
#include "texts_kiwel.def"
#include "texts_port.def"
#include "texts_settings.def"
#include "texts_window.def"
    };
#undef KIWEL_TEXT
    return kAll;
}

}  // namespace texts
