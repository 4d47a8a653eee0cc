// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page: a pick in a list is written to the device and the list shows what the device
// reads back; filling the page from the device writes nothing.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>

#include "test_names.h"
#include "window_fixture.h"

namespace {

using Frames = std::vector<std::string>;

class SettingsPage : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        remembered_kiwel20();
        for (std::uint8_t address = 1; address <= 5; ++address) {
            device().set_param(address, kStart[address - 1]);
        }
        start();
        form->show();
        form->TimerMyTimer();  // identifies the device and fills the page
        ASSERT_EQ(page_shown(), 1);
        device().clear_frames();
    }

    // The user picks an entry with one key press on the focused list.
    Frames pick(QComboBox* combo, Qt::Key key) {
        device().clear_frames();
        combo->setFocus();
        QTest::keyClick(combo, key);
        return device().describe();
    }

    // The device's reply to the next frame that reads `frame` ("read 2") leaves 1.5 s late, once: later than
    // the read's three tries wait for it.
    void answer_late(const std::string& frame) {
        auto armed = std::make_shared<bool>(true);
        port().cable().set_line_observer([this, frame, armed](const kiwel_sim::Frame& f) {
            if (*armed && f.describe() == frame) {
                *armed = false;
                device().fault_once(1, kiwel_sim::ByteFault::delay(1'500'000));
            }
        });
    }

    // The explanation of lists without an entry, as the status line's tooltip gives it after the port's.
    static QString unread(const QString& names) {
        return QStringLiteral("Не удалось прочитать с устройства: ") + names +
               QStringLiteral(
                   ". Такой список пуст, пока значение не прочитано; выберите значение в списке или "
                   "подключите устройство заново.");
    }

    // cutoff mode, brake, timing, direction, voltage
    static constexpr std::uint8_t kStart[5] = {3, 1, 1, 0, 100};
};

TEST_F(SettingsPage, FilledFromTheDevice) {
    EXPECT_EQ(ui().combo_cutoff->currentText(), "в вольтах ->");
    EXPECT_EQ(ui().combo_brake->currentText(), "Мягкий");
    EXPECT_EQ(ui().combo_timing->currentText(), "15 градусов");
    EXPECT_EQ(ui().combo_direction->currentText(), "Вперед");
    EXPECT_EQ(ui().combo_user_cutoff->currentText(), "10.0");
    EXPECT_TRUE(ui().combo_user_cutoff->isEnabled());
}

TEST_F(SettingsPage, ListEntries) {
    auto entries = [](QComboBox* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i) {
            out << combo->itemText(i);
        }
        return out;
    };
    EXPECT_EQ(entries(ui().combo_cutoff), QStringList({"6-12 NiXX ", "1-4 LiFePo", "1-4 LiPo", "в вольтах ->"}));
    EXPECT_EQ(entries(ui().combo_brake), QStringList({"Выключен", "Мягкий", "Жесткий"}));
    EXPECT_EQ(entries(ui().combo_timing), QStringList({"7 градусов", "15 градусов", "22 градуса"}));
    EXPECT_EQ(entries(ui().combo_direction), QStringList({"Вперед", "Назад"}));
    const QStringList volts = entries(ui().combo_user_cutoff);
    ASSERT_EQ(volts.size(), 126);
    EXPECT_EQ(volts.front(), "5.5");
    EXPECT_EQ(volts[45], "10.0");
    EXPECT_EQ(volts[46], "10.1");
    EXPECT_EQ(volts.back(), "18.0");
}

struct PickCase {
    const char* name;
    const char* list;
    Qt::Key key;
    Frames frames;
    QString shown;
    std::uint8_t address;
    std::uint8_t stored;
};

class Pick : public SettingsPage, public ::testing::WithParamInterface<PickCase> {};

TEST_P(Pick, WritesAndShowsTheReadBack) {
    const PickCase& c = GetParam();
    auto* combo = find<QComboBox>(c.list);
    EXPECT_EQ(pick(combo, c.key), c.frames);
    EXPECT_EQ(combo->currentText(), c.shown);
    EXPECT_EQ(device().param(c.address), c.stored);
}

