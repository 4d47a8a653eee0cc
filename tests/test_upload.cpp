// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware upload against the simulated device: the image the device received, the progress bar,
// the retries, and every way an upload can end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "hex_section.h"
#include "package_writer.h"
#include "test_names.h"
#include "window_fixture.h"

namespace {

using Frames = std::vector<std::string>;
using Blocks = std::vector<FirmwareBlock>;

struct Package {
    std::string text;
    Blocks blocks;
};

// A package of made-up firmware for a device type, as kiwel-mkupd writes it: a whole image of the type
// unless `count` says otherwise, ending in the version tag from which the simulated device learns the
// version it runs once it holds the image exactly.
Package make_package(std::uint8_t type, const std::string& version, std::size_t count = 0, bool crlf = true,
                     std::uint8_t hw = 1) {
    const auto [major, minor] = package::version_numbers("V=" + version);
    const package_writer::Header header{
        type, static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor), hw, "test", crlf};
    Package p;
    p.text = package_writer::sample_package(header, count);
    p.blocks = package::read_hex_section(p.text).blocks;
    return p;
}

// `text` with its version line (line 2) replaced.
std::string with_version_line(std::string text, const std::string& line) {
    const std::size_t start = text.find('\n', text.find('\n') + 1) + 1;
    return text.replace(start, text.find('\r', start) - start, line);
}

const Frames kReadBack = {"read 65", "read 66", "read 1", "read 2", "read 3", "read 4", "read 5"};
// What a failed upload says: the first line as it always was, then what it means for the device.
const QString kFailed = QStringLiteral("Ошибка подключения!\n");

class Upload : public WindowTest {
protected:
    // A Kiwel 20 (type H, hardware 1) at version 1.5, identified, on the firmware page.
    void SetUp() override {
        WindowTest::SetUp();
        remembered_kiwel20();
        start();
        form->TimerMyTimer();
        ASSERT_EQ(shown().device_type, 'H');
    }

    // Lists the packages and selects the one named.
    void select(const std::string& name) {
        list_packages();
        const auto& files = form->firmware_page().upd_files();
        const auto it = std::find(files.begin(), files.end(), name);
        ASSERT_NE(it, files.end()) << name;
        ui().fw_lst_av_vers->setCurrentRow(static_cast<int>(it - files.begin()));
    }

    // Presses "Обновить"; returns the frames the device received.
    Frames run_upload() {
        device().clear_frames();
        device().clear_image();
        ui().fw_but_upd->click();
        return device().describe();
    }

    static Frames blocks_then_read_back(int blocks) {
        Frames frames(static_cast<std::size_t>(blocks), "block");
        frames.insert(frames.end(), kReadBack.begin(), kReadBack.end());
        return frames;
    }

    // The whole reply to the `block`-th block frame (from 1) of the next upload is lost.
    void lose_reply_to_block(int block) {
        device().set_frame_observer([this, block, n = 0](const kiwel_sim::Frame& f) mutable {
            if (f.kind == kiwel_sim::FrameKind::Block && ++n == block - 1) {
                for (int b = 1; b <= 3; ++b) {
                    device().fault_once(b, kiwel_sim::ByteFault::drop());
                }
            }
        });
    }

    // The controls that an upload locks and gives back.
    void expect_unlocked(bool button) {
        EXPECT_EQ(ui().fw_but_upd->isEnabled(), button);
        EXPECT_TRUE(ui().fw_lst_av_vers->isEnabled());
        EXPECT_TRUE(menu_enabled(form->N1));
        EXPECT_TRUE(menu_enabled(form->N8));
        EXPECT_TRUE(menu_enabled(form->N6));
        EXPECT_TRUE(form->TimerMy->isActive());
        EXPECT_TRUE(form->ProgressBar->isHidden());
    }

    // While blocks arrive: what the window showed at each one.
    struct Watch {
        bool timer_ran = false;
        bool controls_unlocked = false;
        std::vector<int> progress;  // the bar's value as each block arrived
        int maximum = -1;
    };
    void watch_blocks(Watch& watch, std::function<void(int)> after_block = nullptr) {
        device().set_frame_observer([this, &watch, after_block, blocks = 0](const kiwel_sim::Frame& frame) mutable {
            if (frame.kind != kiwel_sim::FrameKind::Block) {
                return;
            }
            watch.timer_ran |= form->TimerMy->isActive();
            watch.controls_unlocked |= ui().fw_but_upd->isEnabled() || ui().fw_lst_av_vers->isEnabled() ||
                                       menu_enabled(form->N1) || menu_enabled(form->N8) || menu_enabled(form->N6);
            if (!form->ProgressBar->isHidden()) {
                watch.progress.push_back(form->ProgressBar->value());
                watch.maximum = form->ProgressBar->maximum();
            }
            if (after_block) {
                after_block(++blocks);
            }
        });
    }
};

