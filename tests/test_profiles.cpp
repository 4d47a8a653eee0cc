// SPDX-License-Identifier: GPL-3.0-or-later
// Files of settings through the real window: the attached speed controller's settings saved to a file
// and written back from one, every setting read back from the simulated device; files of another kind
// refused; a file of another model written only when the user says yes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_dialog.h"
#include "json.h"
#include "window_fixture.h"

namespace {

// Triggers the window's save and load entries against a simulated speed controller and checks
// three things: the file, the device and what the user was told. The real file dialog is replaced
// by a hook that records the request and returns a prepared path. A test first calls start_with,
// which fills the device and runs one tick so that the window recognises it, then sets the
// dialog's answer, then triggers an entry. Outcomes are read from the device's parameters, its log
// of frames, and the recorded messages, boxes and questions. Those records pile up, so tests that
// trigger more than once clear them in between.
class Profiles : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The hook stands in for the dialog and returns whatever dialog_answer holds at that
        // moment, so a test must set the answer before it triggers an entry.
        file_dialog::set_hook([this](file_dialog::Kind kind, const QString& start_at) {
            dialogs.push_back(kind);
            dialog_starts << start_at;
            return dialog_answer;
        });
    }
    void TearDown() override {
        // The hook captures this fixture, so it has to go before the fixture does; otherwise a
        // later dialog would call into a destroyed object.
        file_dialog::set_hook(nullptr);
        WindowTest::TearDown();
    }

    // A Kiwel 20 at 1.5 with the settings `values` (addresses 1 to 5), identified by the first tick.
    void start_with(const std::array<std::uint8_t, 5>& values) {
        // The values go into the device before the window starts, because the first tick reads
        // them into the page.
        kiwel_sim::Device& d = remembered_kiwel20();
        for (std::uint8_t address = 1; address <= 5; ++address) {
            d.set_param(address, values[address - 1]);
        }
        start();
        form->TimerMyTimer();
        ASSERT_EQ(page_shown(), 1);
        // Drops the frames of the identification, so that what the log holds later was caused by
        // the test's own action.
        device().clear_frames();
    }
    // Asks the simulated device itself, not the page, so a page showing a value the device never
    // took cannot pass.
    std::array<std::uint8_t, 5> params() {
        std::array<std::uint8_t, 5> out{};
        for (std::uint8_t address = 1; address <= 5; ++address) {
            out[address - 1] = device().param(address);
        }
        return out;
    }
    bool wrote_anything() {
        const std::vector<std::string> frames = device().describe();
        // rfind with position 0 is a prefix test: "write ..." counts, while reads and presence
        // checks do not.
        return std::any_of(frames.begin(), frames.end(), [](const std::string& f) { return f.rfind("write", 0) == 0; });
    }

    // The file the dialog answers with, in the test's folder.
    void answer_with(const std::string& name) { dialog_answer = QString::fromStdString((dir.path() / name).string()); }

    // Empty stands for a cancelled dialog, which is also the state before answer_with is called.
    QString dialog_answer;
    std::vector<file_dialog::Kind> dialogs;
    QStringList dialog_starts;
};

// By address 1 to 5: cut-off, brake, timing, direction, cut-off voltage. The voltage is in tenths,
// so 100 is shown as 10.0.
constexpr std::array<std::uint8_t, 5> kSaved = {3, 1, 1, 0, 100};