const PickCase kPicks[] = {
    {"cutoff mode", "combo_cutoff", Qt::Key_Up, {"write 1=2", "read 1"}, "1-4 LiPo", 1, 2},
    {"brake", "combo_brake", Qt::Key_Down, {"write 2=2", "read 2"}, "Жесткий", 2, 2},
    {"timing", "combo_timing", Qt::Key_Up, {"write 3=0", "read 3"}, "7 градусов", 3, 0},
    {"direction", "combo_direction", Qt::Key_Down, {"write 4=1", "read 4"}, "Назад", 4, 1},
    {"highest voltage", "combo_user_cutoff", Qt::Key_End, {"write 5=180", "read 5"}, "18.0", 5, 180},
    {"lowest voltage", "combo_user_cutoff", Qt::Key_Home, {"write 5=55", "read 5"}, "5.5", 5, 55},
    {"next voltage", "combo_user_cutoff", Qt::Key_Down, {"write 5=101", "read 5"}, "10.1", 5, 101},
};

INSTANTIATE_TEST_SUITE_P(SettingsPage, Pick, ::testing::ValuesIn(kPicks), NameOfCase());

TEST_F(SettingsPage, TheVoltageListFollowsTheCutoffModeTheDeviceReports) {
    // Picked back to a preset and taken: disabled, still showing the device's voltage.
    pick(ui().combo_cutoff, Qt::Key_Home);
    EXPECT_EQ(ui().combo_cutoff->currentIndex(), 0);
    EXPECT_FALSE(ui().combo_user_cutoff->isEnabled());
    EXPECT_EQ(ui().combo_user_cutoff->currentText(), "10.0");
    // A disabled list takes no pick.
    EXPECT_EQ(pick(ui().combo_user_cutoff, Qt::Key_End), Frames{});
    // Volts picked and taken: enabled.
    pick(ui().combo_cutoff, Qt::Key_End);
    EXPECT_EQ(ui().combo_cutoff->currentIndex(), 3);
    EXPECT_TRUE(ui().combo_user_cutoff->isEnabled());
}

TEST_F(SettingsPage, ADeviceThatRefusesKeepsShowingItsOwnValue) {
    device().set_param(1, 1);
    form->settings_page().fill_settings_page();
    device().set_refuse_writes(true);
    EXPECT_EQ(pick(ui().combo_cutoff, Qt::Key_End), (Frames{"write 1=3", "read 1"}));
    // The user asked for volts, the device stayed at its mode 1.
    EXPECT_EQ(ui().combo_cutoff->currentText(), "1-4 LiFePo");
    EXPECT_FALSE(ui().combo_user_cutoff->isEnabled());
    pick(ui().combo_brake, Qt::Key_Down);
    EXPECT_EQ(ui().combo_brake->currentText(), "Мягкий");
    EXPECT_EQ(device().param(2), 1);
}

TEST_F(SettingsPage, WhatTheDeviceDidNotKeepIsSaidUnderTheListAndInTheStatusLine) {
    device().set_refuse_writes_at(2, true);
    EXPECT_EQ(pick(ui().combo_brake, Qt::Key_Down), (Frames{"write 2=2", "read 2"}));
    EXPECT_EQ(ui().combo_brake->currentText(), "Мягкий");
    EXPECT_FALSE(ui().note_brake->isHidden());
    EXPECT_EQ(ui().note_brake->text(), QStringLiteral("не принято: Жесткий"));
    EXPECT_EQ(status(), QStringLiteral("Тормоз: устройство оставило «Мягкий» вместо «Жесткий»"));
    EXPECT_TRUE(ui().note_timing->isHidden());

    // Taken on the next pick: the note goes, and the status line names the device again.
    device().set_refuse_writes_at(2, false);
    pick(ui().combo_brake, Qt::Key_Down);
    EXPECT_EQ(ui().combo_brake->currentText(), "Жесткий");
    EXPECT_TRUE(ui().note_brake->isHidden());
    EXPECT_EQ(status(), QStringLiteral("Подключен: Tervan Kiwel 20"));

    // The voltage list shares the cut-off's row.
    device().set_refuse_writes_at(5, true);
    pick(ui().combo_user_cutoff, Qt::Key_Down);
    EXPECT_EQ(ui().note_cutoff->text(), QStringLiteral("не принято: 10.1"));
    EXPECT_EQ(status(), QStringLiteral("Отсечка в вольтах: устройство оставило «10.0» вместо «10.1»"));
}