TEST_F(Upload, AGoodPackageArrivesWholeAndTheDeviceIsReadBack) {
    // A package as kiwel-mkupd writes it: the simulated device reports the version it carries once the
    // whole image is there.
    const std::string text = package_writer::sample_package({'H', 1, 6, 1, "test", true});
    write_file("kiwel20.upd", text);
    select("kiwel20.upd");
    Watch watch;
    watch_blocks(watch);
    device().set_param(2, 2);

    EXPECT_EQ(run_upload(), blocks_then_read_back(97));
    EXPECT_EQ(device().image(), package::read_hex_section(text).blocks);
    EXPECT_FALSE(watch.timer_ran);
    EXPECT_EQ(watch.maximum, 97);
    std::vector<int> expected_progress(97);
    for (int i = 0; i < 97; ++i) {
        expected_progress[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(watch.progress, expected_progress);
    EXPECT_EQ(form->ProgressBar->value(), 97);

    EXPECT_TRUE(messages.isEmpty());
    // No box: the status line says it, with the version the device reported.
    EXPECT_EQ(status(), QStringLiteral("Прошивка обновлена до версии 1.6"));
    expect_unlocked(true);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), "1.6");
    EXPECT_EQ(shown().fw_major, 1);
    EXPECT_EQ(shown().fw_minor, 6);
    EXPECT_EQ(ui().combo_brake->currentIndex(), 2);
    EXPECT_TRUE(form->mn_settings->isEnabled());
    EXPECT_EQ(page_shown(), 2);
    // The next tick finds the device as the upload left it.
    device().clear_frames();
    form->TimerMyTimer();
    EXPECT_EQ(device().describe(), (Frames{"check", "read 64", "read 65", "read 66"}));
    EXPECT_EQ(status(), QStringLiteral("Прошивка обновлена до версии 1.6")) << "and the status line stays";
}

TEST_F(Upload, TheControlsStayLockedWhileBlocksGoOut) {
    write_file("kiwel20.upd", make_package('H', "1.6").text);
    select("kiwel20.upd");
    Watch watch;
    watch_blocks(watch);
    run_upload();
    EXPECT_FALSE(watch.timer_ran);
    EXPECT_FALSE(watch.controls_unlocked);
    EXPECT_EQ(watch.progress.size(), 97U);
}

struct EndCase {
    const char* name;
    std::uint8_t type;
    const char* version;  // the package's, which the device reports after the upload
    std::size_t blocks;
    bool settings_entry;
    bool searched;  // the catalogue was rebuilt
};

class UploadEnd : public Upload, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UploadEnd, SettlesTheSettingsEntry) {
    const EndCase& c = GetParam();
    device().set_type(c.type);
    form->TimerMyTimer();
    // Versions 0.0 and 0.1 are older than the device's 1.5: the user says yes to them.
    answer_yes = true;
    const Package p = make_package(c.type, c.version);
    write_file("fw.upd", p.text);
    select("fw.upd");
    ui().fw_lst_av_vers->addItem(QStringLiteral("marker"));  // gone if the catalogue was rebuilt
    EXPECT_EQ(run_upload(), blocks_then_read_back(static_cast<int>(c.blocks)));
    wait_for_packages();
    EXPECT_EQ(device().image(), p.blocks);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), c.version);
    EXPECT_EQ(form->mn_settings->isEnabled(), c.settings_entry);
    EXPECT_EQ(ui().fw_lst_av_vers->findItems(QStringLiteral("marker"), Qt::MatchExactly).isEmpty(), c.searched);
    EXPECT_EQ(page_shown(), 2);
    expect_unlocked(true);
    EXPECT_TRUE(messages.isEmpty());
}

const EndCase kEnds[] = {
    {"R series of 33 blocks", 'K', "2.0", 33, true, false},
    {"programming card", 'F', "2.0", 97, false, true},
    {"a package of version 0.0: no firmware afterwards", 'H', "0.0", 97, false, true},
    {"version 0.1 is firmware", 'H', "0.1", 97, true, false},
};

INSTANTIATE_TEST_SUITE_P(Upload, UploadEnd, ::testing::ValuesIn(kEnds), NameOfCase());

TEST_F(Upload, ABlockTakenAtTheTenthCallCountsAsSent) {
    const Package p = make_package('H', "1.6");
    write_file("fw.upd", p.text);
    select("fw.upd");
    device().refuse_blocks(9);
    Frames expected(97 + 9, "block");
    expected.insert(expected.end(), kReadBack.begin(), kReadBack.end());
    EXPECT_EQ(run_upload(), expected);
    EXPECT_EQ(device().image(), p.blocks);
    EXPECT_TRUE(messages.isEmpty());
    expect_unlocked(true);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), "1.6");
}

