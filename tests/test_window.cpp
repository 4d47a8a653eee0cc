// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its first state, pages, lamps, start-up with the settings file and the cable search.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QKeySequence>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <functional>

#include "com_names.h"
#include "immutable.h"
#include "kiwel_version.h"
#include "test_names.h"
#include "window_fixture.h"

namespace {

// The text the status line still shows when start-up could not write KELD.ini. The two tests in
// which that write fails compare with it, to show that start-up put no result of its own there.
const QString kDesignStatus = QStringLiteral("Кабель подключен. Ожидаю устройство.");

// Adds nothing to WindowTest but the suite name. Tests here that run over a table have fixtures of
// their own, because GoogleTest wants one fixture class for all tests of a suite.
class Window : public WindowTest {};

TEST_F(Window, FirstState) {
    // A KELD.ini that is there, even with the port "0", keeps start-up from scanning for a cable.
    // The tests of pages, menus and lamps write it so that they begin with no port open, no
    // message box and the file untouched.
    write_ini_port("0");
    TForm1& w = start();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tervan Kiwel Prog Tool"));
    EXPECT_EQ(page_shown(), 0);
    EXPECT_EQ(w.current_page(), 0);
    EXPECT_EQ(lamps(), "r");
    for (const char* name : {"mn_save", "mn_load", "mn_melodies"}) {
        EXPECT_FALSE(find<QAction>(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(menu_enabled(find<QMenu>("N8")));
    EXPECT_TRUE(menu_enabled(find<QMenu>("N1")));
    EXPECT_TRUE(menu_enabled(find<QMenu>("N6")));
    for (const char* name : {"mn_exit", "mn_usb_search", "mn_save_log", "mn_about", "mn_settings", "mn_fw_load"}) {
        EXPECT_TRUE(find<QAction>(name)->isEnabled()) << name;
    }
    for (const char* name : {"combo_cutoff", "combo_user_cutoff", "combo_brake", "combo_timing", "combo_direction"}) {
        // A combo box gives -1 when no entry is chosen, so no setting can be taken for one read
        // from a device.
        EXPECT_EQ(find<QComboBox>(name)->currentIndex(), -1) << name;
    }
    EXPECT_EQ(find<QLabel>("fw_device_descript")->text(), "-");
    EXPECT_EQ(find<QLabel>("fw_lbl_cur_ver")->text(), " ");
    // isHidden() and not isVisible(): the window has not been shown here, so isVisible() would be
    // false for every control in it and would prove nothing. The fixture's lamps() and
    // page_shown() ask in the same way.
    EXPECT_TRUE(find<QProgressBar>("ProgressBar")->isHidden());
    EXPECT_TRUE(w.firmware_page().upd_files().empty());
    EXPECT_TRUE(w.TimerMy->isActive());
    // In milliseconds. The tests do not wait for this timer: they call TimerMyTimer() themselves,
    // so each tick comes exactly where a test wants it.
    EXPECT_EQ(w.TimerMy->interval(), 500);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Window, MenuCaptionsAndOrder) {
    write_ini_port("0");
    TForm1& w = start();
    // As shown, the underlined letter marked by "&".
    QStringList menus;
    for (QAction* a : w.menuBar()->actions()) {
        menus << a->text();
    }
    EXPECT_EQ(menus, QStringList({"&Файл", "&Режим", "&Помощь"}));
    // Returns a menu's captions in order, with "-" for a separator, and checks the letters on the
    // way. The list of letters starts empty for each menu, so П may serve both "&Прошивка" in N8
    // and "&Поиск USB-кабеля" in N6. The checks are EXPECT, as ASSERT cannot be used in a function
    // that returns a value.
    auto entries = [](QMenu* menu) {
        QStringList out;
        QStringList letters;
        for (QAction* a : menu->actions()) {
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
            // A letter to pick it by, none twice in a menu, and no shortcut of its own.
            if (!a->isSeparator()) {
                // mnemonic() turns the letter after "&" into a key sequence with a capital,
                // "&Загрузить" into Alt+З, and gives an empty one when the caption marks no
                // letter. Capital and small letters therefore count as the same letter when
                // looking for one used twice.
                const QString letter = QKeySequence::mnemonic(a->text()).toString();
                EXPECT_FALSE(letter.isEmpty()) << a->text().toStdString();
                EXPECT_FALSE(letters.contains(letter)) << a->text().toStdString();
                letters << letter;
            }
            EXPECT_TRUE(a->shortcut().isEmpty());
        }
        return out;
    };
    EXPECT_EQ(entries(w.N1), QStringList({"&Сохранить", "&Загрузить", "Сохранить &настройки в файл…",
                                          "Загрузить настройки из &файла…", "&Рабочая папка…", "-", "&Выход"}));
    EXPECT_EQ(entries(w.N8), QStringList({"&Настройка", "&Прошивка", "Загрузка &мелодий"}));
    EXPECT_EQ(entries(w.N6), QStringList({"&Поиск USB-кабеля", "Сохранить &журнал…", "&О программе"}));
}

// A Cyrillic letter's key, pressed and let go with `modifiers`, as a keyboard gives it (QTest's own key
// clicks know only Latin letters).
void cyrillic_key(QWidget* target, char16_t capital, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The key code is that of the capital, while the text is the small letter, as when typing
    // without Shift: 0x0424 is sent as the key Ф with the text "ф".
    const auto key = static_cast<Qt::Key>(capital);
    const QString text = QString(QChar(capital)).toLower();
    QTest::sendKeyEvent(QTest::Press, target, key, text, modifiers);
    QTest::sendKeyEvent(QTest::Release, target, key, text, modifiers);
}

TEST_F(Window, AltAndTheUnderlinedLetterOpensAMenu) {
    remembered_kiwel20();
    TForm1& w = start();
    w.TimerMyTimer();  // the device identified: the Mode menu usable
    ASSERT_TRUE(menu_enabled(w.N8));
    // Qt gives Alt and a letter to the menu bar of the active window only, so the window must be
    // shown and active before the first key is sent. If it does not become active, the test ends
    // here instead of failing at every menu.
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    struct Case {
        const char* name;
        char16_t key;  // the letter's key: its capital's code
        QMenu* menu;
    };
    const Case cases[] = {
        {"Alt+Ф", 0x0424, w.N1},
        {"Alt+Р", 0x0420, w.N8},
        {"Alt+П", 0x041F, w.N6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu must be closed beforehand, or its being visible afterwards would not prove that
        // the key opened it.
        ASSERT_FALSE(c.menu->isVisible());
        cyrillic_key(&w, c.key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&c] { return c.menu->isVisible(); }, 5000));
        EXPECT_EQ(w.menuBar()->activeAction(), c.menu->menuAction());
        // Closed again, and waited for, before the next round: an open menu takes the keyboard for
        // itself, and the next Alt and letter would go to it instead of the menu bar.
        c.menu->hide();
        EXPECT_TRUE(QTest::qWaitFor([&c] { return !c.menu->isVisible(); }, 5000));
    }
    // An entry's letter in the open menu picks it: "О программе" in the Help menu.
    cyrillic_key(&w, 0x041F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.N6->isVisible(); }, 5000));
    // Sent to the menu itself and without Alt, since inside an open menu the letter alone picks an
    // entry. 0x041E is the О of "&О программе", and page 3 is the about page.
    cyrillic_key(w.N6, 0x041E);
    EXPECT_TRUE(QTest::qWaitFor([this] { return page_shown() == 3; }, 5000));
}

TEST_F(Window, TheAboutPageShowsTheProgramsVersion) {
    write_ini_port("0");
    TForm1& w = start();
    // KIWEL_VERSION is a string literal that the compiler joins to the text before it, so a new
    // version number needs no change in this test.
    EXPECT_EQ(PageControls(w).about_lbl1->text(), QStringLiteral("Kiwel Prog Tool v " KIWEL_VERSION));
    // The home page the packages name, the maker's line, and the licence.
    EXPECT_EQ(PageControls(w).about_site->text(), QStringLiteral(KIWEL_HOMEPAGE));
    EXPECT_TRUE(PageControls(w).about_site->text().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(PageControls(w).about_lbl2->text(), QStringLiteral("© 2026 Tervan"));
    EXPECT_EQ(PageControls(w).about_license->text(),
              QStringLiteral("Свободная программа под лицензией\nGNU GPL версии 3 или более поздней"));
}

// The window remembers just one page back, and Ok on the about page goes to that one. Every call
// that shows a page moves the current page into the memory, even when the same page is shown
// again. The three parts of this test follow from that rule.
TEST_F(Window, PageMemory) {
    write_ini_port("0");
    TForm1& w = start();

    // About from the settings page, then Ok: back to the settings page.
    w.panel(kPageSettings);
    w.mn_about->trigger();
    EXPECT_EQ(page_shown(), 3);
    PageControls(w).bt_ok_about->click();
    EXPECT_EQ(page_shown(), 1);
    EXPECT_EQ(w.current_page(), 1);
    // Going back is a page change like any other: settings (1), about (3), Ok gives current 1 and
    // previous 3, not the page before settings.
    EXPECT_EQ(w.previous_page(), 3);

    // About twice in a row, then Ok: the page before was the about page itself.
    w.mn_about->trigger();
    w.mn_about->trigger();
    PageControls(w).bt_ok_about->click();
    // Traced as current/previous: the first trigger gives 3/1, the second 3/3, so Ok leads from
    // the about page to the about page.
    EXPECT_EQ(page_shown(), 3);

    // The firmware page shown twice in a row, as for a device that only gets that page.
    w.panel(kPageFirmware);
    w.panel(kPageFirmware);
    EXPECT_EQ(w.current_page(), 2);
    // The second call makes the page its own predecessor, 2/2. Opening the about page then gives
    // 3/2, and Ok still finds its way back to page 2.
    EXPECT_EQ(w.previous_page(), 2);
    w.mn_about->trigger();
    PageControls(w).bt_ok_about->click();
    EXPECT_EQ(page_shown(), 2);
}

TEST_F(Window, ExactlyOneLampAfterEveryCall) {
    write_ini_port("0");
    TForm1& w = start();
    // Starting from the red lamp of the first state, the steps go through all six changes from one
    // lamp to another, and also set green and red again while they are already lit. A lamp left on
    // shows up in lamps() as a second letter, such as "gy".
    const std::pair<std::uint8_t, const char*> steps[] = {{kLedGreen, "g"}, {kLedYellow, "y"}, {kLedRed, "r"},
                                                          {kLedRed, "r"},   {kLedYellow, "y"}, {kLedGreen, "g"},
                                                          {kLedGreen, "g"}, {kLedRed, "r"}};
    for (const auto& [state, lit] : steps) {
        w.LED(state);
        EXPECT_EQ(lamps(), lit);
    }
}

TEST_F(Window, ExitClosesTheWindow) {
    write_ini_port("0");
    TForm1& w = start();
    w.show();
    // Without this check the last line would also pass for a window that never appeared.
    ASSERT_TRUE(w.isVisible());
    w.mn_exit->trigger();
    EXPECT_FALSE(w.isVisible());
}

// Stands in for the desktop's browser.
class Browser : public QObject {
    Q_OBJECT
public:
    // Every address asked for, in order, so that a click that opens the page twice is noticed too.
    QList<QUrl> opened;
public slots:
    // Has to be a slot taking a QUrl: QDesktopServices finds it by the name "open" through the
    // meta-object. That is why this class has Q_OBJECT and the file ends by including its own moc
    // output.
    void open(const QUrl& url) { opened << url; }
};

TEST_F(Window, WebLinkOpensTheSiteAddress) {
    write_ini_port("0");
    TForm1& w = start();
    Browser browser;
    // Both schemes are caught. A link that used plain http would then reach this object and fail
    // the scheme check below, instead of starting a real browser on the machine that runs the
    // tests.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    w.mn_about->trigger();
    w.show();
    QTest::mouseClick(PageControls(w).about_site, Qt::LeftButton);
    // Handlers belong to the whole process. They are taken away before the ASSERT, because a
    // failed ASSERT leaves the test at once and later tests would still find them set.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.front(), QUrl(QStringLiteral(KIWEL_HOMEPAGE)));
    EXPECT_EQ(browser.opened.front().scheme(), QStringLiteral("https"));
    EXPECT_EQ(PageControls(w).about_site->cursor().shape(), Qt::PointingHandCursor);
}

// One row of the start-up table: what is on disk and on the ports before the window is created,
// then what must be seen after it.
struct StartCase {
    const char* name;
    // Tells a file that is absent from one that is empty, as `ini` is "" for both. The difference
    // matters: without a file start-up scans the ports and writes KELD.ini, while an empty file
    // counts as a file without a port and nothing is scanned.
    bool ini_present;
    std::string ini;  // content when present
    bool cable_on_com5;
    QString status;
    std::string ini_after;  // "" when the file must stay as it was
    bool port_open;
    QString tip;  // what the status line's tooltip says, in part
};

class StartUp : public WindowTest, public ::testing::WithParamInterface<StartCase> {};

// Cable and file are set up before start(), because the whole start-up runs while the window is
// being constructed. One body serves all rows; the lamp, the page, the timer and the absence of
// message boxes are the same however the search for the port ended.
TEST_P(StartUp, Branch) {
    const StartCase& c = GetParam();
    if (c.cable_on_com5) {
        cable_on(5);
    }
    if (c.ini_present) {
        write_file("KELD.ini", c.ini);
    }
    TForm1& w = start();
    EXPECT_EQ(status(), c.status);
    EXPECT_TRUE(w.status_lbl->toolTip().contains(c.tip)) << w.status_lbl->toolTip().toStdString();
    // A file that was there must come back byte for byte, so the row with hand-written spacing,
    // quotes and a comment also proves that reading the file does not tidy it.
    EXPECT_EQ(read_file("KELD.ini"), c.ini_after.empty() ? c.ini : c.ini_after);
    EXPECT_EQ(link().com_is_open(), c.port_open);
    if (c.cable_on_com5) {
        // Found by the scan or opened by name: either way opened once and kept.
        EXPECT_EQ(sim->port(com_names::com_name(5)).opens(), c.port_open ? 1 : 0);
    }
    EXPECT_EQ(lamps(), "r");
    EXPECT_EQ(page_shown(), 0);
    EXPECT_TRUE(w.TimerMy->isActive());
    EXPECT_TRUE(messages.isEmpty());
    // The full path, not just the file name, although the window was started from the current
    // folder.
    EXPECT_EQ(form->line_session().ini_file->path(), (dir.path() / "KELD.ini").string());
}

// The first seven rows have a file, the last two have none. With a file, its port is the only one
// tried: in the rows without a usable name the cable sits on COM5 and is still not opened. Without
// a file the scan writes what it found, and "Port=0" when it found nothing, so the next start has
// a file and does not scan. COM numbers count from 1 and ttyS from 0, hence COM5 with /dev/ttyS4.
const StartCase kStartCases[] = {
    {"file names the cable's port", true, "[KELD]\r\nPort=\\\\.\\COM5\r\n", true,
     QStringLiteral("USB-cable подключен\\\\.\\COM5"), "", true,
     QStringLiteral("Порт кабеля: \\\\.\\COM5 (/dev/ttyS4)")},
    {"hand-written spacing and letter case", true, "; mine\n[ keld ]\n  PORT =  \"\\\\.\\COM5\" \n", true,
     QStringLiteral("USB-cable подключен\\\\.\\COM5"), "", true, QStringLiteral("Порт кабеля: \\\\.\\COM5")},
    {"file names a port that fails", true, "[KELD]\r\nPort=\\\\.\\COM5\r\n", false,
     QStringLiteral("USB-cable не подключен"), "", false,
     QStringLiteral("Порт \\\\.\\COM5 (/dev/ttyS4) не найден: такого устройства в системе нет.")},
    {"file without the section", true, "[Other]\r\nPort=\\\\.\\COM5\r\n", true,
     QStringLiteral("USB-cable не подключен"), "", false, QStringLiteral("Порт кабеля не задан")},
    {"file without the key", true, "[KELD]\r\nSpeed=5\r\n", true, QStringLiteral("USB-cable не подключен"), "", false,
     QStringLiteral("Порт кабеля не задан")},
    {"empty file", true, "", true, QStringLiteral("USB-cable не подключен"), "", false,
     QStringLiteral("Порт кабеля не задан")},
    {"name that is no port", true, "[KELD]\r\nPort=hello\r\n", true, QStringLiteral("USB-cable не подключен"), "",
     false, QStringLiteral("Порт hello не найден")},
    {"no file, cable present", false, "", true, QStringLiteral("Шнурок найден на \\\\.\\COM5"),
     "[KELD]\r\nPort=\\\\.\\COM5\r\n", true, QStringLiteral("Порт кабеля: \\\\.\\COM5")},
    {"no file, no cable", false, "", false, QStringLiteral("Шнурок найден на 0"), "[KELD]\r\nPort=0\r\n", false,
     QStringLiteral("Кабель не найден: ни одного из портов \\\\.\\COM100 … \\\\.\\COM1 в системе нет.")},
};

INSTANTIATE_TEST_SUITE_P(Window, StartUp, ::testing::ValuesIn(kStartCases), NameOfCase());

// The status text stays short; its tooltip says why the remembered port did not open, at start-up and
// on every tick that tries again.
struct PortTipCase {
    const char* name;
    // Gets the port layer as well as the port, since a port can fail by its own refusal or because
    // another handle on it is already open.
    std::function<void(kiwel_sim::SimPortOs&, kiwel_sim::SimPort&)> spoil;
    QString tip;
};

class PortTip : public WindowTest, public ::testing::WithParamInterface<PortTipCase> {};

// The port is spoiled before the window exists, so start-up meets the failure first and the tick
// after it meets the same one again. Then the obstacle is removed, and one more tick has to open
// the port without a search or a restart.
TEST_P(PortTip, SaysWhyThePortDidNotOpen) {
    write_ini_port("\\\\.\\COM5");
    kiwel_sim::SimPort& port = cable_on(5);
    GetParam().spoil(sim.os(), port);
    TForm1& w = start();
    EXPECT_EQ(status(), QStringLiteral("USB-cable не подключен"));
    EXPECT_TRUE(w.status_lbl->toolTip().contains(GetParam().tip)) << w.status_lbl->toolTip().toStdString();
    // Emptied so that the next check can pass only if the tick writes the reason itself, not
    // because the text from start-up is still there.
    w.status_lbl->setToolTip({});
    w.TimerMyTimer();
    EXPECT_EQ(status(), QStringLiteral("USB-cable не подключен"));
    EXPECT_TRUE(w.status_lbl->toolTip().contains(GetParam().tip)) << w.status_lbl->toolTip().toStdString();
    // Once the port opens, the tooltip names it. Replugging the cable also frees it from whoever held it.
    port.refuse({});
    port.cable().unplug();
    port.cable().plug();
    w.TimerMyTimer();
    // A port opened by a tick gives this text alone; start-up puts the port's name behind it, as
    // the rows of StartUp show.
    EXPECT_EQ(status(), QStringLiteral("USB-cable подключен"));
    // A simulated port, as a pseudo-terminal, has no low-latency mode.
    EXPECT_EQ(w.status_lbl->toolTip(),
              QStringLiteral("Порт кабеля: \\\\.\\COM5 (/dev/ttyS4)\nБыстрый приём: у драйвера порта его нет "
                             "(псевдотерминал или встроенный порт); ответы приходят, как их отдаёт драйвер."));
}

// Each row stops the opening at another point: access denied, the port held by someone else, its
// line settings not readable, its line settings not accepted. In the second row the handle is
// opened and never closed, so the port stays taken until the cable is replugged.
const PortTipCase kPortTipCases[] = {
    {"no access", [](kiwel_sim::SimPortOs&, kiwel_sim::SimPort& p) { p.refuse({.open = true}); },
     QStringLiteral("Нет доступа к порту \\\\.\\COM5 (/dev/ttyS4): у пользователя нет прав на это устройство. "
                    "Добавьте пользователя в группу dialout и войдите в систему заново. "
                    "Сообщение системы: Отказано в доступе.")},
    {"held by another program", [](kiwel_sim::SimPortOs& os, kiwel_sim::SimPort&) { os.open(com_names::com_name(5)); },
     QStringLiteral("Порт \\\\.\\COM5 (/dev/ttyS4) занят другой программой")},
    {"no serial port", [](kiwel_sim::SimPortOs&, kiwel_sim::SimPort& p) { p.refuse({.get_settings = true}); },
     QStringLiteral("\\\\.\\COM5 (/dev/ttyS4) не является последовательным портом.")},
    {"line settings refused", [](kiwel_sim::SimPortOs&, kiwel_sim::SimPort& p) { p.refuse({.set_settings = true}); },
     QStringLiteral("Порт \\\\.\\COM5 (/dev/ttyS4) не принимает настройки 19200 бод, 8N1.")},
};

INSTANTIATE_TEST_SUITE_P(Window, PortTip, ::testing::ValuesIn(kPortTipCases), NameOfCase());

TEST_F(Window, ScanThatFindsNoCableSaysWhyInTheTooltip) {
    // The USB port the cable is on may not be opened by this user: that is what the tooltip tells,
    // also after the ticks have found no port stored, and after a search that found nothing.
    cable_on(40).refuse({.open = true});
    // A cable that gives back no byte is not recognised by the scan. COM7 can thus be opened but
    // is not the cable, and the tooltip must still speak of COM40, the USB port that could not be
    // tried.
    cable_on(7).cable().set_echo_filter([](std::uint8_t) -> std::optional<std::uint8_t> { return std::nullopt; });
    TForm1& w = start();
    const QString why = QStringLiteral("Кабель не найден. Нет доступа к порту \\\\.\\COM40 (/dev/ttyUSB7)");
    EXPECT_EQ(status(), QStringLiteral("Шнурок найден на 0"));
    EXPECT_TRUE(w.status_lbl->toolTip().startsWith(why)) << w.status_lbl->toolTip().toStdString();
    w.TimerMyTimer();
    EXPECT_EQ(status(), QStringLiteral("USB-cable не подключен"));
    // The scan left no usable port in KELD.ini, so the tick has nothing to open. Its tooltip says
    // that and adds the reason from the last search, which would otherwise be lost after half a
    // second.
    EXPECT_TRUE(w.status_lbl->toolTip().startsWith(
        QStringLiteral("Порт кабеля не задан: в KELD.ini нет порта кабеля. При последнем поиске: ") + why))
        << w.status_lbl->toolTip().toStdString();
    w.status_lbl->setToolTip({});
    w.mn_usb_search->trigger();
    EXPECT_EQ(status(), QStringLiteral("USB-cable не подключен"));
    EXPECT_TRUE(w.status_lbl->toolTip().startsWith(why)) << w.status_lbl->toolTip().toStdString();
}

// COM3 refuses access as COM40 does in the test before, yet the tooltip does not mention it. Both
// ports here have numbers of built-in ports, and with no USB port in the system the useful answer
// is that the cable is not plugged in.
TEST_F(Window, ScanWithOnlyBuiltInPortsSaysTheCableIsNotPluggedIn) {
    cable_on(7).cable().set_echo_filter([](std::uint8_t) -> std::optional<std::uint8_t> { return std::nullopt; });
    cable_on(3).refuse({.open = true});
    TForm1& w = start();
    EXPECT_EQ(status(), QStringLiteral("Шнурок найден на 0"));
    EXPECT_TRUE(w.status_lbl->toolTip().startsWith(
        QStringLiteral("Кабель не найден: в системе нет ни одного USB-порта (/dev/ttyUSB*, /dev/ttyACM*).")))
        << w.status_lbl->toolTip().toStdString();
}

TEST_F(Window, StartUpInAFolderThatCannotBeWritten) {
    cable_on(5);
    // Permission bits do not stop root, so the folder is made immutable instead. Not every file
    // system can do that, and there the test is skipped, not failed.
    ScopedImmutable locked(dir.path());
    if (!locked.ok()) {
        GTEST_SKIP() << "this file system cannot make a folder read-only for root";
    }
    TForm1& w = start();
    // The box says why, in the window's language, and what to do.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Unable to write to ") +
                                       QString::fromStdString(form->line_session().ini_file->path()) +
                                       QStringLiteral(": Операция не позволена. Запустите программу в своей папке")))
        << messages[0].toStdString();
    // The write that failed ended start-up before it set the status line, so the first text is
    // still there. The timer has to run all the same, or the window would never look at the port
    // again.
    EXPECT_EQ(status(), kDesignStatus);
    EXPECT_TRUE(w.TimerMy->isActive());
    EXPECT_EQ(w.TimerMy->interval(), 500);
    // The port found by the scan stays open.
    EXPECT_TRUE(link().com_is_open());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "KELD.ini"));
}

