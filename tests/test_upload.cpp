// The firmware upload against the simulated device: the image the device received, the progress bar,
// the retries, and every way an upload can end.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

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

// A package of `count` blocks of made-up firmware for a device type and hardware code.
Package make_package(int type, const std::string& version, int count, const std::string& eol = "\r\n", int hw = 1) {
    Package p;
    p.text = "Tervan firmware" + eol + "Type=" + std::to_string(type) + eol + "Version=" + version + eol +
             "HW=" + std::to_string(hw) + eol + "Note=test" + eol + "[Hex]" + eol;
    unsigned value = 0x5A17u + static_cast<unsigned>(type);
    for (int b = 0; b < count; ++b) {
        FirmwareBlock block;
        for (auto& byte : block) {
            value = value * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(value >> 16);
        }
        for (std::size_t line = 0; line < 9; ++line) {
            char digits[17];
            for (std::size_t k = 0; k < 8; ++k) {
                std::snprintf(digits + 2 * k, 3, "%02X", block[line * 8 + k]);
            }
            p.text += std::string(digits, 16) + eol;
        }
        p.blocks.push_back(block);
    }
    return p;
}

const Frames kReadBack = {"read 65", "read 66", "read 1", "read 2", "read 3", "read 4", "read 5"};
// What a failed upload says: the first line as it always was, then what it means for the device.
const QString kFailed = QStringLiteral(
    "Ошибка подключения!\nПрошивка в устройстве теперь неполная: выберите «Режим» → «Прошивка» и "
    "запустите обновление ещё раз.");

class Upload : public WindowTest {
protected:
    // A Kiwel 20 (type H, hardware 1) at version 1.5, identified, on the firmware page.
    void SetUp() override {
        WindowTest::SetUp();
        remembered_kiwel20();
        start();
        form->TimerMyTimer();
        ASSERT_EQ(device_type, 'H');
    }

    // Lists the packages and selects the one named.
    void select(const std::string& name) {
        form->mn_fw_load->trigger();
        const auto& files = form->upd_files();
        const auto it = std::find(files.begin(), files.end(), name);
        ASSERT_NE(it, files.end()) << name;
        form->fw_lst_av_vers->setCurrentRow(static_cast<int>(it - files.begin()));
    }

    // Presses "Обновить"; returns the frames the device received.
    Frames run_upload() {
        device().clear_frames();
        device().clear_image();
        form->fw_but_upd->click();
        return device().describe();
    }

    static Frames blocks_then_read_back(int blocks) {
        Frames frames(static_cast<std::size_t>(blocks), "block");
        frames.insert(frames.end(), kReadBack.begin(), kReadBack.end());
        return frames;
    }

