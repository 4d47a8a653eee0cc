// SPDX-License-Identifier: GPL-3.0-or-later
// Keys and the mouse wheel reach only the page the user sees. A control that had the keyboard focus
// when its page was hidden (for the about page, the firmware page, or because the device went away)
// must not turn a key into a write to the device, an upload or an open drop-down; and the wheel over
// a list the user has not clicked changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <tuple>

#include "package_writer.h"
#include "test_names.h"
#include "window_fixture.h"

namespace {

// Each case gives the focus to one control and then hides its page through change_page; crossed
// with the Input cases below, it gives one test per pair, which sends the key and checks that
// nothing reacted.
struct FocusCase {
    const char* name;
    const char* control;  // object name of the control that has the focus
    bool on_firmware_page;
    // Takes the test as well as the form because detach_device has to reach the fixture's cable;
    // the menu cases use the form alone.
    std::function<void(WindowTest&, TForm1&)> change_page;
};

struct Input {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// GoogleTest finds this overload by argument type and shows the name for a parameter instead of
// the struct's raw bytes.
void PrintTo(const FocusCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const Input& c, std::ostream* os) {
    *os << c.name;
}

class PageInput : public WindowTest, public ::testing::WithParamInterface<std::tuple<FocusCase, Input>> {
public:
    using WindowTest::port;

    void SetUp() override {
        WindowTest::SetUp();
        remembered_kiwel20();
        write_file("kiwel20.upd", package_writer::sample_package({'H', 1, 6, 1, "", true}));
        start();
        // With the timer stopped, its timeouts add no frames while a test counts them; the handler
        // is called by hand wherever a poll is needed.
        form->TimerMy->stop();
        form->TimerMyTimer();
        ASSERT_EQ(shown().device_type, 'H');
        form->show();
        form->activateWindow();
        // A widget reports hasFocus() only in the active window, so the focus checks depend on
        // this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
};

void detach_device(WindowTest& test, TForm1& w) {
    // The cast holds because only PageInput tests pass themselves in, and that class makes port()
    // public for this free function.
    static_cast<PageInput&>(test).port().cable().detach();
    w.TimerMyTimer();
}

const FocusCase kFocus[] = {
    {"brake list, then the about page", "combo_brake", false, [](WindowTest&, TForm1& w) { w.mn_about->trigger(); }},
    {"brake list, then the firmware page", "combo_brake", false,
     [](WindowTest&, TForm1& w) { w.mn_fw_load->trigger(); }},
    {"brake list, then the device goes", "combo_brake", false, detach_device},
    {"cutoff list, then the about page", "combo_cutoff", false, [](WindowTest&, TForm1& w) { w.mn_about->trigger(); }},
    {"update button, then the about page", "fw_but_upd", true, [](WindowTest&, TForm1& w) { w.mn_about->trigger(); }},
    {"update button, then the device goes", "fw_but_upd", true, detach_device},
    {"version list, then the settings page", "fw_lst_av_vers", true,
     [](WindowTest&, TForm1& w) { w.mn_settings->trigger(); }},
};

const Input kInputs[] = {
    {"Down", Qt::Key_Down, Qt::NoModifier},   {"Up", Qt::Key_Up, Qt::NoModifier},
    {"Space", Qt::Key_Space, Qt::NoModifier}, {"Return", Qt::Key_Return, Qt::NoModifier},
    {"F4", Qt::Key_F4, Qt::NoModifier},       {"Alt+Down", Qt::Key_Down, Qt::AltModifier},
    {"End", Qt::Key_End, Qt::NoModifier},
};

TEST_P(PageInput, AHiddenControlTakesNoKeys) {
    const auto& [focus, input] = GetParam();
    if (focus.on_firmware_page) {
        list_packages();
        ui().fw_lst_av_vers->setCurrentRow(0);
        // A disabled button would not accept the focus, and the case would then test nothing.
        ASSERT_TRUE(ui().fw_but_upd->isEnabled());
    }
    auto* control = find<QWidget>(focus.control);
    control->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(control->hasFocus());
    focus.change_page(*this, *form);
    // The row is read only after this wait, so a listing still under way is not mistaken for an
    // effect of the key.
    wait_for_packages();
    const int row = ui().fw_lst_av_vers->currentRow();

    // Drops the frames sent by the page change, leaving only those the key causes.
    port().cable().clear_line_frames();
    // Sent to the window, not to the control, so that Qt picks the receiver by focus as it does
    // for a real key.
    QTest::keyClick(form->windowHandle(), input.key, input.modifiers);
    QCoreApplication::processEvents();

    // The message is evaluated only on failure, when there is a frame for front() to return.
    EXPECT_TRUE(port().cable().line_frames().empty()) << port().cable().line_frames().front().describe();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(control->hasFocus());
    EXPECT_EQ(ui().fw_lst_av_vers->currentRow(), row);
}

INSTANTIATE_TEST_SUITE_P(Window, PageInput,
                         ::testing::Combine(::testing::ValuesIn(kFocus), ::testing::ValuesIn(kInputs)),
                         [](const auto& test) {
                             // Seven focus cases times seven inputs make 49 tests; both names are
                             // needed because each one alone recurs seven times.
                             return test_name(std::get<0>(test.param).name) + "__" +
                                    test_name(std::get<1>(test.param).name);
                         });

// Reuses SetUp without a parameter, which works because SetUp never calls GetParam().
class Wheel : public PageInput {};

TEST_F(Wheel, OverAListTheUserHasNotClickedChangesNothing) {
    for (const char* name : {"combo_cutoff", "combo_brake", "combo_timing", "combo_direction", "combo_user_cutoff"}) {
        SCOPED_TRACE(name);
        auto* combo = find<QComboBox>(name);
        // A disabled list ignores the wheel anyway, which would make the checks below pass without
        // proof.
        combo->setEnabled(true);
        const int before = combo->currentIndex();
        port().cable().clear_line_frames();
        // One wheel notch each way: a list already at its first or last entry could move in one
        // direction only.
        for (int delta : {-120, 120}) {
            const QPointF at = QPointF(combo->rect().center());
            QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(combo, &wheel);
        }
        EXPECT_EQ(combo->currentIndex(), before);
        EXPECT_TRUE(port().cable().line_frames().empty());
        EXPECT_FALSE(combo->hasFocus());
    }
}

}  // namespace