TEST_F(Window, StartUpWhenTheSettingsFileIsAFolder) {
    cable_on(5);
    // A folder under the file's name holds no settings, so start-up scans as if there were no
    // file, finds COM5 and fails only when it wants to store it. The open port at the end shows
    // that the scan did run.
    std::filesystem::create_directory(dir.path() / "KELD.ini");
    TForm1& w = start();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Unable to write to ") +
                                    QString::fromStdString(form->line_session().ini_file->path()) +
                                    QStringLiteral(": это не обычный файл. Уберите или переименуйте его, и "
                                                   "программа создаст файл заново")});
    EXPECT_EQ(status(), kDesignStatus);
    EXPECT_TRUE(w.TimerMy->isActive());
    EXPECT_TRUE(link().com_is_open());
}

TEST_F(Window, StartUpWhenTheSettingsFileIsAPipe) {
    // Reading it would wait for a writer for ever: it reads as no setting instead.
    ASSERT_EQ(::mkfifo((dir.path() / "KELD.ini").c_str(), 0600), 0);
    cable_on(5);
    start();
    // The cable is on COM5 but is not found: a pipe under that name counts as a file without a
    // port, so there is no scan either.
    EXPECT_EQ(status(), QStringLiteral("USB-cable не подключен"));
    form->TimerMyTimer();
    EXPECT_EQ(lamps(), "r");
}