// How an upload that could not store a block ends: the box says what happened and what the device holds
// now, the version and settings are read back, and the button stays off until the list is searched again.
struct BlockFailure {
    const char* name;
    std::size_t taken;  // blocks the device takes before the fault
    std::function<void(kiwel_sim::SimPort&)> fault;
    std::size_t stored;   // blocks the device holds afterwards
    const char* why;      // a part of the box's second line
    const char* held;     // its third line
    const char* version;  // the version label afterwards
    const char* title;    // the box's caption
};

class UploadFails : public Upload, public ::testing::WithParamInterface<BlockFailure> {};

TEST_P(UploadFails, SaysWhatHappenedAndWhatTheDeviceHolds) {
    const BlockFailure& c = GetParam();
    const Package p = make_package('H', "1.6");
    write_file("fw.upd", p.text);
    select("fw.upd");
    device().set_param(3, 2);
    int blocks_seen = 0;
    device().set_frame_observer([&](const kiwel_sim::Frame& frame) {
        if (frame.kind == kiwel_sim::FrameKind::Block && ++blocks_seen == static_cast<int>(c.taken)) {
            c.fault(port());
        }
    });
    if (c.taken == 0) {
        c.fault(port());
    }
    run_upload();
    EXPECT_TRUE(device().image() == Blocks(p.blocks.begin(), p.blocks.begin() + static_cast<std::ptrdiff_t>(c.stored)))
        << "the device holds " << device().image().size() << " blocks";
    ASSERT_EQ(messages.size(), 1);
    const QStringList lines = messages.front().split('\n');
    ASSERT_EQ(lines.size(), 4) << messages.front().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Ошибка подключения!"));
    EXPECT_EQ(boxes.front().title, QString::fromUtf8(c.title));
    EXPECT_EQ(boxes.front().icon, message_box::Icon::Critical);
    EXPECT_TRUE(lines[1].contains(QString::fromUtf8(c.why))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("блок %1 из 97").arg(c.taken + 1))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QString::fromUtf8(c.held));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("«Режим» → «Прошивка»"))) << lines[3].toStdString();
    expect_unlocked(false);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), c.version);
    // Settings that could not be read back afterwards are named in the status line's tooltip.
    const QString tip = form->status_lbl->toolTip();
    EXPECT_EQ(tip.contains(QStringLiteral("Не удалось прочитать с устройства: «Отсечка», «Тормоз», «Тайминг», "
                                          "«Вращение», «Отсечка в вольтах».")),
              std::string(c.version) == "-")
        << tip.toStdString();
    // Nothing but a new search gives the button back.
    list_packages();
    EXPECT_TRUE(ui().fw_but_upd->isEnabled());
}

// Ten refusals in a row, each after a stray byte: a whole refusal, whatever noise comes with it.
void refusals_after_noise(kiwel_sim::SimPort& p) {
    p.device().refuse_blocks(10);
    for (int refusal = 1; refusal <= 10; ++refusal) {
        p.device().fault_once(3 * refusal - 2, kiwel_sim::ByteFault::junk_before(0x5A));
    }
}

// Ten refusals in a row, each with its check byte damaged: the nth reply byte from now on is a
// refusal's third byte when n is a multiple of three.
void damaged_refusals(kiwel_sim::SimPort& p) {
    p.device().refuse_blocks(10);
    for (int refusal = 1; refusal <= 10; ++refusal) {
        p.device().fault_once(3 * refusal, kiwel_sim::ByteFault::corrupt(0x01));
    }
}

const BlockFailure kBlockFailures[] = {
    {"the third block refused ten times", 2, [](kiwel_sim::SimPort& p) { p.device().refuse_blocks(10); }, 2,
     "10 раз отказалось принять", "Прошивка в устройстве теперь неполная.", "0.0", "Устройство не приняло прошивку"},
    {"the first block refused ten times", 0, [](kiwel_sim::SimPort& p) { p.device().refuse_blocks(10); }, 0,
     "отказалось принять", "Прошивка в устройстве не изменилась.", "1.5", "Устройство не приняло прошивку"},
    {"ten refusals of the first block, each after a stray byte", 0, refusals_after_noise, 0,
     "10 раз отказалось принять", "Прошивка в устройстве не изменилась.", "1.5", "Устройство не приняло прошивку"},
    // The cable comes out right after the last block went (the count starts with the last byte of block
    // 96): the device holds all of it, but the program cannot know.
    {"the cable pulled at the last block's reply", 96, [](kiwel_sim::SimPort& p) { p.cable().unplug_after(1 + 77); },
     97, "обновление не удалось подтвердить", "Прошивка в устройстве может быть полной, но это не подтверждено.", "-",
     "Кабель отключился"},
    // A damaged refusal may have been an acknowledgement: the device may hold the block.
    {"ten refusals of the first block, each damaged", 0, damaged_refusals, 0, "10 раз пришёл искажённым",
     "Прошивка в устройстве могла измениться.", "1.5", "Ответы устройства искажены"},
    // Taken off the cable, as a device whose power failed: it hears nothing more.
    {"gone from the fortieth block", 39, [](kiwel_sim::SimPort& p) { p.cable().detach(); }, 39, "перестало отвечать",
     "Прошивка в устройстве теперь неполная.", "-", "Устройство не отвечает"},
    // The acknowledgement of block 40 with its code turned into the refusal's.
    {"a reply that cannot be told", 39,
     [](kiwel_sim::SimPort& p) { p.device().fault_once(2, kiwel_sim::ByteFault::corrupt(0x4F ^ 0x21)); }, 40,
     "мог записаться дважды", "Прошивка в устройстве теперь неполная.", "0.0", "Ответ устройства неясен"},
};