TEST_F(SettingsPage, ADeviceUnpluggedSinceTheLastTick) {
    port().cable().detach();
    pick(ui().combo_brake, Qt::Key_Down);
    // No acknowledgement and no value: the list shows no entry rather than a wrong one.
    EXPECT_EQ(ui().combo_brake->currentIndex(), -1);
    pick(ui().combo_user_cutoff, Qt::Key_Down);
    EXPECT_EQ(ui().combo_user_cutoff->currentIndex(), -1);
}

struct ReadBack {
    const char* name;
    std::uint8_t cutoff;
    std::uint8_t volts;
    int cutoff_index;
    int volts_index;
    bool volts_enabled;
};

class Fill : public SettingsPage, public ::testing::WithParamInterface<ReadBack> {};

TEST_P(Fill, ShowsWhatTheDeviceHolds) {
    const ReadBack& c = GetParam();
    device().set_param(1, c.cutoff);
    device().set_param(5, c.volts);
    form->settings_page().fill_settings_page();
    EXPECT_EQ(device().describe(), (Frames{"read 1", "read 2", "read 3", "read 4", "read 5"}));
    EXPECT_EQ(ui().combo_cutoff->currentIndex(), c.cutoff_index);
    EXPECT_EQ(ui().combo_user_cutoff->currentIndex(), c.volts_index);
    EXPECT_EQ(ui().combo_user_cutoff->isEnabled(), c.volts_enabled);
}

const ReadBack kReadBacks[] = {
    {"volts mode enables the voltage list", 3, 100, 3, 45, true},
    {"preset 0 disables it", 0, 100, 0, 45, false},
    {"preset 2 disables it", 2, 120, 2, 65, false},
    {"mode beyond the list shows nothing", 4, 100, -1, 45, false},
    {"mode 255 shows nothing", 255, 100, -1, 45, false},
    {"lowest voltage", 3, 55, 3, 0, true},
    {"highest voltage", 3, 180, 3, 125, true},
    {"below the list", 3, 54, 3, -1, true},
    {"above the list", 3, 181, 3, -1, true},
    {"zero", 3, 0, 3, -1, true},
};

INSTANTIATE_TEST_SUITE_P(SettingsPage, Fill, ::testing::ValuesIn(kReadBacks), NameOfCase());

TEST_F(SettingsPage, ASilentDeviceLeavesEveryListWithoutAnEntry) {
    device().set_silent(true);
    form->settings_page().fill_settings_page();
    for (QComboBox* list :
         {ui().combo_cutoff, ui().combo_brake, ui().combo_timing, ui().combo_direction, ui().combo_user_cutoff}) {
        EXPECT_EQ(list->currentIndex(), -1) << list->objectName().toStdString();
    }
    // Each setting was asked three times.
    EXPECT_EQ(device().frames().size(), 15U);
    EXPECT_FALSE(ui().combo_user_cutoff->isEnabled());
}

// A list whose value could not be read shows no entry, and the status line's tooltip names it after
// what it says of the port, until the list shows a value the device sent again.
struct UnreadCase {
    const char* name;
    enum class Read { Pick, Fill, Identify } read;  // how the page is read
    const char* late;                               // the frame whose reply comes too late
    const char* list;
    QString named;
};