TEST_F(Window, StartUpWhenTheSettingsFileIsHuge) {
    // Far too large for a settings file: not read at start or at any tick, and the tooltip says why.
    write_file("KELD.ini", "[KELD]\r\nPort=\\\\.\\COM5\r\n");
    // The file grows behind its valid first lines, which name the port the cable is on. Only the
    // size can then be the reason that the port is not opened.
    std::filesystem::resize_file(dir.path() / "KELD.ini", 100'000'000);
    cable_on(5);
    start();
    EXPECT_EQ(status(), QStringLiteral("USB-cable не подключен"));
    EXPECT_TRUE(form->status_lbl->toolTip().contains(QStringLiteral("100000000 байт")))
        << form->status_lbl->toolTip().toStdString();
    form->TimerMyTimer();
    EXPECT_EQ(lamps(), "r");
    EXPECT_TRUE(form->status_lbl->toolTip().contains(QStringLiteral("не прочитан")));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Window, StartUpInARemovedFolder) {
    const std::filesystem::path gone = dir.path() / "gone";
    std::filesystem::create_directory(gone);
    // The order matters: the process enters the folder first and removes it while standing in it.
    // Its full path can no longer be found out then, so the message names plain KELD.ini. TearDown
    // returns to the old folder.
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    cable_on(5);
    start();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Unable to write to KELD.ini: Нет такого файла или каталога. Папки, "
                                                   "в которой программа запущена, больше нет: запустите её в "
                                                   "существующей папке")});
    // The monitor finds no settings file to reopen a port from, and goes on.
    link().com_close();
    form->TimerMyTimer();
    EXPECT_EQ(lamps(), "r");
    EXPECT_EQ(status(), QStringLiteral("USB-cable не подключен"));
}