INSTANTIATE_TEST_SUITE_P(Upload, UploadFails, ::testing::ValuesIn(kBlockFailures), NameOfCase());

TEST_F(Upload, TheDeviceUnpluggedInTheMiddle) {
    write_file("fw.upd", make_package('H', "1.6").text);
    select("fw.upd");
    port().cable().unplug_after(77 * 5 + 30);
    run_upload();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().startsWith(kFailed + QStringLiteral("Кабель отключился на блоке 6 из 97")))
        << messages.front().toStdString();
    EXPECT_EQ(device().image().size(), 5U);
    expect_unlocked(false);
    // With nothing to read back, the version is not known and no list shows a setting.
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), "-");
    EXPECT_EQ(ui().combo_brake->currentIndex(), -1);
    // The monitor runs again and notices the missing cable.
    EXPECT_TRUE(QTest::qWaitFor([this] { return lamps() == "r"; }, 10000));
}

TEST_F(Upload, EveryBlockStoredButAnotherVersionReportedIsAFailure) {
    // The header says 1.6, the firmware inside reports 1.7: what the device runs is not the package.
    Package p = make_package('H', "1.7");
    p.text = with_version_line(p.text, "Version=1.6");
    write_file("fw.upd", p.text);
    select("fw.upd");
    EXPECT_EQ(run_upload(), blocks_then_read_back(97));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.front(),
              QStringLiteral("Ошибка обновления!\nВсе блоки отправлены, но устройство сообщает версию 1.7 вместо 1.6: "
                             "прошивка записалась неверно.\nВыберите «Режим» → «Прошивка» и запустите обновление "
                             "ещё раз."));
    EXPECT_EQ(boxes.front().title, QStringLiteral("Прошивка записалась неверно"));
    EXPECT_EQ(boxes.front().icon, message_box::Icon::Critical);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), "1.7");
    expect_unlocked(false);
}

TEST_F(Upload, AnotherVersionHeardAfterTheLastBlockIsSaid) {
    // The header says 1.6, the firmware inside 1.7; the last block's reply is lost, and the version
    // asked then is neither the package's, nor 1.5, nor none.
    Package p = make_package('H', "1.7");
    p.text = with_version_line(p.text, "Version=1.6");
    write_file("fw.upd", p.text);
    select("fw.upd");
    lose_reply_to_block(97);
    run_upload();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes.front().title, QStringLiteral("Устройство сообщает другую версию"));
    EXPECT_TRUE(boxes.front().text.contains(
        QStringLiteral("После блока 97 из 97 устройство сообщает версию 1.7, а не версию файла обновления.")))
        << boxes.front().text.toStdString();
}

TEST_F(Upload, APackageShortOfAWholeImageIsSentOnlyWhenTheUserSaysSo) {
    const Package p = make_package('H', "1.6", 10);
    write_file("fw.upd", p.text);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no, the default");
        questions.clear();
        messages.clear();
        answer_yes = yes;
        select("fw.upd");
        const Frames frames = run_upload();
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions.front().contains(QStringLiteral("10 блоков")) &&
                    questions.front().contains(QStringLiteral("полной прошивке этого устройства 97")))
            << questions.front().toStdString();
        if (!yes) {
            EXPECT_EQ(frames, Frames{});
            EXPECT_TRUE(messages.isEmpty());
            expect_unlocked(true);
            continue;
        }
        // Sent, it leaves the device without a whole image: the version read back says so.
        EXPECT_EQ(frames, blocks_then_read_back(10));
        EXPECT_EQ(device().image(), p.blocks);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.front().contains(QStringLiteral("версию 0.0 вместо 1.6")))
            << messages.front().toStdString();
        expect_unlocked(false);
    }
}

