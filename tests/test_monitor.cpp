// SPDX-License-Identifier: GPL-3.0-or-later
// The connection monitor, one tick at a time, against the simulated cable and device: what the window
// shows after each tick and exactly which frames went over the wire.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>

#include "app_error.h"
#include "com_names.h"
#include "error_guard.h"

#include "test_names.h"
#include "window_fixture.h"

namespace {

using Frames = std::vector<std::string>;

const Frames kCheck = {"check"};
const Frames kNoChange = {"check", "read 64", "read 65", "read 66"};
const Frames kIdentify = {"check",   "read 64", "read 65", "read 66", "read 65", "read 66", "read 69",
                          "read 70", "read 71", "read 1",  "read 2",  "read 3",  "read 4",  "read 5"};

class Monitor : public WindowTest {
protected:
    // The cable on COM5, named in KELD.ini and open after start-up, with the device attached.
    void start_with_cable() {
        remembered_cable();
        start();
        device().clear_frames();
    }

    // One tick; returns the frames the device received during it.
    Frames tick() {
        device().clear_frames();
        form->TimerMyTimer();
        Frames frames = device().describe();
        device().clear_frames();
        return frames;
    }
};

struct Step {
    const char* name;
    std::function<void()> before;
    Frames frames;
    std::string lamp;
    int page;
    QString status;
    QString model;    // fw_device_descript
    QString version;  // fw_lbl_cur_ver
    bool mode_menu;   // N8
    std::uint8_t type;
};

TEST_F(Monitor, StateFollowsCableAndDevice) {
    write_ini_port("\\\\.\\COM5");
    start();  // no cable yet: nothing opened
    auto plug_in_cable = [this] { cable_on(5).cable().detach(); };
    const QString identified = QStringLiteral("Подключен: Tervan Kiwel 20");
    const QString model = QStringLiteral("Tervan Kiwel 20");
    const Step steps[] = {
        {"no port", nullptr, {}, "r", 0, QStringLiteral("USB-cable не подключен"), "-", " ", false, 0},
        {"cable plugged in: reopened",
         plug_in_cable,
         {},
         "y",
         0,
         QStringLiteral("USB-cable подключен"),
         "-",
         " ",
         false,
         0},
        {"cable without device", nullptr, {}, "y", 0, QStringLiteral("USB-cable подключен"), "-", "-", false, 0},
        {"device attached: identified",
         [this] {
             device().set_type('H');
             device().set_version(1, 5);
             port().cable().attach();
         },
         kIdentify, "g", 1, identified, model, "1.5", true, 'H'},
        {"same device again", nullptr, kNoChange, "g", 1, identified, model, "1.5", true, 'H'},
        {"the user's page stays", [this] { form->mn_about->trigger(); }, kNoChange, "g", 3, identified, model, "1.5",
         true, 'H'},
        {"another version", [this] { device().set_version(1, 6); }, kIdentify, "g", 1, identified, model, "1.6", true,
         'H'},
        {"cable pulled",
         [this] { port().cable().unplug(); },
         {},
         "r",
         0,
         QStringLiteral("USB-cable не подключен"),
         model,
         "1.6",
         true,
         0},
        {"still pulled", nullptr, {}, "r", 0, QStringLiteral("USB-cable не подключен"), model, "1.6", true, 0},
        {"cable back: reopened",
         [this] { port().cable().plug(); },
         {},
         "y",
         0,
         QStringLiteral("USB-cable подключен"),
         model,
         "1.6",
         true,
         0},
        {"identified again", nullptr, kIdentify, "g", 1, identified, model, "1.6", true, 'H'},
        {"search forces a new identification",
         [this] {
             form->mn_usb_search->trigger();
             // Its end is told in a box of its own.
             EXPECT_EQ(messages.size(), 1);
             messages.clear();
         },
         kIdentify, "g", 1, identified, model, "1.6", true, 'H'},
        {"device taken off",
         [this] { port().cable().detach(); },
         {},
         "y",
         0,
         QStringLiteral("USB-cable подключен"),
         "-",
         "-",
         false,
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before) {
            step.before();
        }
        const bool attached = sim->has_port(com_names::com_name(5)) && port().cable().attached();
        if (attached) {
            EXPECT_EQ(tick(), step.frames);
        } else {
            form->TimerMyTimer();
        }
        EXPECT_EQ(lamps(), step.lamp);
        EXPECT_EQ(page_shown(), step.page);
        EXPECT_EQ(status(), step.status);
        EXPECT_EQ(ui().fw_device_descript->text(), step.model);
        EXPECT_EQ(ui().fw_lbl_cur_ver->text(), step.version);
        EXPECT_EQ(menu_enabled(form->N8), step.mode_menu);
        EXPECT_EQ(shown().device_type, step.type);
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(Monitor, WithoutDeviceOnlyThePresenceCheckGoesOut) {
    start_with_cable();
    port().cable().detach();
    port().clear_log();
    form->TimerMyTimer();
    EXPECT_EQ(port().wire(), (std::vector<std::uint8_t>{0x55, 0x4D, 0x53, 0x45, 0x54, 0x39}));
    EXPECT_FALSE(ui().fw_but_upd->isEnabled());
    EXPECT_EQ(ui().fw_lst_av_vers->count(), 0);
}

TEST_F(Monitor, ACableThatReturnsNothingIsToldApartFromOneWithoutDevice) {
    // Both look alike in the lamp and the status line; the tooltip tells them apart, tick by tick.
    start_with_cable();
    form->TimerMyTimer();
    ASSERT_EQ(lamps(), "g");
    const QString port_tip = QStringLiteral("Порт кабеля: \\\\.\\COM5");
    const QString silent_tip = QStringLiteral(
        "Порт \\\\.\\COM5 (/dev/ttyS4) открыт, но кабель не отвечает: нет даже эха. Кабель вставлен в "
        "этот порт?");
    struct Look {
        const char* name;
        std::function<void()> change;
        bool silent_cable;
    };
    const Look looks[] = {
        {"the port opens, nothing comes back",
         [this] {
             port().cable().set_echo_filter([](std::uint8_t) -> std::optional<std::uint8_t> { return std::nullopt; });
         },
         true},
        {"still nothing", nullptr, true},
        {"the echo back, no device",
         [this] {
             port().cable().set_echo_filter(nullptr);
             port().cable().detach();
         },
         false},
        {"nothing again",
         [this] {
             port().cable().set_echo_filter([](std::uint8_t) -> std::optional<std::uint8_t> { return std::nullopt; });
         },
         true},
    };
    for (const Look& step : looks) {
        SCOPED_TRACE(step.name);
        if (step.change) {
            step.change();
        }
        form->TimerMyTimer();
        EXPECT_EQ(lamps(), "y");
        EXPECT_EQ(status(), QStringLiteral("USB-cable подключен"));
        EXPECT_EQ(page_shown(), 0);
        const QString tip = form->status_lbl->toolTip();
        if (step.silent_cable) {
            EXPECT_EQ(tip, silent_tip);
        } else {
            EXPECT_TRUE(tip.startsWith(port_tip)) << tip.toStdString();
        }
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Monitor, IdentificationKeepsTheSecondVersionReadsAndFillsTheSettings) {
    start_with_cable();
    device().set_type('J');
    device().set_hw_code(3);
    device().set_version(2, 7);
    device().set_param(1, 3);
    device().set_param(2, 2);
    device().set_param(3, 1);
    device().set_param(4, 1);
    device().set_param(5, 125);
    // The first read of the major number fails (its value byte is damaged on the way) and is read
    // again; the identification's own reads give the numbers that are kept.
    device().fault_once(3 + 3 + 2, kiwel_sim::ByteFault::corrupt(0x0F));
    Frames expected = kIdentify;
    expected.insert(expected.begin() + 2, "read 65");
    ASSERT_EQ(tick(), expected);
    EXPECT_EQ(shown().fw_major, 2);
    EXPECT_EQ(shown().fw_minor, 7);
    EXPECT_EQ(shown().hw_code, 3);
    EXPECT_EQ(shown().block_count, 97);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), "2.7");
    EXPECT_EQ(ui().combo_cutoff->currentIndex(), 3);
    EXPECT_EQ(ui().combo_brake->currentIndex(), 2);
    EXPECT_EQ(ui().combo_timing->currentIndex(), 1);
    EXPECT_EQ(ui().combo_direction->currentIndex(), 1);
    EXPECT_EQ(ui().combo_user_cutoff->currentText(), "12.5");
    EXPECT_TRUE(ui().combo_user_cutoff->isEnabled());
    EXPECT_TRUE(form->mn_settings->isEnabled());
}

struct Decision {
    const char* name;
    std::uint8_t type;
    std::uint8_t major, minor;
    const char* model;
    int page;
    bool settings_entry;
    std::uint8_t blocks;
    const char* version;
};

class PageDecision : public Monitor, public ::testing::WithParamInterface<Decision> {};

TEST_P(PageDecision, FromTypeAndVersion) {
    const Decision& d = GetParam();
    start_with_cable();
    device().set_type(d.type);
    device().set_version(d.major, d.minor);
    EXPECT_EQ(tick(), kIdentify);
    EXPECT_EQ(ui().fw_device_descript->text(), d.model);
    EXPECT_EQ(status(), QStringLiteral("Подключен: ") + d.model);
    EXPECT_EQ(lamps(), "g");
    EXPECT_EQ(page_shown(), d.page);
    EXPECT_EQ(form->mn_settings->isEnabled(), d.settings_entry);
    EXPECT_TRUE(menu_enabled(form->N8));
    EXPECT_EQ(shown().block_count, d.blocks);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), d.version);
    if (d.page == 2) {
        // The catalogue showed the page once and the monitor once more.
        EXPECT_EQ(form->current_page(), 2);
        EXPECT_EQ(form->previous_page(), 2);
    }
}