class Unread : public SettingsPage, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(Unread, TheStatusLineSaysWhichListCouldNotBeRead) {
    const UnreadCase& c = GetParam();
    auto* combo = find<QComboBox>(c.list);
    const QString port_tip = form->status_lbl->toolTip();
    ASSERT_FALSE(port_tip.isEmpty());
    answer_late(c.late);
    switch (c.read) {
        case UnreadCase::Read::Pick:
            pick(combo, Qt::Key_Down);
            break;
        case UnreadCase::Read::Fill:
            form->settings_page().fill_settings_page();
            break;
        case UnreadCase::Read::Identify:
            device().set_type('J');
            form->TimerMyTimer();
            ASSERT_EQ(shown().device_type, 'J');
            break;
    }
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(form->status_lbl->toolTip(), port_tip + QStringLiteral("\n") + unread(c.named));
    for (QComboBox* other :
         {ui().combo_cutoff, ui().combo_brake, ui().combo_timing, ui().combo_direction, ui().combo_user_cutoff}) {
        if (other != combo) {
            EXPECT_NE(other->currentIndex(), -1) << other->objectName().toStdString();
        }
    }
    // A pick in the list writes and reads it back: once it shows the device's value, the tooltip is the
    // port's alone.
    sim->advance(2'000'000);
    pick(combo, Qt::Key_Down);
    EXPECT_NE(combo->currentIndex(), -1);
    EXPECT_EQ(form->status_lbl->toolTip(), port_tip);
}

const UnreadCase kUnread[] = {
    {"a pick read back too late", UnreadCase::Read::Pick, "read 2", "combo_brake", QStringLiteral("«Тормоз»")},
    {"a voltage pick read back too late", UnreadCase::Read::Pick, "read 5", "combo_user_cutoff",
     QStringLiteral("«Отсечка в вольтах»")},
    {"the page filled, one read too late", UnreadCase::Read::Fill, "read 3", "combo_timing",
     QStringLiteral("«Тайминг»")},
    {"a new identification, the cut-off read too late", UnreadCase::Read::Identify, "read 1", "combo_cutoff",
     QStringLiteral("«Отсечка»")},
    {"a new identification, the direction read too late", UnreadCase::Read::Identify, "read 4", "combo_direction",
     QStringLiteral("«Вращение»")},
};

INSTANTIATE_TEST_SUITE_P(SettingsPage, Unread, ::testing::ValuesIn(kUnread), NameOfCase());

TEST_F(SettingsPage, EveryListThatCouldNotBeReadIsNamedUntilTheDeviceGoes) {
    const QString port_tip = form->status_lbl->toolTip();
    device().set_silent(true);
    form->settings_page().fill_settings_page();
    EXPECT_EQ(form->status_lbl->toolTip(),
              port_tip + QStringLiteral("\n") +
                  unread(QStringLiteral("«Отсечка», «Тормоз», «Тайминг», «Вращение», «Отсечка в вольтах»")));
    // A device that is gone has no lists to explain.
    form->TimerMyTimer();
    ASSERT_EQ(page_shown(), 0);
    EXPECT_EQ(form->status_lbl->toolTip(), port_tip);
}

TEST_F(SettingsPage, FillingAndShowingReadBacksWriteNothing) {
    device().clear_frames();
    form->settings_page().fill_settings_page();
    device().set_type('J');  // a new identification fills the page again
    form->TimerMyTimer();
    const Frames fill = {"read 1", "read 2", "read 3", "read 4", "read 5"};
    Frames expected = fill;
    expected.insert(expected.end(),
                    {"check", "read 64", "read 65", "read 66", "read 65", "read 66", "read 69", "read 70", "read 71"});
    expected.insert(expected.end(), fill.begin(), fill.end());
    // The lists were filled from the device twice, and nothing was written to it.
    EXPECT_EQ(device().describe(), expected);
    EXPECT_EQ(ui().combo_brake->currentIndex(), device().param(2));
}

}  // namespace