TEST_F(Upload, TheSameVersionOrAnOlderOneGoesOnlyWhenTheUserSaysSo) {
    // The device runs 1.5.
    struct Case {
        const char* version;
        const char* question;  // a part of the question asked
    };
    const Case cases[] = {
        {"1.5", "Устройство уже работает на прошивке 1.5 — той же версии, что в файле обновления fw.upd"},
        {"1.3", "Файл обновления fw.upd — версия 1.3, она старше прошивки 1.5 в устройстве"},
    };
    for (const Case& c : cases) {
        const Package p = make_package('H', c.version);
        write_file("fw.upd", p.text);
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.version) + (yes ? ", yes" : ", no"));
            device().set_version(1, 5);
            form->TimerMyTimer();
            questions.clear();
            messages.clear();
            answer_yes = yes;
            select("fw.upd");
            const Frames frames = run_upload();
            ASSERT_EQ(questions.size(), 1);
            EXPECT_TRUE(questions.front().startsWith(QString::fromUtf8(c.question))) << questions.front().toStdString();
            if (!yes) {
                EXPECT_EQ(frames, Frames{});
                expect_unlocked(true);
                continue;
            }
            // Every reply came whole: that, not the version, confirms the same version's update.
            EXPECT_EQ(frames, blocks_then_read_back(97));
            EXPECT_EQ(device().image(), p.blocks);
            EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
            EXPECT_EQ(status(), QStringLiteral("Прошивка обновлена до версии ") + QString::fromLatin1(c.version));
        }
    }
}

TEST_F(Upload, TheSameVersionOverALostReplyCannotBeConfirmed) {
    // A device that reports 1.5 until an image is whole, and over any other: block 41's acknowledgement
    // is lost, the block goes again and is stored twice, and the device still says 1.5.
    device().keep_old_version(true);
    const Package p = make_package('H', "1.5");
    write_file("fw.upd", p.text);
    answer_yes = true;
    select("fw.upd");
    lose_reply_to_block(41);
    run_upload();
    EXPECT_EQ(device().image().size(), 98U);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes.front().title, QStringLiteral("Обновление не подтверждено"));
    EXPECT_TRUE(boxes.front().text.startsWith(
        QStringLiteral("Все блоки отправлены, и устройство сообщает версию 1.5, но эта версия была у него и до "
                       "обновления, а часть ответов на блоки пришла не целой (1 ответ).")))
        << boxes.front().text.toStdString();
    EXPECT_TRUE(boxes.front().text.endsWith(QStringLiteral("запустите обновление ещё раз.")));
    EXPECT_FALSE(status().contains(QStringLiteral("обновлена"))) << status().toStdString();
    expect_unlocked(false);
}

TEST_F(Upload, APortWithoutALockFileIsSaidAndRootSendsNothingOverIt) {
    sim->set_lock_file(port_os::LockFile::Missing);
    // The port is opened again, now without a lock file.
    device().set_version(1, 5);
    form.reset();
    start();
    form->TimerMyTimer();
    EXPECT_TRUE(form->status_lbl->toolTip().contains(QStringLiteral("без файла блокировки")))
        << form->status_lbl->toolTip().toStdString();
    const Package p = make_package('H', "1.6");
    write_file("fw.upd", p.text);
    select("fw.upd");
    const Frames frames = run_upload();
    if (::geteuid() == 0) {
        EXPECT_EQ(frames, Frames{});
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_TRUE(
            boxes.front().text.contains(QStringLiteral("От имени root прошивка не обновляется без файла "
                                                       "блокировки: ничего не отправлено.")))
            << boxes.front().text.toStdString();
        expect_unlocked(true);
    } else {
        EXPECT_EQ(frames, blocks_then_read_back(97));
    }
    sim->set_lock_file(port_os::LockFile::NotUsed);
}

TEST_F(Upload, AStopRequestedDuringAnUpdateIsCarriedOutWhenItEnds) {
    // As the system asks on a logout or Ctrl+C in the terminal it was started from.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const Package p = make_package('H', "1.6");
    write_file("fw.upd", p.text);
    select("fw.upd");
    bool visible_meanwhile = false;
    device().set_frame_observer([&, blocks = 0](const kiwel_sim::Frame& frame) mutable {
        if (frame.kind == kiwel_sim::FrameKind::Block && ++blocks == 3) {
            form->request_stop();
        }
        if (frame.kind == kiwel_sim::FrameKind::Block && blocks == 50) {
            visible_meanwhile = form->isVisible();
        }
    });
    run_upload();
    device().set_frame_observer(nullptr);
    EXPECT_TRUE(device().image() == p.blocks) << "the update went on to its end";
    EXPECT_TRUE(visible_meanwhile);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 2000)) << "then the window closed";
}