const Decision kDecisions[] = {
    {"programming card", 'F', 1, 5, "Kiwel Prog Card", 2, false, 97, "1.5"},
    {"programming card without firmware", 'F', 0, 0, "Kiwel Prog Card", 2, false, 97, "0.0"},
    {"ESC", 'G', 1, 5, "Kiwel ESC", 1, true, 97, "1.5"},
    {"Kiwel 20", 'H', 1, 5, "Tervan Kiwel 20", 1, true, 97, "1.5"},
    {"Kiwel 40", 'I', 1, 12, "Tervan Kiwel 40", 1, true, 97, "1.12"},
    {"Kiwel 70", 'J', 3, 0, "Tervan Kiwel 70", 1, true, 97, "3.0"},
    {"R series", 'K', 1, 5, "Tervan R-series", 1, true, 33, "1.5"},
    {"unknown type", 'Z', 1, 5, "Unsupported Device", 1, true, 0, "1.5"},
    {"version 0.0 gets the firmware page", 'G', 0, 0, "Kiwel ESC", 2, false, 97, "0.0"},
    {"version 0.12 is firmware", 'H', 0, 12, "Tervan Kiwel 20", 1, true, 97, "0.12"},
    {"version sum beyond a byte", 'H', 200, 56, "Tervan Kiwel 20", 1, true, 97, "200.56"},
};