    // The controls that an upload locks and gives back.
    void expect_unlocked(bool button) {
        EXPECT_EQ(form->fw_but_upd->isEnabled(), button);
        EXPECT_TRUE(form->fw_lst_av_vers->isEnabled());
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
            watch.controls_unlocked |= form->fw_but_upd->isEnabled() || form->fw_lst_av_vers->isEnabled() ||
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
    expect_unlocked(true);
    EXPECT_EQ(form->fw_lbl_cur_ver->text(), "1.6");
    EXPECT_EQ(fw_major, 1);
    EXPECT_EQ(fw_minor, 6);
    EXPECT_EQ(form->combo_brake->currentIndex(), 2);
    EXPECT_TRUE(form->mn_settings->isEnabled());
    EXPECT_EQ(page_shown(), 2);
    // The next tick finds the device as the upload left it.
    device().clear_frames();
    form->TimerMyTimer();
    EXPECT_EQ(device().describe(), (Frames{"check", "read 64", "read 65", "read 66"}));
}

TEST_F(Upload, TheControlsStayLockedWhileBlocksGoOut) {
    write_file("kiwel20.upd", make_package(72, "1.6", 3).text);
    select("kiwel20.upd");
    Watch watch;
    watch_blocks(watch);
    run_upload();
    EXPECT_FALSE(watch.timer_ran);
    EXPECT_FALSE(watch.controls_unlocked);
    EXPECT_EQ(watch.progress, (std::vector<int>{0, 1, 2}));
}

struct EndCase {
    const char* name;
    std::uint8_t type;
    std::uint8_t major, minor;  // what the device reports after the upload
    int blocks;
    bool settings_entry;
    bool searched;  // the catalogue was rebuilt
};

class UploadEnd : public Upload, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UploadEnd, SettlesTheSettingsEntry) {
    const EndCase& c = GetParam();
    device().set_type(c.type);
    form->TimerMyTimer();
    const Package p = make_package(c.type, "2.0", c.blocks);
    write_file("fw.upd", p.text);
    select("fw.upd");
    device().set_version(c.major, c.minor);
    form->fw_lst_av_vers->addItem(QStringLiteral("marker"));  // gone if the catalogue was rebuilt
    EXPECT_EQ(run_upload(), blocks_then_read_back(c.blocks));
    EXPECT_EQ(device().image(), p.blocks);
    EXPECT_EQ(form->mn_settings->isEnabled(), c.settings_entry);
    EXPECT_EQ(form->fw_lst_av_vers->findItems(QStringLiteral("marker"), Qt::MatchExactly).isEmpty(), c.searched);
    EXPECT_EQ(page_shown(), 2);
    expect_unlocked(true);
    EXPECT_TRUE(messages.isEmpty());
}

const EndCase kEnds[] = {
    {"R series of 33 blocks", 'K', 2, 0, 33, true, false},
    {"programming card", 'F', 2, 0, 97, false, true},
    {"device without firmware afterwards", 'H', 0, 0, 97, false, true},
    {"version 0.1 is firmware", 'H', 0, 1, 97, true, false},
};

INSTANTIATE_TEST_SUITE_P(Upload, UploadEnd, ::testing::ValuesIn(kEnds), NameOfCase());

TEST_F(Upload, ABlockTakenAtTheTenthCallCountsAsSent) {
    const Package p = make_package(72, "1.6", 3);
    write_file("fw.upd", p.text);
    select("fw.upd");
    device().refuse_blocks(9);
    Frames expected(12, "block");
    expected.insert(expected.end(), kReadBack.begin(), kReadBack.end());
    EXPECT_EQ(run_upload(), expected);
    EXPECT_EQ(device().image(), p.blocks);
    EXPECT_TRUE(messages.isEmpty());
    expect_unlocked(true);
}

TEST_F(Upload, ABlockRefusedTenTimesEndsTheUpload) {
    const Package p = make_package(72, "1.6", 5);
    write_file("fw.upd", p.text);
    select("fw.upd");
    // The first two blocks are taken, the third is refused every time.
    int blocks_seen = 0;
    device().set_frame_observer([&](const kiwel_sim::Frame& frame) {
        if (frame.kind == kiwel_sim::FrameKind::Block && ++blocks_seen == 2) {
            device().refuse_blocks(10);
        }
    });
    device().set_param(3, 2);
    const QString version_before = form->fw_lbl_cur_ver->text();
    Frames expected(12, "block");
    expected.insert(expected.end(), kReadBack.begin(), kReadBack.end());
    EXPECT_EQ(run_upload(), expected);
    EXPECT_EQ(device().image(), Blocks(p.blocks.begin(), p.blocks.begin() + 2));
    EXPECT_EQ(messages, QStringList{kFailed});
    expect_unlocked(false);
    EXPECT_EQ(form->fw_lbl_cur_ver->text(), version_before);
    EXPECT_EQ(form->combo_timing->currentIndex(), 2);
    // Nothing but a new search gives the button back.
    form->mn_fw_load->trigger();
    EXPECT_TRUE(form->fw_but_upd->isEnabled());
}