TEST_F(Upload, AStopRequestedWhileAFailureBoxIsOpenClosesTheBoxThenTheWindow) {
    // The box is a real one here, and no one answers it: the request alone must end the program.
    message_box::set_hook(nullptr);
    message_box::set_message_hook(nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    write_file("fw.upd", make_package('H', "1.6").text);
    select("fw.upd");
    device().refuse_blocks(10);
    QString shown;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer system;
    QObject::connect(&system, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && shown.isEmpty()) {
            shown = box->text();
            caption = box->windowTitle();
            icon = box->icon();
            form->request_stop();
        }
    });
    system.start(20);
    // Should the request leave it open, the user answers it after a while, and the test goes on.
    bool answered_by_the_user = false;
    QTimer user;
    user.setSingleShot(true);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            answered_by_the_user = true;
            box->accept();
        }
    });
    user.start(5000);
    run_upload();
    EXPECT_FALSE(answered_by_the_user);
    EXPECT_TRUE(shown.contains(QStringLiteral("блок 1 из 97"))) << shown.toStdString();
    // The real box: captioned with what went wrong, with the error's icon.
    EXPECT_EQ(caption, QStringLiteral("Устройство не приняло прошивку"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000)) << "the box closed";
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 3000)) << "then the window closed";
    // The device was read back after the failure, as after an answered box.
    EXPECT_TRUE(QTest::qWaitFor([this] { return device().describe().size() > 1; }, 3000));
}

TEST_F(Upload, TheWindowKeepsAnsweringWhileItReadsBackAfterAFailure) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    write_file("fw.upd", make_package('H', "1.6").text);
    select("fw.upd");
    device().refuse_blocks(10);
    QTimer desktop;
    int answered = 0;
    QObject::connect(&desktop, &QTimer::timeout, [&answered] { ++answered; });
    desktop.start(0);
    std::vector<int> at_reads;
    device().set_frame_observer([&](const kiwel_sim::Frame& frame) {
        if (frame.kind == kiwel_sim::FrameKind::Read) {
            at_reads.push_back(answered);
        }
    });
    run_upload();
    device().set_frame_observer(nullptr);
    desktop.stop();
    ASSERT_EQ(at_reads.size(), kReadBack.size());
    // Events were handled between the reads of the settings.
    for (std::size_t i = 3; i < at_reads.size(); ++i) {
        EXPECT_GT(at_reads[i], at_reads[i - 1]) << "read " << i;
    }
}

struct EarlyCase {
    const char* name;
    std::string package;  // written as fw.upd and selected
    std::function<void(TForm1&, const std::filesystem::path&)> before;
    const char* message;  // the start of the one message shown
    const char* title;    // its caption
};

class EarlyEnd : public Upload, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyEnd, NothingIsSent) {
    const EarlyCase& c = GetParam();
    write_file("fw.upd", c.package);
    select("fw.upd");
    if (c.before) {
        c.before(*form, dir.path());
    }
    const QString version_before = ui().fw_lbl_cur_ver->text();
    EXPECT_EQ(run_upload(), Frames{});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().startsWith(QString::fromUtf8(c.message))) << messages.front().toStdString();
    EXPECT_EQ(boxes.front().title, QString::fromUtf8(c.title));
    EXPECT_EQ(boxes.front().icon, message_box::Icon::Warning);
    if (ui().fw_lst_av_vers->currentRow() >= 0 && !ui().fw_lst_av_vers->selectedItems().isEmpty()) {
        // A package's fault names the file and says that nothing went.
        EXPECT_TRUE(messages.front().contains(QStringLiteral("fw.upd"))) << messages.front().toStdString();
        EXPECT_TRUE(messages.front().endsWith(QStringLiteral("Ничего не отправлено.")))
            << messages.front().toStdString();
    }
    EXPECT_TRUE(device().image().empty());
    expect_unlocked(true);
    EXPECT_EQ(ui().fw_lbl_cur_ver->text(), version_before);
}

std::string with_line(std::string text, std::size_t index, const std::string& replacement) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = text.find('\n', start) + 1;
    }
    const std::size_t end = text.find('\r', start);
    return text.replace(start, end - start, replacement);
}

const std::string kGood = make_package('H', "1.6", 4).text;
// The header and the "[Hex]" line, and no data.
const std::string kHeaderOnly = kGood.substr(0, kGood.find("[Hex]\r\n") + 7);