INSTANTIATE_TEST_SUITE_P(Monitor, PageDecision, ::testing::ValuesIn(kDecisions), NameOfCase());

TEST_F(Monitor, UnknownTypeKeepsTheBlockCountOfTheDeviceBefore) {
    start_with_cable();
    device().set_type('K');
    tick();
    ASSERT_EQ(shown().block_count, 33);
    device().set_type('X');
    EXPECT_EQ(tick(), kIdentify);
    EXPECT_EQ(shown().block_count, 33);
    EXPECT_EQ(ui().fw_device_descript->text(), "Unsupported Device");
}

TEST_F(Monitor, TypeCodeZeroIsIdentifiedOnEveryTick) {
    start_with_cable();
    device().set_type(0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tick(), kIdentify);
        EXPECT_EQ(shown().device_type, 0);
        EXPECT_EQ(ui().fw_device_descript->text(), "Unsupported Device");
        EXPECT_EQ(lamps(), "g");
    }
    device().set_type('G');
    EXPECT_EQ(tick(), kIdentify);
    EXPECT_EQ(tick(), kNoChange);
}

TEST_F(Monitor, WrongCheckBytesLookLikeNoDeviceUntilTheyStop) {
    start_with_cable();
    tick();
    ASSERT_EQ(lamps(), "g");
    device().fault_every_reply(3, kiwel_sim::ByteFault::corrupt());
    // A device that was there is asked three times before it counts as gone.
    EXPECT_EQ(tick(), (Frames{"check", "check", "check"}));
    EXPECT_EQ(lamps(), "y");
    EXPECT_EQ(page_shown(), 0);
    EXPECT_EQ(shown().device_type, 0);
    device().clear_byte_faults();
    EXPECT_EQ(tick(), kIdentify);
    EXPECT_EQ(lamps(), "g");
}

TEST_F(Monitor, ADeviceFallingSilentDuringIdentification) {
    start_with_cable();
    device().set_type('I');
    device().set_version(2, 1);
    // It answers the check and the first three reads, then nothing. The major number is read three
    // times, then the identification stops: nothing that was not read is shown.
    device().stop_answering_after(4);
    EXPECT_EQ(tick(), (Frames{"check", "read 64", "read 65", "read 66", "read 65", "read 65", "read 65"}));
    EXPECT_EQ(shown().device_type, 0);
    EXPECT_EQ(shown().fw_major, 0);
    EXPECT_EQ(lamps(), "r") << "the lamp as the start left it: no device was identified";
    EXPECT_EQ(page_shown(), 0);
    EXPECT_EQ(ui().fw_device_descript->text(), "-");
    // Still silent: one check, and the cable without a device.
    EXPECT_EQ(tick(), kCheck);
    EXPECT_EQ(lamps(), "y");
    // Answering again: identified properly.
    device().keep_answering();
    EXPECT_EQ(tick(), kIdentify);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), "2.1");
    EXPECT_EQ(page_shown(), 1);
}