TEST_F(Upload, TheDeviceUnpluggedInTheMiddle) {
    write_file("fw.upd", make_package(72, "1.6", 20).text);
    select("fw.upd");
    port().cable().unplug_after(77 * 5 + 30);
    run_upload();
    EXPECT_EQ(messages, QStringList{kFailed});
    EXPECT_EQ(device().image().size(), 5U);
    expect_unlocked(false);
    // With nothing to read back, the version is not known.
    EXPECT_EQ(form->fw_lbl_cur_ver->text(), "-");
    // The monitor runs again and notices the missing cable.
    EXPECT_TRUE(QTest::qWaitFor([this] { return lamps() == "r"; }, 10000));
}

struct EarlyCase {
    const char* name;
    std::string package;  // written as fw.upd and selected
    std::function<void(TForm1&, const std::filesystem::path&)> before;
    const char* message;  // the start of the one message shown
};

class EarlyEnd : public Upload, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyEnd, NothingIsSent) {
    const EarlyCase& c = GetParam();
    write_file("fw.upd", c.package);
    select("fw.upd");
    if (c.before) {
        c.before(*form, dir.path());
    }
    const QString version_before = form->fw_lbl_cur_ver->text();
    EXPECT_EQ(run_upload(), Frames{});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.front().startsWith(QString::fromUtf8(c.message))) << messages.front().toStdString();
    EXPECT_TRUE(device().image().empty());
    expect_unlocked(true);
    EXPECT_EQ(form->fw_lbl_cur_ver->text(), version_before);
}

std::string with_line(std::string text, std::size_t index, const std::string& replacement) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = text.find('\n', start) + 1;
    }
    const std::size_t end = text.find('\r', start);
    return text.replace(start, end - start, replacement);
}

const std::string kGood = make_package(72, "1.6", 4).text;

const EarlyCase kEarly[] = {
    {"no item selected", kGood, [](TForm1& w, const auto&) { w.fw_lst_av_vers->setCurrentRow(-1); },
     "List index out of bounds (-1)"},
    {"a current row without a selection", kGood, [](TForm1& w, const auto&) { w.fw_lst_av_vers->clearSelection(); },
     "List index out of bounds (-1)"},
    {"version without a dot", with_line(kGood, 2, "Version=16"), nullptr, "'' is not a valid integer value"},
    {"version with a second dot", with_line(kGood, 2, "Version=1.6.1"), nullptr, "'6.1' is not a valid integer value"},
    // "бета" in the package's Windows-1251 letters, listed as "1.6-бета".
    {"a version in Windows-1251 letters", with_line(kGood, 2, "Version=1.6-\xE1\xE5\xF2\xE0"), nullptr,
     "'6-бета' is not a valid integer value"},
    {"the file gone", kGood, [](TForm1&, const auto& d) { std::filesystem::remove(d / "fw.upd"); }, "Cannot open file"},
    {"no [Hex] line", with_line(kGood, 5, "[Data]"), nullptr, "В файле обновления нет данных прошивки"},
    {"[hex] in small letters", with_line(kGood, 5, "[hex]"), nullptr, "В файле обновления нет данных прошивки"},
    {"[Hex] with a blank after it", with_line(kGood, 5, "[Hex] "), nullptr, "В файле обновления нет данных прошивки"},
    {"fewer than nine data lines", make_package(72, "1.6", 0).text + "0011223344556677\r\n", nullptr,
     "В файле обновления нет данных прошивки"},
    // Header lines 1 to 6, data from line 7: the third block starts at line 25.
    {"a bad data line in the third block", with_line(kGood, 6 + 18 + 2, "00112233445566ZZ"), nullptr,
     "Файл обновления повреждён: строка 27"},
    {"a blank line in the last block", with_line(kGood, 6 + 27 + 8, ""), nullptr,
     "Файл обновления повреждён: строка 42"},
    // Listed for this device, then changed before the click.
    {"made for other hardware since it was listed", kGood,
     [](TForm1&, const auto& d) { std::ofstream(d / "fw.upd", std::ios::binary) << with_line(kGood, 3, "HW=2"); },
     "Файл обновления сделан не для этого устройства"},
    {"made for another device type since it was listed", kGood,
     [](TForm1&, const auto& d) { std::ofstream(d / "fw.upd", std::ios::binary) << with_line(kGood, 1, "Type=73"); },
     "Файл обновления сделан не для этого устройства"},
    {"cut to its header since it was listed", kGood,
     [](TForm1&, const auto& d) { std::ofstream(d / "fw.upd", std::ios::binary) << "Tervan\r\nType=72\r\nV=1.6\r\n"; },
     "Файл обновления сделан не для этого устройства"},
};