const EarlyCase kEarly[] = {
    {"no item selected", kGood, [](TForm1& w, const auto&) { PageControls(w).fw_lst_av_vers->setCurrentRow(-1); },
     "Выберите версию в списке «Доступные версии:»", "Версия не выбрана"},
    {"a current row without a selection", kGood,
     [](TForm1& w, const auto&) { PageControls(w).fw_lst_av_vers->clearSelection(); },
     "Выберите версию в списке «Доступные версии:»", "Версия не выбрана"},
    {"version without a dot", with_line(kGood, 2, "Version=16"), nullptr,
     "Заголовок файла обновления fw.upd повреждён: «» не является целым числом", "Файл обновления повреждён"},
    {"version with a second dot", with_line(kGood, 2, "Version=1.6.1"), nullptr,
     "Заголовок файла обновления fw.upd повреждён: «6.1» не является целым числом", "Файл обновления повреждён"},
    // "бета" in the package's Windows-1251 letters, listed as "1.6-бета".
    {"a version in Windows-1251 letters", with_line(kGood, 2, "Version=1.6-\xE1\xE5\xF2\xE0"), nullptr,
     "Заголовок файла обновления fw.upd повреждён: «6-бета» не является целым числом", "Файл обновления повреждён"},
    {"the file gone", kGood, [](TForm1&, const auto& d) { std::filesystem::remove(d / "fw.upd"); },
     "Не удаётся открыть файл «", "Файл обновления не открыт"},
    {"no [Hex] line", with_line(kGood, 5, "[Data]"), nullptr, "В файле обновления fw.upd нет данных прошивки",
     "Файл обновления повреждён"},
    {"[hex] in small letters", with_line(kGood, 5, "[hex]"), nullptr, "В файле обновления fw.upd нет данных прошивки",
     "Файл обновления повреждён"},
    {"[Hex] with a blank after it", with_line(kGood, 5, "[Hex] "), nullptr,
     "В файле обновления fw.upd нет данных прошивки", "Файл обновления повреждён"},
    {"a package of two megabytes", kGood + std::string(2'000'000, ';'), nullptr, "Файл обновления fw.upd занимает 20",
     "Это не файл обновления"},
    {"fewer than nine data lines", kHeaderOnly + "0011223344556677\r\n", nullptr,
     "В файле обновления fw.upd нет данных прошивки", "Файл обновления повреждён"},
    // Header lines 1 to 6, data from line 7: the third block starts at line 25.
    {"a bad data line in the third block", with_line(kGood, 6 + 18 + 2, "00112233445566ZZ"), nullptr,
     "Файл обновления fw.upd повреждён: строка 27.\nНичего не отправлено.", "Файл обновления повреждён"},
    {"a blank line in the last block", with_line(kGood, 6 + 27 + 8, ""), nullptr,
     "Файл обновления fw.upd повреждён: строка 42", "Файл обновления повреждён"},
    // Listed for this device, then changed before the click.
    {"made for other hardware since it was listed", kGood,
     [](TForm1&, const auto& d) { std::ofstream(d / "fw.upd", std::ios::binary) << with_line(kGood, 3, "HW=2"); },
     "Файл обновления fw.upd сделан для Tervan Kiwel 20 (тип H (72), железо 2), а подключено Tervan Kiwel 20 (тип H "
     "(72), железо 1).",
     "Файл обновления не подходит"},
    {"made for another device type since it was listed", kGood,
     [](TForm1&, const auto& d) { std::ofstream(d / "fw.upd", std::ios::binary) << with_line(kGood, 1, "Type=73"); },
     "Файл обновления fw.upd сделан для", "Файл обновления не подходит"},
    {"cut to its header since it was listed", kGood,
     [](TForm1&, const auto& d) { std::ofstream(d / "fw.upd", std::ios::binary) << "Tervan\r\nType=72\r\nV=1.6\r\n"; },
     "Файл fw.upd — не пакет прошивки: в нём 3 строки.", "Это не файл обновления"},
};

INSTANTIATE_TEST_SUITE_P(Upload, EarlyEnd, ::testing::ValuesIn(kEarly), NameOfCase());

