// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <filesystem>

#include "close_on_signal.h"
#include "error_guard.h"
#include "file_dialog.h"
#include "keld.h"
#include "kiwel_version.h"
#include "message_box.h"
#include "package_scan.h"
#include "port_status.h"
#include "window_report.h"

TForm1* Form1 = nullptr;

namespace {

QString wait_for_the_end() {
    return TForm1::tr("Дождитесь конца обновления");
}

QString from_port_name(const std::string& name) {
    return QString::fromLocal8Bit(name.data(), qsizetype(name.size()));
}

}  // namespace

TForm1::TForm1(QWidget* parent, port_os::PortOs& os, files::Folder folder)
    : QMainWindow(parent),
      m_log_buffer(std::make_unique<LogBuffer>()),
      m_session_log(std::make_unique<session_log::SessionLog>(
          [buffer = m_log_buffer.get()](session_log::Level, const std::string& line) { buffer->add(line); },
          std::string(kAppTitle) + " " + KIWEL_VERSION)),
      m_line(std::make_unique<LineThread>(this, LineThread::default_mode(), os)),
      m_folder(std::move(folder)) {
    // Before the first job: from then on only the thread that runs the jobs uses the link.
    m_line->session().cable.link().set_observer(m_session_log.get());
    m_line->set_idle_handler([this] { line_free(); });
    build_controls();
    connect_handlers();
    // The timer runs from the window's creation on, even when start-up stops early.
    TimerMy->start();
    error_guard::guarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
    // The running exchange ends before the controls its result would be shown in go, and so does the
    // reading of the packages.
    m_line->stop();
    if (m_package_scan) {
        m_package_scan->stop();
    }
}

void TForm1::request_stop() {
    // A box left open would hold the program until someone answered it: the program is leaving, so each
    // box takes its safe answer, and what follows it runs to its end.
    message_box::close_all();
    if (m_uploading) {
        m_stop_requested = true;
        close();  // refused, with the feedback a refused close gives
        return;
    }
    m_stop_requested = false;
    // Should closing hang, a further signal ends the program the usual way.
    close_on_signal::let_signals_end_the_program();
    QApplication::closeAllWindows();
    QApplication::quit();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_uploading) {
        // Closed in the middle, the device would be left without working firmware. The status line lies
        // under the progress bar, so the bar says it too.
        event->ignore();
        if (!m_close_refused) {
            m_close_refused = true;
            m_status_before_upload = status_lbl->text();
        }
        set_text(status_lbl, wait_for_the_end());
        ProgressBar->setFormat(wait_for_the_end());
        ProgressBar->setTextVisible(true);
        QApplication::beep();
        window_report::close_refused(wait_for_the_end());
        return;
    }
    // Any other time: the running exchange ends, then the port goes back to how it was found and its
    // lock goes, before the window does.
    m_waiting.clear();
    TimerMy->stop();
    m_line->stop();
    m_line->session().cable.link().com_close();
    QMainWindow::closeEvent(event);
}

bool TForm1::line_taken(std::function<bool()> usable, std::function<void()> action) {
    if (!m_line->busy() && m_waiting.empty()) {
        return false;
    }
    m_waiting.emplace_back(std::move(usable), std::move(action));
    return true;
}

void TForm1::line_free() {
    // During an upload nothing else may reach the line; what waits goes after it.
    while (!m_uploading && !m_line->busy() && !m_waiting.empty()) {
        auto [usable, action] = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (usable()) {
            action();
        }
    }
}

void TForm1::set_menu_enabled(QMenu* menu, bool enabled) {
    menu->setEnabled(enabled);
    menu->menuAction()->setEnabled(enabled);
}

void TForm1::set_text(QLabel* label, const QString& text) {
    label->setText(text);
    // The size the layout gave the label's font, kept the first time.
    QVariant designed = label->property("designedPixelSize");
    if (!designed.isValid()) {
        designed = label->font().pixelSize();
        label->setProperty("designedPixelSize", designed);
    }
    QFont font = label->font();
    if (designed.toInt() > 0 && font.pixelSize() != designed.toInt()) {
        font.setPixelSize(designed.toInt());
        label->setFont(font);
    }
    label->adjustSize();
    QWidget* parent = label->parentWidget();
    if (parent == nullptr || font.pixelSize() <= 0) {
        return;
    }
    // The status line ends where the lamp begins; other labels at their page's edge.
    const auto* form = qobject_cast<TForm1*>(parent->window());
    const int room = form != nullptr && label == form->status_lbl ? form->led_green->x() - label->x()
                                                                  : parent->contentsRect().right() + 1 - label->x();
    constexpr int kSmallestPixels = 8;
    while (label->width() > room && font.pixelSize() > kSmallestPixels) {
        font.setPixelSize(font.pixelSize() - 1);
        label->setFont(font);
        label->adjustSize();
    }
}

