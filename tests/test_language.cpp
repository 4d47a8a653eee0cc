// SPDX-License-Identifier: GPL-3.0-or-later
// The run's language as the system chooses it, and the catalogue of texts in both languages.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "language.h"
#include "texts.h"

namespace {

using language::Language;

TEST(Language, AsAPosixSystemGivesIt) {
    struct Case {
        const char* language_list;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        Language expected;
    };
    const Case cases[] = {
        {"", "", "", "", Language::English},
        {"", "", "", "ru_RU.UTF-8", Language::Russian},
        {"", "", "", "ru_UA.KOI8-U@euro", Language::Russian},
        {"", "", "", "de_DE.UTF-8", Language::English},
        {"", "", "", "C.UTF-8", Language::English},
        {"", "", "", "rus", Language::English},
        // LC_ALL before LC_MESSAGES before LANG.
        {"", "en_GB.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", Language::English},
        {"", "", "ru_RU.UTF-8", "en_US.UTF-8", Language::Russian},
        {"", "C", "", "ru_RU.UTF-8", Language::English},
        // LANGUAGE names the language, first come first served, except in the C locale.
        {"de:ru:en", "", "", "en_US.UTF-8", Language::Russian},
        {"en:ru", "", "", "ru_RU.UTF-8", Language::English},
        {"de:fr", "", "", "ru_RU.UTF-8", Language::Russian},
        {"ru", "", "", "C", Language::English},
        {"ru", "", "", "POSIX", Language::English},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language_list) + " | " + c.lc_all + " | " + c.lc_messages + " | " + c.lang);
        EXPECT_EQ(language::of_posix_locale(c.language_list, c.lc_all, c.lc_messages, c.lang), c.expected);
    }
}

TEST(Language, AnOptionOrKiwelLangOverTheSystem) {
    ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
    ::unsetenv("KIWEL_LANG");
    EXPECT_EQ(language::choose(std::nullopt), Language::Russian);
    ::setenv("KIWEL_LANG", "en", 1);
    EXPECT_EQ(language::choose(std::nullopt), Language::English);
    EXPECT_EQ(language::choose("RU"), Language::Russian);
    // A name that is no language of the program leaves the choice to the next in line.
    EXPECT_EQ(language::choose("klingon"), Language::English);
    ::setenv("KIWEL_LANG", "xx", 1);
    EXPECT_EQ(language::choose(std::nullopt), Language::Russian);
    ::unsetenv("KIWEL_LANG");
    ::unsetenv("LC_ALL");
}

TEST(Texts, PlacesAreFilledInOrder) {
    struct Case {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"%1 of %2", "a of b"},   {"%2, then %1", "b, then a"},         {"100%% at %1", "100% at a"},
        {"50% done", "50% done"}, {"%3 is not given", " is not given"}, {"ends in %", "ends in %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(texts::fill(c.pattern, {"a", "b"}), c.expected);
    }
}

// The places %1..%9 a text uses.
std::set<char> places(std::string_view text) {
    std::set<char> out;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] == '%') {
            ++i;
        } else if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            out.insert(text[i + 1]);
        }
    }
    return out;
}

TEST(Texts, EveryTextSaysTheSameInBothLanguages) {
    for (const Text* t : texts::all()) {
        SCOPED_TRACE(std::string(t->en));
        EXPECT_FALSE(t->ru.empty());
        EXPECT_FALSE(t->en.empty());
        // A place missing in one language would drop what it stands for there.
        EXPECT_EQ(places(t->ru), places(t->en));
        // The English text is in English: no Cyrillic letter in it (U+0400..U+04FF is 0xD0..0xD3 ...).
        for (const char c : t->en) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_FALSE(byte >= 0xD0 && byte <= 0xD3) << "Cyrillic in the English text";
        }
    }
}