TEST_F(Window, SearchFindsTheCable) {
    // No COM3 exists, so start-up fails to connect and the search has to replace the stored name
    // with COM8.
    write_ini_port("\\\\.\\COM3");
    // A USB adapter, whose driver grants low latency.
    cable_on(8).cable().set_latency_timer(16'000);
    TForm1& w = start();
    ASSERT_EQ(status(), QStringLiteral("USB-cable не подключен"));
    // Gives the line session a device to forget; the type 0 checked below shows that a successful
    // search dropped it.
    make_known('G');
    w.mn_usb_search->trigger();
    EXPECT_EQ(read_file("KELD.ini"), "[KELD]\r\nPort=\\\\.\\COM8\r\n");
    EXPECT_EQ(status(), QStringLiteral("USB-cable найден"));
    EXPECT_EQ(w.status_lbl->toolTip(), QStringLiteral("Порт кабеля: \\\\.\\COM8 (/dev/ttyS7)\nБыстрый приём: включён в "
                                                      "драйвере адаптера, ответы приходят без задержки."));
    // The next tick replaces the status line: a box tells where the cable was found.
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes.front().text,
              QStringLiteral("USB-кабель найден на порту \\\\.\\COM8 (/dev/ttyS7).\nПорт записан в KELD.ini."));
    EXPECT_EQ(boxes.front().title, QStringLiteral("Поиск USB-кабеля"));
    EXPECT_EQ(boxes.front().icon, message_box::Icon::Information);
    EXPECT_EQ(shown().device_type, 0);
    EXPECT_TRUE(link().com_is_open());
    // One opening in all: the search keeps the handle with which it recognised the cable instead
    // of closing the port and opening it again.
    EXPECT_EQ(sim->port(com_names::com_name(8)).opens(), 1);
}