INSTANTIATE_TEST_SUITE_P(Upload, EarlyEnd, ::testing::ValuesIn(kEarly), NameOfCase());

TEST_F(Upload, LinesAfterTheLastBlockAreLeftWithoutAMessage) {
    for (const char* tail : {"\r\n\r\n\r\n\r\n", "0011223344556677\r\n0011\r\nend\r\n\r\n"}) {
        SCOPED_TRACE(tail);
        messages.clear();
        const Package p = make_package(72, "1.6", 3);
        write_file("fw.upd", p.text + tail);
        select("fw.upd");
        EXPECT_EQ(run_upload(), blocks_then_read_back(3));
        EXPECT_EQ(device().image(), p.blocks);
        EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(Upload, LineEndsDoNotChangeTheBlocks) {
    for (const char* eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        const Package p = make_package(72, "1.6", 2, eol);
        write_file("fw.upd", p.text);
        select("fw.upd");
        run_upload();
        EXPECT_EQ(device().image(), p.blocks);
    }
}

TEST_F(Upload, ALongDataLineComesInPieces) {
    // One file line of 99 + 16 characters stands for two data lines.
    Package p = make_package(72, "1.6", 1, "\n");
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
    post_click(w.fw_but_upd, w.fw_but_upd->rect().center(), twice);
}

void press_space(TForm1& w) {
    QCoreApplication::postEvent(w.fw_but_upd, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
    QCoreApplication::postEvent(w.fw_but_upd, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
}

void pick_other_version_and_update(TForm1& w) {
    QListWidget* list = w.fw_lst_av_vers;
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
    const Package older = make_package(type, "1.0", 6);
    const Package chosen = make_package(type, "2.0", 5);
    write_file("a_older.upd", older.text);
    write_file("b_chosen.upd", chosen.text);
    select("b_chosen.upd");
    ASSERT_EQ(form->fw_lst_av_vers->currentRow(), 1);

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

    EXPECT_EQ(frames, blocks_then_read_back(5));
    EXPECT_EQ(device().image(), chosen.blocks);
    EXPECT_TRUE(messages.isEmpty());
    // The list shows what the upload left: the version that went, or the rebuilt list's first one.
    EXPECT_EQ(form->fw_lst_av_vers->currentRow(), c.card ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Upload, InputDuringUpload, ::testing::ValuesIn(kQueued), NameOfCase());

TEST_F(Upload, TheWindowKeepsAnsweringAndRefusesToCloseUntilTheEnd) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    write_file("fw.upd", make_package(72, "1.6", 8).text);
    select("fw.upd");
    const QString status_before = status();
    // A timer of the program's own (not the monitor's) stands for the desktop's questions.
    QTimer desktop;
    int answered = 0;
    QObject::connect(&desktop, &QTimer::timeout, [&answered] { ++answered; });
    desktop.start(0);
    bool closed = true;
    QString status_meanwhile;
    device().set_frame_observer([&, blocks = 0](const kiwel_sim::Frame& frame) mutable {
        if (frame.kind == kiwel_sim::FrameKind::Block && ++blocks == 3) {
            closed = form->close();
            status_meanwhile = status();
        }
    });
    run_upload();
    device().set_frame_observer(nullptr);
    desktop.stop();

    EXPECT_GE(answered, 8) << "events were handled between the blocks";
    EXPECT_FALSE(closed);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(status_meanwhile, QStringLiteral("Дождитесь конца обновления"));
    EXPECT_EQ(device().image().size(), 8U);
    EXPECT_EQ(status(), status_before);
    EXPECT_TRUE(form->close()) << "once it has ended, the window closes";
}

}  // namespace