TEST_F(Profiles, SavedFileIsTheSettingsDocumentWithTheDevice) {
    start_with(kSaved);
    ASSERT_TRUE(form->mn_profile_save->isEnabled());
    answer_with("mine.json");
    form->mn_profile_save->trigger();
    ASSERT_EQ(dialogs, std::vector<file_dialog::Kind>{file_dialog::Kind::SaveFile});
    // The dialog proposes the model's name in the working folder.
    EXPECT_TRUE(dialog_starts.front().endsWith("Tervan Kiwel 20.json")) << dialog_starts.front().toStdString();
    const std::string text = read_file("mine.json");
    // The whole text is compared, so key order, spacing and the final line feed all count. The
    // voltage follows the cut-off here although its address is 5, and type 72 is the code of 'H'.
    EXPECT_EQ(text,
              "{\"format\":1,\"device\":{\"type\":72,\"model\":\"Tervan Kiwel 20\",\"firmware\":\"1.5\"},"
              "\"cutoff\":{\"value\":3,\"text\":\"в вольтах ->\"},\"voltage\":{\"value\":100,\"text\":\"10.0\"},"
              "\"brake\":{\"value\":1,\"text\":\"Мягкий\"},\"timing\":{\"value\":1,\"text\":\"15 градусов\"},"
              "\"direction\":{\"value\":0,\"text\":\"Вперед\"}}\n");
    // What kiwel set --from reads of it.
    const std::optional<json::SettingsDocument> doc = json::settings(text);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->origin);
    EXPECT_EQ(doc->origin->type, 'H');
    EXPECT_EQ(doc->settings.size(), 5U);
    // Saving may read from the device but must not write to it.
    EXPECT_FALSE(wrote_anything());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().contains("mine.json")) << messages.front().toStdString();
}

TEST_F(Profiles, ASettingThatCannotBeReadLeavesAFileThatIsThereAsItWas) {
    start_with(kSaved);
    write_file("mine.json", "kept");
    answer_with("mine.json");
    // Silenced after the identification, since the entry is enabled by a tick that recognised the
    // device.
    device().set_silent(true);
    form->mn_profile_save->trigger();
    // Holds only if the settings are read before the existing file is touched; truncating it first
    // would lose "kept".
    EXPECT_EQ(read_file("mine.json"), "kept");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().startsWith("Настройки не сохранены")) << messages.front().toStdString();
}

