// SPDX-License-Identifier: GPL-3.0-or-later
// The window with its exchanges on the line thread, as the program runs it: the window goes on handling
// its events while an exchange runs, a tick never starts beside another job, the user's requests wait
// for the line and go after it, and an upload keeps its guarantees (no tick between its blocks, input
// dropped, no close). The line thread is held inside an exchange by the simulated device, so that each
// test knows exactly what runs when.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hex_section.h"
#include "package_writer.h"
#include "test_names.h"
#include "window_fixture.h"

namespace {

using Frames = std::vector<std::string>;
using kiwel_sim::Frame;
using kiwel_sim::FrameKind;

// Holds the line thread inside an exchange until the test lets it go.
class Gate {
public:
    void hold() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    // Whether the line thread is held now; waits a while for it to get there.
    bool entered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_entered; });
    }
    void release() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

const Frames kIdentification = {"check",   "read 64", "read 65", "read 66", "read 65", "read 66", "read 69",
                                "read 70", "read 71", "read 1",  "read 2",  "read 3",  "read 4",  "read 5"};

class LineThreadWindow : public WindowTest {
protected:
    void SetUp() override {
        LineThread::set_default_mode(LineThread::Mode::Thread);
        WindowTest::SetUp();
    }
    void TearDown() override {
        gate.release();
        WindowTest::TearDown();
        LineThread::set_default_mode(LineThread::Mode::Inline);
    }

    // Starts the window and waits for its start-up; the monitor's timer is stopped: ticks are stepped
    // by the test.
    void start_window() {
        start();
        form->TimerMy->stop();
        ASSERT_TRUE(idle());
    }
    // Waits until no job runs and every result has been shown.
    bool idle() {
        return QTest::qWaitFor([this] { return !form->line().busy(); }, 20000);
    }
    // Holds the line thread at the first frame of `kind` the device receives from now on.
    void hold_at(FrameKind kind, int nth = 1) {
        device().set_frame_observer([this, kind, nth, seen = 0](const Frame& frame) mutable {
            if (frame.kind == kind && ++seen == nth) {
                gate.hold();
            }
        });
    }
    // How often the window handled its events in `ms` milliseconds.
    static int events_handled_in(int ms) {
        QTimer desktop;
        int answered = 0;
        QObject::connect(&desktop, &QTimer::timeout, [&answered] { ++answered; });
        desktop.start(0);
        QTest::qWait(ms);
        return answered;
    }

    Gate gate;
};

TEST_F(LineThreadWindow, TheWindowAnswersWhileATickWaitsAndTicksDoNotPileUp) {
    remembered_kiwel20();
    start_window();
    device().clear_frames();
    hold_at(FrameKind::Check);
    form->TimerMyTimer();
    ASSERT_TRUE(gate.entered());
    EXPECT_GT(events_handled_in(50), 0) << "the window handles events while the line is held";
    for (int i = 0; i < 5; ++i) {
        form->TimerMyTimer();  // the monitor's timer firing meanwhile
    }
    EXPECT_TRUE(form->line().busy());
    gate.release();
    ASSERT_TRUE(idle());
    EXPECT_EQ(device().describe(), kIdentification) << "one tick, and none after it";
    EXPECT_EQ(shown().device_type, 'H');
    EXPECT_EQ(page_shown(), 1);
}

struct PickCase {
    const char* name;
    bool device_stays;
    Frames frames;  // the tick's, then what the pick sends once the tick has ended
};

class PickDuringATick : public LineThreadWindow, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickDuringATick, WaitsForTheTickAndGoesWhileItsListIsThere) {
    const PickCase& c = GetParam();
    kiwel_sim::Device& kiwel20 = remembered_kiwel20();
    start_window();
    form->TimerMyTimer();
    ASSERT_TRUE(idle());
    ASSERT_EQ(page_shown(), 1);
    device().clear_frames();
    kiwel20.set_silent(!c.device_stays);
    hold_at(FrameKind::Check);
    form->TimerMyTimer();
    ASSERT_TRUE(gate.entered());
    // The user picks "Жёсткий" (entry 2) while the tick runs.
    ui().combo_brake->setCurrentIndex(2);
    form->settings_page().combo_brakeChange();
    gate.release();
    ASSERT_TRUE(idle());
    EXPECT_EQ(device().describe(), c.frames);
    if (c.device_stays) {
        EXPECT_EQ(device().param(2), 2);
        EXPECT_EQ(ui().combo_brake->currentIndex(), 2);
    } else {
        EXPECT_EQ(page_shown(), 0);
    }
}