// A number and its noun, in the form each language gives that number: Russian by the last two digits (11
// to 14 take the many form whatever their last digit), English by whether it is 1.
TEST(Texts, ANumberTakesItsNounsForm) {
    struct Case {
        std::uintmax_t n;
        const char* russian;
        const char* english;
    };
    const Case cases[] = {
        {0, "0 строк", "0 lines"},
        {1, "1 строка", "1 line"},
        {2, "2 строки", "2 lines"},
        {4, "4 строки", "4 lines"},
        {5, "5 строк", "5 lines"},
        {11, "11 строк", "11 lines"},
        {12, "12 строк", "12 lines"},
        {14, "14 строк", "14 lines"},
        {20, "20 строк", "20 lines"},
        {21, "21 строка", "21 lines"},
        {22, "22 строки", "22 lines"},
        {25, "25 строк", "25 lines"},
        {101, "101 строка", "101 lines"},
        {111, "111 строк", "111 lines"},
        {112, "112 строк", "112 lines"},
        {114, "114 строк", "114 lines"},
        {122, "122 строки", "122 lines"},
        {1000, "1000 строк", "1000 lines"},
        {1001, "1001 строка", "1001 lines"},
        {1011, "1011 строк", "1011 lines"},
        {2097152, "2097152 строки", "2097152 lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(texts::count_in(Language::Russian, c.n, texts::n_lines), c.russian);
        EXPECT_EQ(texts::count_in(Language::English, c.n, texts::n_lines), c.english);
    }
    // The one rule picks from any three forms, in the run's language.
    language::set(Language::Russian);
    EXPECT_EQ(texts::plural(21, "раз", "раза", "раз"), "раз");
    EXPECT_EQ(texts::plural(3, "раз", "раза", "раз"), "раза");
    EXPECT_EQ(texts::count(1, texts::n_bytes), "1 байт");
    EXPECT_EQ(texts::count(2097152, texts::n_bytes), "2097152 байта");
    language::set(Language::English);
    EXPECT_EQ(texts::plural(1, "is", "are", "are"), "is");
    EXPECT_EQ(texts::plural(3, "is", "are", "are"), "are");
    EXPECT_EQ(texts::count(1, texts::n_times), "1 time");
}

TEST(Texts, EveryCountedNounHasItsForms) {
    for (const Counted* c : texts::all_counted()) {
        SCOPED_TRACE(std::string(c->en_other));
        for (const std::string_view form : {c->ru_one, c->ru_few, c->ru_many, c->en_one, c->en_other}) {
            EXPECT_FALSE(form.empty());
        }
        for (const char ch : std::string(c->en_one) + std::string(c->en_other)) {
            const auto byte = static_cast<unsigned char>(ch);
            EXPECT_FALSE(byte >= 0xD0 && byte <= 0xD3) << "Cyrillic in the English text";
        }
    }
}

// A KIWEL_LANG that names no language is told apart from one that does, and from none at all.
TEST(Language, AnUnknownKiwelLangIsToldOf) {
    const char* before = std::getenv("KIWEL_LANG");
    const std::string kept = before != nullptr ? before : "";
    struct Case {
        const char* value;  // nullptr: unset
        bool unknown;
    };
    for (const Case& c : {Case{"de", true}, Case{"klingon", true}, Case{"ru", false}, Case{"en_GB.UTF-8", false},
                          Case{"", false}, Case{nullptr, false}}) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        if (c.value == nullptr) {
            ::unsetenv("KIWEL_LANG");
        } else {
            ::setenv("KIWEL_LANG", c.value, 1);
        }
        const std::optional<std::string> unknown = language::unknown_environment();
        EXPECT_EQ(unknown.has_value(), c.unknown);
        if (c.unknown) {
            EXPECT_EQ(*unknown, c.value);
        }
    }
    if (before != nullptr) {
        ::setenv("KIWEL_LANG", kept.c_str(), 1);
    } else {
        ::unsetenv("KIWEL_LANG");
    }
}

TEST(Texts, FollowTheRunsLanguage) {
    language::set(Language::Russian);
    EXPECT_EQ(texts::say(texts::port_other, {"COM3"}), "Не удалось открыть порт COM3.");
    language::set(Language::English);
    EXPECT_EQ(texts::say(texts::port_other, {"COM3"}), "Port COM3 could not be opened.");
}

}  // namespace
