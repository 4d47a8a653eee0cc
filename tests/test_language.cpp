// SPDX-License-Identifier: GPL-3.0-or-later
// The run's language as the system chooses it, and the catalogue of texts in both languages.
#include <stdlib.h>

#include <gtest/gtest.h>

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

TEST(Texts, FollowTheRunsLanguage) {
    language::set(Language::Russian);
    EXPECT_EQ(texts::say(texts::port_other, {"COM3"}), "Не удалось открыть порт COM3.");
    language::set(Language::English);
    EXPECT_EQ(texts::say(texts::port_other, {"COM3"}), "Port COM3 could not be opened.");
}

}  // namespace