TEST_F(Profiles, CancelledDialogDoesNothing) {
    start_with(kSaved);
    dialog_answer.clear();
    form->mn_profile_save->trigger();
    form->mn_profile_load->trigger();
    EXPECT_EQ(dialogs.size(), 2U);
    // Not even a read is sent: the dialog is answered before the device is spoken to.
    EXPECT_TRUE(device().describe().empty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Profiles, SavedThenLoadedPutsTheSettingsBackAndSaysWhatWasNotTaken) {
    start_with(kSaved);
    answer_with("mine.json");
    form->mn_profile_save->trigger();
    // The settings changed since; the device keeps its timing whatever it is sent.
    const std::array<std::uint8_t, 5> changed = {0, 2, 2, 1, 60};
    for (std::uint8_t address = 1; address <= 5; ++address) {
        device().set_param(address, changed[address - 1]);
    }
    // Address 3 is the timing: the file will ask for 1 and the device will stay at 2.
    device().set_refuse_writes_at(3, true);
    // Forgets what the save recorded, so the counts below belong to the load alone.
    boxes.clear();
    device().clear_frames();
    messages.clear();
    form->mn_profile_load->trigger();
    // Addresses 1, 2, 4 and 5 return to the saved values and address 3 keeps its 2: one refused
    // setting does not stop those after it.
    EXPECT_EQ(params(), (std::array<std::uint8_t, 5>{3, 1, 2, 0, 100}));
    EXPECT_TRUE(questions.isEmpty()) << "the same model is not asked about";
    // The page shows what the device reports.
    EXPECT_EQ(ui().combo_cutoff->currentText(), "в вольтах ->");
    EXPECT_EQ(ui().combo_user_cutoff->currentText(), "10.0");
    EXPECT_TRUE(ui().combo_user_cutoff->isEnabled());
    EXPECT_EQ(ui().combo_brake->currentText(), "Мягкий");
    EXPECT_EQ(ui().combo_timing->currentText(), "22 градуса");
    ASSERT_EQ(messages.size(), 1);
    const QString report = messages.front();
    EXPECT_TRUE(report.contains("Тормоз = Мягкий")) << report.toStdString();
    EXPECT_TRUE(report.contains("Не принято: Тайминг: записано 15 градусов, устройство оставило 22 градуса"))
        << report.toStdString();
    EXPECT_FALSE(report.contains("Не принято: Тормоз")) << report.toStdString();
    // A setting not taken makes it a warning, under its own caption.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.front().title, "Настройки из файла");
    EXPECT_EQ(boxes.front().icon, message_box::Icon::Warning);
}

TEST_F(Profiles, FilesOfAnotherKindAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::string content;
        // A fragment the message must contain, so each case is refused for its own reason and not
        // for another one.
        const char* says;
    };
    // In the out-of-range case the timing 2 is valid and differs from the device's 1, so a load
    // that wrote settings as it met them would be caught. The last case has 70000 letters, past
    // the limit of 65536 bytes.
    const Case cases[] = {
        {"not JSON", "[KELD]\r\nPort=0\r\n", "нет документа JSON"},
        {"a JSON list", "[1, 2]", "нет документа JSON"},
        {"another format", R"({"format": 2, "brake": {"value": 1}})", "в формате 2"},
        {"no settings", R"({"format": 1, "ports": []})", "неизвестная настройка «ports»"},
        {"nothing at all", R"({"format": 1})", "нет ни одной настройки"},
        {"a fraction", R"({"format": 1, "brake": {"value": 1.5}})", "не целое число"},
        {"a key given twice", R"({"format": 1, "brake": {"value": 1}, "brake": {"value": 2}})",
         "настройка «brake» указана в нём дважды."},
        {"a text that is no entry", R"({"format": 1, "brake": "2"})", "«2» — не значение настройки «brake»."},
        {"empty", "", "нет документа JSON"},
        // One value its setting does not take refuses the whole file: the device is not left half as
        // the file says.
        {"a value out of range", R"({"format":1,"timing":2,"brake":{"value":7}})",
         "значение 7 настройки «brake» вне допустимого (0–2)."},
        {"over 64 KiB", std::string(R"({"format":1,"brake":{"value":1},"note":")") + std::string(70000, 'x') + "\"}",
         "он больше 64 КиБ."},
    };
    start_with(kSaved);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("other.json", c.content);
        answer_with("other.json");
        messages.clear();
        boxes.clear();
        device().clear_frames();
        form->mn_profile_load->trigger();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.front().contains("не является файлом настроек этой программы"))
            << messages.front().toStdString();
        EXPECT_TRUE(messages.front().contains(c.says)) << messages.front().toStdString();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.front().title, "Это не файл настроек");
        EXPECT_EQ(boxes.front().icon, message_box::Icon::Warning);
        EXPECT_FALSE(wrote_anything());
        EXPECT_EQ(params(), kSaved);
    }
}

TEST_F(Profiles, FileOfAnotherModelIsWrittenOnlyAfterYes) {
    start_with(kSaved);
    // Type 71 differs from the attached 72, which brings up the question. The file gives two
    // settings, one as an object with a value and one as a bare number; both forms are accepted.
    write_file("esc.json",
               R"({"format":1,"device":{"type":71,"model":"Kiwel ESC","firmware":"2.0"},"brake":{"value":2},)"
               R"("direction":1})");
    answer_with("esc.json");
    // "No" comes first, while the device still holds kSaved; after a "yes" the settings would
    // already be changed.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        answer_yes = yes;
        questions.clear();
        messages.clear();
        device().clear_frames();
        form->mn_profile_load->trigger();
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions.front().contains("Kiwel ESC")) << questions.front().toStdString();
        EXPECT_TRUE(questions.front().contains("Tervan Kiwel 20")) << questions.front().toStdString();
        EXPECT_EQ(wrote_anything(), yes);
        // After "yes" the brake at address 2 goes from 1 to 2 and the direction at address 4 from
        // 0 to 1; settings the file does not name keep their values.
        EXPECT_EQ(params(), yes ? (std::array<std::uint8_t, 5>{3, 2, 1, 1, 100}) : kSaved);
        EXPECT_EQ(messages.size(), yes ? 1 : 0);
    }
}