const PickCase kPicks[] = {
    {"the device still there: written after the tick",
     true,
     {"check", "read 64", "read 65", "read 66", "write 2=2", "read 2"}},
    {"the device gone: its list went with it, nothing written", false, {"check", "check", "check"}},
};

INSTANTIATE_TEST_SUITE_P(LineThreadWindow, PickDuringATick, ::testing::ValuesIn(kPicks), NameOfCase());

TEST_F(LineThreadWindow, AnUploadKeepsTheLineDropsInputAndRefusesToClose) {
    remembered_kiwel20();
    start_window();
    form->TimerMyTimer();
    ASSERT_TRUE(idle());
    const package_writer::Header header{'H', 1, 6, 1, "test", true};
    const std::string text = package_writer::sample_package(header, 0);
    write_file("fw.upd", text);
    list_packages();
    ASSERT_EQ(form->firmware_page().upd_files().size(), 1U);
    ui().fw_lst_av_vers->setCurrentRow(0);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    device().clear_frames();
    device().clear_image();
    hold_at(FrameKind::Block, 3);

    ui().fw_but_upd->click();
    ASSERT_TRUE(gate.entered());
    // While block 3 goes out: the monitor's timer and a tick stepped by hand start nothing, a click and
    // a key on the button are dropped, and the window stays.
    form->TimerMyTimer();
    const QPointF at(ui().fw_but_upd->rect().center());
    QCoreApplication::postEvent(ui().fw_but_upd, new QMouseEvent(QEvent::MouseButtonPress, at, at, Qt::LeftButton,
                                                                 Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(ui().fw_but_upd, new QMouseEvent(QEvent::MouseButtonRelease, at, at, Qt::LeftButton,
                                                                 Qt::NoButton, Qt::NoModifier));
    QCoreApplication::postEvent(ui().fw_but_upd,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    EXPECT_FALSE(form->close());
    EXPECT_GT(events_handled_in(50), 0);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(status(), QStringLiteral("Дождитесь конца обновления"));
    EXPECT_FALSE(form->TimerMy->isActive());
    gate.release();

    // The upload ends when the monitor's timer runs again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->TimerMy->isActive() && !form->line().busy(); }, 20000));
    form->TimerMy->stop();
    QTest::qWait(50);  // input still queued, if any, is delivered now
    ASSERT_TRUE(idle());
    Frames expected(97, "block");
    for (const char* read : {"read 65", "read 66", "read 1", "read 2", "read 3", "read 4", "read 5"}) {
        expected.emplace_back(read);
    }
    EXPECT_EQ(device().describe(), expected);
    EXPECT_EQ(device().image(), package::read_hex_section(text).blocks);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), QStringLiteral("1.6"));
    EXPECT_EQ(form->ProgressBar->value(), 97);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(form->close()) << "once it has ended, the window closes";
}

TEST_F(LineThreadWindow, ACloseWaitsForTheRunningExchangeAndThenClosesThePort) {
    remembered_kiwel20();
    start_window();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    hold_at(FrameKind::Read);
    form->TimerMyTimer();
    ASSERT_TRUE(gate.entered());
    // The exchange goes on a moment after the close has begun to wait for it.
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.release();
    });
    EXPECT_TRUE(form->close());
    later.join();
    EXPECT_EQ(link().handle(), port_os::kNoHandle) << "the port is closed";
    // The tick was not carried on to its identification: the window was closing.
    const Frames frames = device().describe();
    EXPECT_LT(frames.size(), kIdentification.size());
}

}  // namespace
