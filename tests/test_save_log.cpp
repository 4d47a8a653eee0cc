// SPDX-License-Identifier: GPL-3.0-or-later
// The window's session log: kept in memory, bounded, and saved by Помощь → «Сохранить журнал…».
#include <QAction>

#include <algorithm>
#include <string>

#include "file_dialog.h"
#include "log_buffer.h"
#include "window_fixture.h"

namespace {

class SaveLog : public WindowTest {
protected:
    // The hook holds a pointer to this fixture, so it is removed before the base class takes the
    // window down and the object goes away.
    void TearDown() override {
        file_dialog::set_hook(nullptr);
        WindowTest::TearDown();
    }

    // The save dialog answers `path` ("": cancelled), noting what it suggested.
    void answer(const std::filesystem::path& path) {
        // The path is captured by value because the hook outlives this call. It stays in place
        // until replaced, so a later save in the same test gets the same answer.
        file_dialog::set_hook([this, path](file_dialog::Kind, const QString& offered) {
            suggested = offered;
            return QString::fromStdString(path.string());
        });
    }

    QString suggested;
};

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Two timer ticks give two presence checks, and the counts below depend on exactly that number.
// The device type 'H' is 72, the same value the log shows for the read of address 64.
TEST_F(SaveLog, HelpMenuSavesTheLogWithTheMonitorsExchanges) {
    remembered_kiwel20();
    start();
    form->TimerMyTimer();
    form->TimerMyTimer();
    ASSERT_EQ(shown().device_type, 'H');

    // Unlike the suggested name, this one ends in .log; the file is then read back under the name
    // chosen here.
    answer(dir.path() / "support.log");
    QAction* entry = find<QAction>("mn_save_log");
    ASSERT_TRUE(entry->isEnabled());
    EXPECT_TRUE(form->N6->actions().contains(entry));
    entry->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(suggested.endsWith(".txt")) << suggested.toStdString();
    EXPECT_TRUE(suggested.contains("kiwel-log-")) << suggested.toStdString();

    const std::string log = read_file("support.log");
    EXPECT_NE(log.find("Tervan Kiwel Prog Tool "), std::string::npos) << log;
    EXPECT_NE(log.find("open \\\\.\\COM5: ok"), std::string::npos) << log;
    // Each tick's presence check, with its frame and what came back; then the identity's reads.
    EXPECT_EQ(occurrences(log, "check: acknowledged\n"), 2U) << log;
    EXPECT_EQ(occurrences(log, "  out     55 4D 53 45 54 39\n"), 2U) << log;
    EXPECT_EQ(occurrences(log, "  in      echo 55 4D 53 45 54 39 | reply 4D 4F 9C\n"), 2U) << log;
    EXPECT_NE(log.find("read 64: value 72\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  out     55 4D 52 40 30 0F\n"), std::string::npos) << log;

    // With the device gone the checks go unanswered, and the saved log says so.
    device().set_silent(true);
    form->TimerMyTimer();
    entry->trigger();
    const std::string later = read_file("support.log");
    EXPECT_NE(later.find("check: no reply\n"), std::string::npos) << later;
    EXPECT_NE(later.find("  in      echo 55 4D 53 45 54 39 | reply -\n"), std::string::npos) << later;
}

TEST_F(SaveLog, ACancelWritesNothingAndAFailureIsSaidInABox) {
    start();
    // An empty path stands for a cancelled dialog, which must not be reported as a failure.
    answer({});
    form->mn_save_log->trigger();
    EXPECT_TRUE(messages.isEmpty());

    // The parent folder does not exist, so the save cannot create the file; the message has to
    // name the full path.
    const std::filesystem::path missing = dir.path() / "no-such-folder" / "support.log";
    answer(missing);
    form->mn_save_log->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().startsWith(QStringLiteral("Не удалось сохранить журнал в ")))
        << messages.front().toStdString();
    EXPECT_TRUE(messages.front().contains(QString::fromStdString(missing.string()))) << messages.front().toStdString();
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A link planted under the name the user gives, leading nowhere yet (or to a file of root's): not
    // written through, and said.
    const std::filesystem::path planted = dir.path() / "planted.log";
    std::filesystem::create_symlink(dir.path() / "elsewhere" / "made.log", planted);
    // Created after the link, so the link's target could now be made. If the save followed the
    // link, nothing else would stop it and made.log would appear.
    std::filesystem::create_directory(dir.path() / "elsewhere");
    messages.clear();
    answer(planted);
    form->mn_save_log->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().startsWith(QStringLiteral("Не удалось сохранить журнал в ")))
        << messages.front().toStdString();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere" / "made.log"));
    // The link itself must survive too: replacing it with a regular file would also count as a
    // failure here.
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
}

TEST(LogBuffer, KeepsTheNewestLinesWithinItsBoundsAndSaysWhatWasDropped) {
    struct Case {
        const char* name;
        std::size_t max_lines;
        std::size_t max_bytes;
        int added;            // lines "line 1", "line 2", ...
        std::string kept;     // the lines kept, after the notice
        std::size_t dropped;  // 0: no notice
    };
    const Case cases[] = {
        {"within both bounds", 5, 1000, 3, "line 1\nline 2\nline 3\n", 0},
        {"too many lines", 3, 1000, 5, "line 3\nline 4\nline 5\n", 2},
        {"too many bytes", 100, 15, 4, "line 3\nline 4\n", 2},
        {"a line longer than the whole bound", 100, 3, 2, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogBuffer buffer(c.max_lines, c.max_bytes);
        for (int i = 1; i <= c.added; ++i) {
            buffer.add("line " + std::to_string(i));
        }
        const std::string text = buffer.text();
        EXPECT_EQ(buffer.dropped(), c.dropped);
        if (c.dropped == 0) {
            EXPECT_EQ(text, c.kept);
            continue;
        }
        const std::string notice = "... " + std::to_string(c.dropped) + " earlier lines dropped";
        // Searching backwards from position 0 can match just at the start, so this checks that the
        // text begins with the notice.
        EXPECT_EQ(text.rfind(notice, 0), 0U) << text;
        // Skips the rest of the notice's line, whatever follows the checked words, and compares
        // all that remains.
        EXPECT_EQ(text.substr(text.find('\n') + 1), c.kept);
    }
}

}  // namespace