TEST_F(Profiles, AModelNamedInMarkupIsShownAsTheTextItIs) {
    // The question is a real box here: its text is plain, so markup in the file cannot make a text of
    // its own.
    start_with(kSaved);
    write_file("html.json",
               R"({"format":1,"device":{"type":71,"model":"<h1>Press Yes</h1><!--"},"brake":{"value":2}})");
    answer_with("html.json");
    message_box::set_question_hook(nullptr);
    // Starts at a value other than the expected one, so the test fails if the box is never
    // inspected.
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    // Queued before the trigger, because the modal box keeps trigger() from returning; the timer
    // fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        format = box->textFormat();
        text = box->text();
        // Closes the box and lets trigger() return. Text and format are copied before this, while
        // the box surely exists.
        box->button(QMessageBox::No)->click();
    });
    form->mn_profile_load->trigger();
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(text.contains(QStringLiteral("<h1>Press Yes</h1><!--"))) << text.toStdString();
    EXPECT_FALSE(wrote_anything());
}

TEST_F(Profiles, APipeUnderTheFilesNameDoesNotHoldTheWindow) {
    start_with(kSaved);
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.json").c_str(), 0666), 0);
    answer_with("pipe.json");
    form->mn_profile_load->trigger();
    ASSERT_EQ(boxes.size(), 1U);
    // The caption differs from that of a file of the wrong kind: this one was not read at all.
    EXPECT_EQ(boxes.front().title, QStringLiteral("Файл настроек не прочитан"));
    EXPECT_FALSE(wrote_anything());
}

// The entries are there for a speed controller with firmware only.
struct Attached {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::uint8_t type;
    int major;
    int minor;
    // Whether save and load are expected to be enabled after the first tick.
    bool enabled;
};

class ProfileEntries : public WindowTest, public ::testing::WithParamInterface<Attached> {};

TEST_P(ProfileEntries, EnabledOnlyForARecognisedSpeedController) {
    const Attached& a = GetParam();
    kiwel_sim::Device& d = remembered_cable().device();
    // Type and version are set before the start, so the first tick already finds them.
    d.set_type(a.type);
    d.set_version(static_cast<std::uint8_t>(a.major), static_cast<std::uint8_t>(a.minor));
    start();
    EXPECT_FALSE(form->mn_profile_save->isEnabled()) << "before the device is recognised";
    EXPECT_FALSE(form->mn_profile_load->isEnabled());
    form->TimerMyTimer();
    EXPECT_EQ(form->mn_profile_save->isEnabled(), a.enabled);
    EXPECT_EQ(form->mn_profile_load->isEnabled(), a.enabled);
    // The old entries never come to life.
    EXPECT_FALSE(form->mn_save->isEnabled());
    EXPECT_FALSE(form->mn_load->isEnabled());
    EXPECT_FALSE(form->mn_melodies->isEnabled());
    EXPECT_FALSE(form->mn_melodies->toolTip().isEmpty());
    // The device goes: so do the entries.
    d.set_silent(true);
    // Two ticks pass before the check; the state after the first is not tested.
    form->TimerMyTimer();
    form->TimerMyTimer();
    EXPECT_FALSE(form->mn_profile_save->isEnabled());
    EXPECT_FALSE(form->mn_profile_load->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Devices, ProfileEntries,
                         ::testing::Values(Attached{"Kiwel20", 'H', 1, 5, true}, Attached{"ProgCard", 'F', 1, 0, false},
                                           Attached{"NoFirmware", 'H', 0, 0, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Profiles, NewEntriesComeBeforeTheSeparator) {
    start_with(kSaved);
    QStringList names;
    // actions() gives the menu's order and includes separators, so the comparison fixes the
    // position of every entry.
    for (const QAction* a : form->N1->actions()) {
        names << a->objectName();
    }
    EXPECT_EQ(names,
              QStringList({"mn_save", "mn_load", "mn_profile_save", "mn_profile_load", "mn_folder", "N4", "mn_exit"}));
}

}  // namespace