void TForm1::connect_handlers() {
    using error_guard::guarded;
    auto on_click = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on_click(mn_exit, &TForm1::mn_exitClick);
    on_click(mn_settings, &TForm1::mn_settingsClick);
    on_click(mn_fw_load, &TForm1::mn_fw_loadClick);
    on_click(mn_usb_search, &TForm1::mn_usb_searchClick);
    on_click(mn_save_log, &TForm1::mn_save_logClick);
    on_click(mn_about, &TForm1::mn_aboutClick);
    on_click(mn_profile_save, &TForm1::mn_profile_saveClick);
    on_click(mn_profile_load, &TForm1::mn_profile_loadClick);
    on_click(mn_folder, &TForm1::mn_folderClick);

    connect(bt_ok_about, &QPushButton::clicked, this, [this] { guarded([this] { bt_ok_aboutClick(); }); });
    connect(fw_but_upd, &QPushButton::clicked, this, [this] { guarded([this] { fw_but_updClick(); }); });

    // `activated` fires for the user's own pick only; a selection made by the program sends nothing.
    auto on_pick = [this](QComboBox* combo, void (TForm1::*handler)()) {
        connect(combo, &QComboBox::activated, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on_pick(combo_cutoff, &TForm1::combo_cutoffChange);
    on_pick(combo_user_cutoff, &TForm1::combo_user_cutoffChange);
    on_pick(combo_brake, &TForm1::combo_brakeChange);
    on_pick(combo_timing, &TForm1::combo_timingChange);
    on_pick(combo_direction, &TForm1::combo_directionChange);

    connect(TimerMy, &QTimer::timeout, this, [this] {
        // A modal message lets timer events through; the monitor waits until it is closed.
        if (message_box::is_open()) {
            return;
        }
        guarded([this] { TimerMyTimer(); });
    });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // A turn of the mouse wheel over a list the user has not clicked only passes over it: without
    // this, it would pick another entry and write it to the device.
    if (event->type() == QEvent::Wheel) {
        if (auto* combo = qobject_cast<QComboBox*>(watched); combo != nullptr && !combo->hasFocus()) {
            event->ignore();
            return true;
        }
    }
    if (watched == about_site && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        error_guard::guarded([this] { about_siteClick(); });
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::panel(std::uint8_t page) {
    if (page == kPageBack) {
        page = m_previous_page;
    }
    QWidget* const focused = focusWidget();
    pan_fw_update->setVisible(page == kPageFirmware);
    pan_settings->setVisible(page == kPageSettings);
    pan_about->setVisible(page == kPageAbout);
    pan_splash->setVisible(page == kPageSplash);
    // Nothing on a hidden page takes keys or keeps a list open: the focus goes to the window itself.
    for (QFrame* hidden : {pan_fw_update, pan_settings, pan_about, pan_splash}) {
        if (!hidden->isHidden()) {
            continue;
        }
        for (QComboBox* combo : hidden->findChildren<QComboBox*>()) {
            combo->hidePopup();
        }
        if (focused != nullptr && hidden->isAncestorOf(focused)) {
            setFocus(Qt::OtherFocusReason);
        }
    }
    m_previous_page = m_current_page;
    m_current_page = page;
    if (!qEnvironmentVariableIsEmpty("KIWEL_WINDOW_REPORT")) {
        // Once the handler that shows the page has filled it in.
        QTimer::singleShot(0, this, [this, page] {
            QFrame* const pages[] = {pan_splash, pan_settings, pan_fw_update, pan_about};
            if (page < std::size(pages) && m_current_page == page) {
                window_report::page_shown(page, *pages[page], *pan_status, *this);
            }
        });
    }
}

void TForm1::LED(std::uint8_t state) {
    led_yellow->setVisible(false);
    led_green->setVisible(false);
    led_red->setVisible(false);
    switch (state) {
        case kLedRed:
            led_red->setVisible(true);
            break;
        case kLedGreen:
            led_green->setVisible(true);
            break;
        case kLedYellow:
            led_yellow->setVisible(true);
            break;
        default:
            break;
    }
}

void TForm1::mn_settingsClick() {
    panel(kPageSettings);
}

void TForm1::mn_aboutClick() {
    panel(kPageAbout);
}

void TForm1::bt_ok_aboutClick() {
    panel(kPageBack);
}

void TForm1::mn_exitClick() {
    close();
}

void TForm1::about_siteClick() {
    QDesktopServices::openUrl(QUrl::fromUserInput(about_site->text()));
}

void TForm1::mn_fw_loadClick() {
    FW_search();
}

void TForm1::FormCreate() {
    panel(kPageSplash);
    mn_melodies->setEnabled(false);
    mn_load->setEnabled(false);
    mn_save->setEnabled(false);
    set_menu_enabled(N8, false);
    update_profile_actions();
    LED(kLedRed);
    m_upd_files.clear();

    // KELD.ini lies in the working folder.
    show_working_folder();
    LineThread* line = m_line.get();
    m_line->start<line_jobs::StartUp>(
        [line, folder = m_folder] {
            return line_jobs::start_up(line->session(), folder, [line] { return line->stopping(); });
        },
        [this](const line_jobs::StartUp& s) { start_up_done(s); });
}

void TForm1::start_up_done(const line_jobs::StartUp& s) {
    if (s.searched) {
        set_text(status_lbl, TForm1::tr("Шнурок найден на ") + from_port_name(s.port));
    } else if (s.opened) {
        set_text(status_lbl, TForm1::tr("USB-cable подключен") + from_port_name(s.port));
    } else {
        set_text(status_lbl, TForm1::tr("USB-cable не подключен"));
    }
    set_port_tooltip(port_status::tooltip(s.tip));
}

void TForm1::mn_usb_searchClick() {
    if (line_taken([this] { return mn_usb_search->isEnabled(); }, [this] { mn_usb_searchClick(); })) {
        return;
    }
    LineThread* line = m_line.get();
    m_line->start<line_jobs::Search>(
        [line] { return line_jobs::search(line->session(), [line] { return line->stopping(); }); },
        [this](const line_jobs::Search& s) { search_done(s); });
}

void TForm1::search_done(const line_jobs::Search& s) {
    // Nothing found: the status text stays as it was; its tooltip says why. The next tick's status line
    // replaces what the search found at once, so a box says it, and the monitor waits until it is read.
    m_device = s.device;
    update_profile_actions();
    set_port_tooltip(port_status::tooltip(s.tip));
    if (s.found) {
        set_text(status_lbl, TForm1::tr("USB-cable найден"));
        forget_unread();
    }
    message_box::show({port_status::search_result(s), TForm1::tr("Поиск USB-кабеля"), message_box::Icon::Information});
}