TEST_F(Window, SearchReopensTheCurrentCableItself) {
    write_ini_port("\\\\.\\COM5");
    kiwel_sim::SimPort& port = cable_on(5);
    TForm1& w = start();
    ASSERT_TRUE(link().com_is_open());
    w.mn_usb_search->trigger();
    EXPECT_EQ(status(), QStringLiteral("USB-cable найден"));
    // Once at start-up and once by the search. The search must close its own port first, because a
    // port that is held cannot be opened again; one handle left shows that the first was given
    // back.
    EXPECT_EQ(port.opens(), 2);
    EXPECT_EQ(port.open_handles(), 1);
}

TEST_F(Window, SearchWithoutCableChangesNothingButClosesThePort) {
    write_ini_port("\\\\.\\COM5");
    kiwel_sim::SimPort& port = cable_on(5);
    TForm1& w = start();
    ASSERT_TRUE(link().com_is_open());
    const QString before = status();
    // The cable stays plugged in but falls silent, so the search can open its port and still does
    // not recognise it.
    port.cable().set_echo_filter([](std::uint8_t) -> std::optional<std::uint8_t> { return std::nullopt; });
    make_known('H');
    w.mn_usb_search->trigger();
    EXPECT_EQ(read_file("KELD.ini"), "[KELD]\r\nPort=\\\\.\\COM5\r\n");
    EXPECT_EQ(status(), before);
    EXPECT_EQ(shown().device_type, 'H');
    // The port was closed for the search and is not reopened after it. File, status line and
    // device keep their old values, so a later tick still finds COM5 in KELD.ini.
    EXPECT_EQ(link().handle(), port_os::kNoHandle);
    EXPECT_FALSE(port.is_open());
    // A box says that nothing was found, why, and what to check.
    ASSERT_EQ(boxes.size(), 1U);
    const QStringList lines = boxes.front().text.split('\n');
    ASSERT_EQ(lines.size(), 2) << boxes.front().text.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Кабель не найден"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("KELD.ini не изменён. Проверьте, что кабель вставлен")))
        << lines[1].toStdString();
    EXPECT_EQ(boxes.front().icon, message_box::Icon::Information);
}

