// SPDX-License-Identifier: GPL-3.0-or-later
// What an update that did not end well says: every outcome, in both languages, as the window, the page
// and kiwel name the place to start again.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "language.h"
#include "update_words.h"

namespace {

using update_words::Front;
using update_words::Words;

struct Outcome {
    const char* name;
    upload::Result result;
    std::optional<upload::Confirmation> confirmed;  // every block went: the version read afterwards
};

upload::Result result(upload::Outcome outcome, std::size_t sent, bool maybe_stored = false, std::size_t guessed = 0) {
    upload::Result r;
    r.outcome = outcome;
    r.sent = sent;
    r.total = 97;
    r.maybe_stored = maybe_stored;
    r.guessed = guessed;
    r.reported = {3, 1};
    return r;
}

upload::Confirmation confirmation(upload::Confirmation::State state) {
    upload::Confirmation c;
    c.state = state;
    const bool differs = state == upload::Confirmation::State::Differs;
    c.reported = differs ? upload::Version{1, 7} : upload::Version{2, 0};
    return c;
}

const std::vector<Outcome>& outcomes() {
    using O = upload::Outcome;
    using S = upload::Confirmation::State;
    static const std::vector<Outcome> all = {
        {"refused at the first block", result(O::Refused, 0), {}},
        {"refused part-way", result(O::Refused, 40, true), {}},
        {"damaged replies", result(O::Garbled, 40, true), {}},
        {"silent", result(O::Silent, 40, true), {}},
        {"the cable pulled", result(O::PortLost, 40, true), {}},
        {"the cable pulled at the last block's reply", result(O::PortLost, 96, true), {}},
        {"an unclear reply", result(O::Unclear, 40, true), {}},
        {"another version at the last block", result(O::OtherVersion, 96, true), {}},
        {"another version after every block", result(O::Completed, 97), confirmation(S::Differs)},
        {"no version after every block", result(O::Completed, 97), confirmation(S::NoAnswer)},
        {"the cable pulled before the version", result(O::Completed, 97), confirmation(S::PortLost)},
        {"the version proves nothing", result(O::Completed, 97, false, 2), confirmation(S::Unprovable)},
    };
    return all;
}

// A place of the catalogue's texts ("%1") left in the words.
bool has_unfilled_place(const std::string& text) {
    for (std::size_t i = text.find('%'); i != std::string::npos; i = text.find('%', i + 1)) {
        if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            return true;
        }
    }
    return false;
}

Words words_of(const Outcome& o, const update_words::Place& place) {
    return o.confirmed ? update_words::version_failure(o.result, *o.confirmed, "2.0", place)
                       : update_words::block_failure(o.result, 97, place);
}

struct FrontPlace {
    Front front;
    update_words::Place ru;
    update_words::Place en;
    const char* ru_named;  // how the place reads in the words
    const char* en_named;
};

const std::vector<FrontPlace>& fronts() {
    static const std::vector<FrontPlace> all = {
        {Front::Window,
         {Front::Window, {"Режим", "Прошивка"}},
         {Front::Window, {"Mode", "Firmware"}},
         "«Режим» → «Прошивка»",
         "“Mode” → “Firmware”"},
        {Front::Page, {Front::Page, {"Прошивка"}}, {Front::Page, {"Firmware"}}, "«Прошивка»", "“Firmware”"},
        {Front::Kiwel,
         {Front::Kiwel, {"kiwel flash good.upd"}},
         {Front::Kiwel, {"kiwel flash good.upd"}},
         "kiwel flash good.upd",
         "kiwel flash good.upd"},
    };
    return all;
}

class UpdateWords : public ::testing::Test {
protected:
    void TearDown() override { language::set(language::Language::Russian); }
};

// Every outcome, in each language and for each front end: a caption, what happened, what to do with
// the front end's own place named, no place left unfilled, and the two languages apart.
TEST_F(UpdateWords, EveryOutcomeIsSaidWholeInBothLanguagesForEachFrontEnd) {
    for (const Outcome& o : outcomes()) {
        for (const FrontPlace& f : fronts()) {
            SCOPED_TRACE(std::string(o.name) + " / front " + std::to_string(static_cast<int>(f.front)));
            language::set(language::Language::Russian);
            const Words ru = words_of(o, f.ru);
            language::set(language::Language::English);
            const Words en = words_of(o, f.en);
            for (const Words* w : {&ru, &en}) {
                EXPECT_FALSE(w->title.empty());
                EXPECT_FALSE(w->what.empty());
                EXPECT_FALSE(w->todo.empty());
                EXPECT_FALSE(has_unfilled_place(w->box())) << w->box();
                EXPECT_EQ(w->line().find('\n'), std::string::npos) << w->line();
                // A block that failed is named with the package's count; the device's holding is said.
                if (!o.confirmed) {
                    EXPECT_NE(w->what.find("97"), std::string::npos) << w->what;
                    EXPECT_FALSE(w->holds.empty());
                }
            }
            EXPECT_NE(ru.todo.find(f.ru_named), std::string::npos) << ru.todo;
            EXPECT_NE(en.todo.find(f.en_named), std::string::npos) << en.todo;
            EXPECT_NE(ru.box(), en.box());
            EXPECT_NE(ru.title, en.title);
            // Only a version that proves nothing is a warning; everything else is an error.
            EXPECT_EQ(ru.warning, o.confirmed && o.confirmed->state == upload::Confirmation::State::Unprovable);
        }
    }
}

// The words of the window's and the page's boxes, whole, for the outcomes users meet most; kiwel's one
// line says the same without the box's first line.
TEST_F(UpdateWords, TheBoxAndTheLineSayTheSame) {
    language::set(language::Language::Russian);
    const Words refused =
        update_words::block_failure(result(upload::Outcome::Refused, 0), 97, {Front::Window, {"Режим", "Прошивка"}});
    EXPECT_EQ(refused.title, "Устройство не приняло прошивку");
    EXPECT_EQ(refused.box(),
              "Ошибка подключения!\nУстройство 10 раз отказалось принять блок 1 из 97.\n"
              "Прошивка в устройстве не изменилась.\nВыберите «Режим» → «Прошивка» и запустите обновление ещё раз. "
              "Если устройство откажется снова, этот файл обновления ему не подходит.");
    language::set(language::Language::English);
    const Words lost = update_words::block_failure(result(upload::Outcome::PortLost, 96, true), 97,
                                                   {Front::Kiwel, {"kiwel flash good.upd"}});
    EXPECT_EQ(lost.line(),
              "The cable came out while the device was answering block 97 of 97: the update cannot be confirmed. "
              "The firmware in the device may be whole, but that is not confirmed. Plug the cable in again and look "
              "at the version (kiwel info): if it is not the package's, flash it again: kiwel flash good.upd.");
    const Words differs = update_words::version_failure(result(upload::Outcome::Completed, 97),
                                                        confirmation(upload::Confirmation::State::Differs), "2.0",
                                                        {Front::Page, {"Firmware"}});
    EXPECT_EQ(differs.box(),
              "Update error!\nEvery block was sent, but the device reports version 1.7 instead of 2.0: the firmware "
              "was not written right.\nOpen the “Firmware” tab and run the update again.");
}

}  // namespace