TEST_F(Monitor, AReplyTooLateCostsOneExchangeAndNoMore) {
    start_with_cable();
    tick();
    // The acknowledgement's first byte comes after the check has given up; the check is asked again
    // and the device stays.
    device().fault_once(1, kiwel_sim::ByteFault::delay(150'000));
    Frames expected = kNoChange;
    expected.insert(expected.begin(), "check");
    EXPECT_EQ(tick(), expected);
    EXPECT_EQ(lamps(), "g");
    EXPECT_EQ(page_shown(), 1);
    sim->advance(1'000'000);
    EXPECT_EQ(tick(), kNoChange);
}

TEST_F(Monitor, ALostOrLatePresenceReplyKeepsTheDevice) {
    struct Case {
        const char* name;
        kiwel_sim::ByteFault fault;
        int checks;
    };
    // The cable returns what it is sent behind the device's replies: the checks asked while a reply is
    // late come back after it, and only the first check counts as unanswered.
    const Case cases[] = {
        {"the reply lost", kiwel_sim::ByteFault::drop(), 2},
        {"the reply 700 ms late", kiwel_sim::ByteFault::delay(700'000), 2},
        {"the reply 1.5 s late", kiwel_sim::ByteFault::delay(1'500'000), 4},
    };
    start_with_cable();
    tick();
    ASSERT_EQ(page_shown(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device().fault_once(1, c.fault);
        Frames expected = kNoChange;
        expected.insert(expected.begin(), c.checks - 1, "check");
        EXPECT_EQ(tick(), expected);
        EXPECT_EQ(lamps(), "g");
        EXPECT_EQ(page_shown(), 1);
        EXPECT_EQ(status(), QStringLiteral("Подключен: Kiwel ESC"));
        EXPECT_EQ(shown().device_type, 'G');
        // Half a second on, the next tick finds the line in step.
        sim->advance(500'000);
        EXPECT_EQ(tick(), kNoChange);
        EXPECT_EQ(page_shown(), 1);
    }
}

TEST_F(Monitor, UnpluggedInTheMiddleOfATick) {
    start_with_cable();
    // The cable comes out after the check and two reads went out.
    port().cable().unplug_after(6 * 3);
    form->TimerMyTimer();
    // The check and the type were answered, the version was not: nothing is identified, and the lamp is
    // as the start left it.
    EXPECT_EQ(lamps(), "r");
    EXPECT_EQ(shown().device_type, 0);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), " ") << "the label keeps what it showed";
    form->TimerMyTimer();
    EXPECT_EQ(lamps(), "r");
    EXPECT_EQ(status(), QStringLiteral("USB-cable не подключен"));
    port().cable().plug();
    form->TimerMyTimer();
    EXPECT_EQ(lamps(), "y");
    form->TimerMyTimer();
    EXPECT_EQ(lamps(), "g");
}

TEST_F(Monitor, ReopensThePortNamedInTheFileAtThatTick) {
    start_with_cable();
    cable_on(9);
    port().cable().unplug();
    form->TimerMyTimer();
    EXPECT_EQ(lamps(), "r");
    write_ini_port("\\\\.\\COM9");
    form->TimerMyTimer();
    EXPECT_EQ(lamps(), "y");
    EXPECT_TRUE(sim->port(com_names::com_name(9)).is_open());
}

TEST_F(Monitor, TicksWaitWhileAMessageIsOpen) {
    start_with_cable();
    form->TimerMyTimer();
    ASSERT_EQ(lamps(), "g");
    bool waited = false;
    int timeouts = 0;
    QObject::connect(form->TimerMy, &QTimer::timeout, form.get(), [&timeouts] { ++timeouts; });
    message_box::set_message_hook(nullptr);
    message_box::set_hook([this, &waited, &timeouts](const QString&) {
        // While the message is open the event loop runs, and with it the timer: it fires twice.
        port().cable().detach();
        waited = QTest::qWaitFor([&timeouts] { return timeouts >= 2; }, 30000);
    });
    error_guard::guarded([] { throw AppError("something went wrong"); });
    ASSERT_TRUE(waited);
    // No tick ran meanwhile: the device's absence has not been noticed yet.
    EXPECT_EQ(lamps(), "g");
    EXPECT_TRUE(QTest::qWaitFor([this] { return lamps() == "y"; }, 10000));
}

}  // namespace