TEST_F(Upload, LinesAfterTheLastBlockAreLeftWithoutAMessage) {
    for (const char* tail : {"\r\n\r\n\r\n\r\n", "0011223344556677\r\n0011\r\nend\r\n\r\n"}) {
        SCOPED_TRACE(tail);
        messages.clear();
        // The device runs 1.5 again, as before the first update.
        device().set_version(1, 5);
        form->TimerMyTimer();
        const Package p = make_package('H', "1.6");
        write_file("fw.upd", p.text + tail);
        select("fw.upd");
        EXPECT_EQ(run_upload(), blocks_then_read_back(97));
        EXPECT_EQ(device().image(), p.blocks);
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(Upload, LineEndsDoNotChangeTheBlocks) {
    for (const bool crlf : {true, false}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        device().set_version(1, 5);
        form->TimerMyTimer();
        const Package p = make_package('H', "1.6", 0, crlf);
        write_file("fw.upd", p.text);
        select("fw.upd");
        run_upload();
        EXPECT_EQ(device().image(), p.blocks);
    }
}

TEST_F(Upload, ALongDataLineComesInPieces) {
    // One file line of 99 + 16 characters stands for two data lines.
    Package p = make_package('H', "1.6", 0, false);
    const std::size_t first = p.text.find("[Hex]\n") + 6;
    const std::string line0 = p.text.substr(first, 16);
    const std::size_t second = first + 17;
    const std::string line1 = p.text.substr(second, 16);
    p.text.replace(first, 34, line0 + std::string(83, '.') + line1 + "\n");
    write_file("fw.upd", p.text);
    select("fw.upd");
    run_upload();
    EXPECT_EQ(device().image(), p.blocks);
    EXPECT_TRUE(messages.isEmpty());
}

// Input that reaches the window while an upload runs, as a user gives it: posted to the event queue,
// not called directly.
struct QueuedInput {
    const char* name;
    bool card;  // the programming card: its list is rebuilt, and row 0 selected, after an upload
    std::function<void(TForm1&)> give;
};

void PrintTo(const QueuedInput& input, std::ostream* os) {
    *os << input.name;
}

void post_click(QWidget* target, QPoint at, bool twice = false) {
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
    if (twice) {
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
    }
}

void click_update(TForm1& w, bool twice = false) {
    post_click(PageControls(w).fw_but_upd, PageControls(w).fw_but_upd->rect().center(), twice);
}

void press_space(TForm1& w) {
    QCoreApplication::postEvent(PageControls(w).fw_but_upd,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
    QCoreApplication::postEvent(PageControls(w).fw_but_upd,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
}

void pick_other_version_and_update(TForm1& w) {
    QListWidget* list = PageControls(w).fw_lst_av_vers;
    post_click(list->viewport(), list->visualItemRect(list->item(0)).center());
    click_update(w);
}

const QueuedInput kQueued[] = {
    {"a second click on the button", false, [](TForm1& w) { click_update(w); }},
    {"a double-click on the button", false, [](TForm1& w) { click_update(w, true); }},
    {"Space on the button", false, press_space},
    {"another version, then the button", false, pick_other_version_and_update},
    {"a double-click on the button, programming card", true, [](TForm1& w) { click_update(w, true); }},
    {"another version, then the button, programming card", true, pick_other_version_and_update},
};

class InputDuringUpload : public Upload, public ::testing::WithParamInterface<QueuedInput> {};

TEST_P(InputDuringUpload, IsDroppedAndOneClickIsOneUpload) {
    const QueuedInput& c = GetParam();
    const std::uint8_t type = c.card ? 'F' : 'H';
    device().set_type(type);
    form->TimerMyTimer();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Listed first, above the one chosen: the higher version.
    const Package other = make_package(type, "3.0");
    const Package chosen = make_package(type, "2.0");
    write_file("a_other.upd", other.text);
    write_file("b_chosen.upd", chosen.text);
    select("b_chosen.upd");
    ASSERT_EQ(ui().fw_lst_av_vers->currentRow(), 1);

    // The input comes twice: while blocks go out, and as the last read after them.
    device().set_frame_observer([this, &c, blocks = 0](const kiwel_sim::Frame& frame) mutable {
        if ((frame.kind == kiwel_sim::FrameKind::Block && ++blocks == 2) ||
            (frame.kind == kiwel_sim::FrameKind::Read && frame.address == 5)) {
            c.give(*form);
        }
    });
    Frames frames = run_upload();
    QTest::qWait(50);  // whatever was still queued is delivered now
    frames = device().describe();
    device().set_frame_observer(nullptr);

    EXPECT_EQ(frames, blocks_then_read_back(97));
    EXPECT_EQ(device().image(), chosen.blocks);
    EXPECT_TRUE(messages.isEmpty());
    // The list shows what the upload left: the version that went, or the rebuilt list's first one.
    EXPECT_EQ(ui().fw_lst_av_vers->currentRow(), c.card ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Upload, InputDuringUpload, ::testing::ValuesIn(kQueued), NameOfCase());

TEST_F(Upload, TheWindowKeepsAnsweringAndRefusesToCloseUntilTheEnd) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    write_file("fw.upd", make_package('H', "1.6").text);
    select("fw.upd");
    const QString status_before = status();
    // A timer of the program's own (not the monitor's) stands for the desktop's questions.
    QTimer desktop;
    int answered = 0;
    QObject::connect(&desktop, &QTimer::timeout, [&answered] { ++answered; });
    desktop.start(0);
    bool closed = true;
    QString status_meanwhile;
    QString bar_meanwhile;
    device().set_frame_observer([&, blocks = 0](const kiwel_sim::Frame& frame) mutable {
        if (frame.kind == kiwel_sim::FrameKind::Block && ++blocks == 3) {
            closed = form->close();
            status_meanwhile = status();
            // The status line lies under the progress bar: the bar says it where it can be seen.
            bar_meanwhile = form->ProgressBar->isTextVisible() ? form->ProgressBar->text() : QString();
        }
    });
    run_upload();
    device().set_frame_observer(nullptr);
    desktop.stop();

    EXPECT_GE(answered, 8) << "events were handled between the blocks";
    EXPECT_FALSE(closed);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(status_meanwhile, QStringLiteral("Дождитесь конца обновления"));
    EXPECT_EQ(bar_meanwhile, QStringLiteral("Дождитесь конца обновления"));
    EXPECT_EQ(device().image().size(), 97U);
    // The refusal's words are gone: the status line tells the good update.
    EXPECT_NE(status(), status_before);
    EXPECT_EQ(status(), QStringLiteral("Прошивка обновлена до версии 1.6"));
    EXPECT_FALSE(form->ProgressBar->isTextVisible());
    EXPECT_TRUE(form->close()) << "once it has ended, the window closes";
}

}  // namespace
