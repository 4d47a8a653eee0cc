// SPDX-License-Identifier: GPL-3.0-or-later
// What a person may type for a setting's value, and the lists' texts in each language.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "language.h"
#include "settings_table.h"

namespace {

using settings_table::value_of;

// Expected results are in the device's own units, not as typed: 15 degrees is entry 1 of the
// timing list and so gives 1, while 11.5 volts gives 115. std::nullopt stands for text that is
// refused, such as a voltage just outside 5.5 to 18.0 or one with two decimals.
TEST(SettingValues, AsAPersonTypesThem) {
    struct Case {
        const settings_table::Setting& setting;
        const char* typed;
        std::optional<int> expected;
    };
    const Case cases[] = {
        // A list's text in either language, in any letter case, with ё for е, blanks around.
        {settings_table::brake(), "Жесткий", 2},
        {settings_table::brake(), "жёсткий", 2},
        {settings_table::brake(), "ЖЁСТКИЙ", 2},
        {settings_table::brake(), " Hard ", 2},
        {settings_table::brake(), "hard", 2},
        {settings_table::brake(), "off", 0},
        {settings_table::brake(), "выключен", 0},
        {settings_table::brake(), "Жесткий!", std::nullopt},
        {settings_table::cutoff(), "6-12 nixx", 0},
        {settings_table::cutoff(), "lipo", 2},
        {settings_table::cutoff(), "В вольтах ->", 3},
        {settings_table::cutoff(), "volts", 3},
        // kiwel's own text of an entry, without the window's arrow.
        {settings_table::cutoff(), "in volts", 3},
        {settings_table::cutoff(), "в вольтах", 3},
        {settings_table::direction(), "назад", 1},
        {settings_table::direction(), "forward", 0},
        // The device's value.
        {settings_table::brake(), "2", 2},
        {settings_table::brake(), "3", std::nullopt},
        {settings_table::brake(), "-1", std::nullopt},
        // Timing in degrees, or its list's text.
        {settings_table::timing(), "15", 1},
        {settings_table::timing(), "22", 2},
        {settings_table::timing(), "22 градуса", 2},
        {settings_table::timing(), "7 degrees", 0},
        {settings_table::timing(), "1", 1},
        {settings_table::timing(), "16", std::nullopt},
        // Voltage in volts, with a point or a comma, or in the device's tenths.
        {settings_table::voltage(), "11.5", 115},
        {settings_table::voltage(), "11,5", 115},
        {settings_table::voltage(), "12", 120},
        {settings_table::voltage(), "5.5", 55},
        {settings_table::voltage(), "18.0", 180},
        {settings_table::voltage(), "115", 115},
        {settings_table::voltage(), "5.4", std::nullopt},
        {settings_table::voltage(), "18.1", std::nullopt},
        {settings_table::voltage(), "11.55", std::nullopt},
        {settings_table::voltage(), "-12", std::nullopt},
        {settings_table::voltage(), "", std::nullopt},
        {settings_table::voltage(), "12 V", std::nullopt},
    };
    for (const Case& c : cases) {
        // The cases share one expectation line, so a failure can be told apart only by the setting
        // and typed text in this trace.
        SCOPED_TRACE(std::string(c.setting.name) + "=" + c.typed);
        EXPECT_EQ(value_of(c.setting, c.typed), c.expected);
    }
}

// The window's lists keep the original texts, arrow and trailing blank and all; what kiwel prints of them
// has neither, in either language.
TEST(SettingValues, KiwelPrintsNoWindowSymbols) {
    // Pairs the window's text of a cutoff entry with the text kiwel prints. Both are looked up in
    // the language set at the moment of the call, so language::set has to come first.
    const auto cutoff = [](std::size_t i) {
        return std::pair{settings_table::cutoff().text(i), settings_table::cutoff().plain_text(i)};
    };
    language::set(language::Language::Russian);
    EXPECT_EQ(cutoff(3), (std::pair<std::string, std::string>{"в вольтах ->", "в вольтах"}));
    // Entry 0 has no arrow, only a trailing blank, so it shows that the blank is cut on its own
    // account.
    EXPECT_EQ(cutoff(0), (std::pair<std::string, std::string>{"6-12 NiXX ", "6-12 NiXX"}));
    language::set(language::Language::English);
    EXPECT_EQ(cutoff(3), (std::pair<std::string, std::string>{"in volts ->", "in volts"}));
    for (const language::Language l : {language::Language::Russian, language::Language::English}) {
        // Must come before plain_text below, or the second pass would check the first language's
        // texts again.
        language::set(l);
        for (const settings_table::Setting& s : settings_table::all()) {
            for (std::size_t i = 0; i < s.entries.size(); ++i) {
                const std::string plain = s.plain_text(i);
                SCOPED_TRACE(plain);
                EXPECT_EQ(plain.find("->"), std::string::npos);
                EXPECT_NE(plain.front(), ' ');
                EXPECT_NE(plain.back(), ' ');
                // Looks for a gap in the middle of the text, which the checks of the two ends
                // can't see.
                EXPECT_EQ(plain.find("  "), std::string::npos);
            }
        }
    }
    // The language outlasts the test and would leak into whatever runs next in this process. The
    // loop already ends on English; setting it here keeps that true if the order of languages
    // changes.
    language::set(language::Language::English);
}

// Walks the named entries and checks that typing an entry's alias leads back to that same entry.
TEST(SettingValues, EveryNamedValueHasAnAsciiAlias) {
    for (const settings_table::Setting& s : settings_table::all()) {
        // Compares addresses, so it relies on voltage() referring to the very object that all()
        // holds; with a copy the skip would not work. Voltage entries are plain figures such as
        // 11.5, not names.
        if (&s == &settings_table::voltage()) {
            continue;
        }
        for (std::size_t i = 0; i < s.entries.size(); ++i) {
            const std::string_view alias = s.entries[i].alias;
            SCOPED_TRACE(std::string(s.name) + " " + std::string(alias));
            EXPECT_FALSE(alias.empty());
            for (const char c : alias) {
                // Only lower-case ASCII letters and digits pass, so an alias is a single word
                // without blanks, dashes or Cyrillic letters.
                EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
            }
            // An entry's value is its index plus the setting's offset. Two entries sharing an
            // alias would fail here, since one text can't give two values.
            EXPECT_EQ(value_of(s, alias), s.offset + static_cast<int>(i));
        }
    }
}

// The same entry is read under both languages without building the table anew, so text() has to
// follow the current language.
TEST(SettingValues, TheListsSpeakTheRunsLanguage) {
    language::set(language::Language::Russian);
    EXPECT_EQ(settings_table::brake().text(2), "Жесткий");
    // Counting in tenths of a volt from 5.5, the lowest voltage taken, entry 60 is 55 + 60 = 115,
    // shown as 11.5.
    EXPECT_EQ(settings_table::voltage().text(60), "11.5");
    language::set(language::Language::English);
    EXPECT_EQ(settings_table::brake().text(2), "Hard");
    EXPECT_EQ(settings_table::timing().text(2), "22 degrees");
}

}  // namespace