TEST_F(Window, SearchThatCannotStoreThePort) {
    write_ini_port("\\\\.\\COM5");
    cable_on(5);
    TForm1& w = start();
    const QString before = status();
    // The file is exchanged for a folder only after start-up has read it. The search finds the
    // cable as usual and fails at storing the port, which is the step this test is about.
    std::filesystem::remove(dir.path() / "KELD.ini");
    std::filesystem::create_directory(dir.path() / "KELD.ini");
    make_known('H');
    w.mn_usb_search->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Unable to write to ") +
                                    QString::fromStdString(form->line_session().ini_file->path()) +
                                    QStringLiteral(": это не обычный файл. Уберите или переименуйте его, и "
                                                   "программа создаст файл заново")});
    EXPECT_EQ(status(), before);
    // The search stopped before it forgot the device.
    EXPECT_EQ(known().device_type, 'H');
    EXPECT_TRUE(link().com_is_open());
}

TEST_F(Window, SearchClosesAPortTheSystemDropped) {
    write_ini_port("\\\\.\\COM5");
    kiwel_sim::SimPort& port = cable_on(5);
    TForm1& w = start();
    port.cable().unplug();
    // com_is_open() is already false once the cable is gone, so it cannot show whether the handle
    // was released. The test therefore looks at the handle itself and at the port's count of open
    // handles after the search.
    ASSERT_FALSE(link().com_is_open());
    w.mn_usb_search->trigger();
    EXPECT_EQ(link().handle(), port_os::kNoHandle);
    EXPECT_EQ(port.open_handles(), 0);
}

}  // namespace

#include "test_window.moc"
