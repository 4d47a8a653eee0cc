// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>

#include "about_page.h"
#include "close_on_signal.h"
#include "error_guard.h"
#include "folder_page.h"
#include "fw_page.h"
#include "kiwel_version.h"
#include "layout.h"
#include "message_box.h"
#include "port_status.h"
#include "settings_page.h"
#include "window_report.h"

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
      m_folder_page(std::make_unique<page::Folder>(static_cast<page::Shell&>(*this), this, std::move(folder))) {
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
    // The running exchange ends before the controls its result would be shown in go; the pages go
    // next, the reading of the packages with the firmware page.
    m_line->stop();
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
    // The status line ends where the lamp begins; other labels at their page's edge.
    const QWidget* parent = label->parentWidget();
    const auto* form = parent != nullptr ? qobject_cast<const TForm1*>(parent->window()) : nullptr;
    layout::set_text(
        label, text,
        form != nullptr && label == form->status_lbl ? std::optional<int>(form->led_green->x()) : std::nullopt);
}

void TForm1::connect_handlers() {
    using error_guard::guarded;
    auto on_click = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, [handler] { guarded(handler); });
    };
    on_click(mn_exit, [this] { mn_exitClick(); });
    on_click(mn_settings, [this] { mn_settingsClick(); });
    on_click(mn_fw_load, [this] { mn_fw_loadClick(); });
    on_click(mn_usb_search, [this] { mn_usb_searchClick(); });
    on_click(mn_save_log, [this] { mn_save_logClick(); });
    on_click(mn_about, [this] { mn_aboutClick(); });
    on_click(mn_profile_save, [this] { m_settings->mn_profile_saveClick(); });
    on_click(mn_profile_load, [this] { m_settings->mn_profile_loadClick(); });
    on_click(mn_folder, [this] { m_folder_page->mn_folderClick(); });

    connect(TimerMy, &QTimer::timeout, this, [this] {
        // A modal message lets timer events through; the monitor waits until it is closed.
        if (message_box::is_open()) {
            return;
        }
        guarded([this] { TimerMyTimer(); });
    });
}

void TForm1::panel(std::uint8_t page) {
    if (page == kPageBack) {
        page = m_previous_page;
    }
    QWidget* const focused = focusWidget();
    QFrame* const pan_settings = m_settings->frame();
    QFrame* const pan_fw_update = m_firmware->frame();
    QFrame* const pan_about = m_about->frame();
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
            QFrame* const pages[] = {pan_splash, m_settings->frame(), m_firmware->frame(), m_about->frame()};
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

void TForm1::mn_exitClick() {
    close();
}

void TForm1::mn_fw_loadClick() {
    m_firmware->FW_search();
}

void TForm1::FormCreate() {
    panel(kPageSplash);
    mn_melodies->setEnabled(false);
    mn_load->setEnabled(false);
    mn_save->setEnabled(false);
    set_menu_enabled(N8, false);
    update_profile_actions();
    LED(kLedRed);

    // KELD.ini lies in the working folder.
    show_working_folder();
    LineThread* line = m_line.get();
    m_line->start<line_jobs::StartUp>(
        [line, folder = folder()] {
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
    set_tip(page::Tip::Port, port_status::tooltip(s.tip));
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
    set_device(s.device);
    set_tip(page::Tip::Port, port_status::tooltip(s.tip));
    if (s.found) {
        set_text(status_lbl, TForm1::tr("USB-cable найден"));
        m_settings->forget_unread();
    }
    message_box::show({port_status::search_result(s), TForm1::tr("Поиск USB-кабеля"), message_box::Icon::Information});
}

QString TForm1::status() const {
    return status_lbl->text();
}

void TForm1::set_status(const QString& text) {
    set_text(status_lbl, text);
}

void TForm1::show_connected() {
    set_text(status_lbl, TForm1::tr("Подключен: ") + m_firmware->device_shown());
}

void TForm1::set_tip(page::Tip part, const QString& text) {
    m_tips.at(static_cast<std::size_t>(part)) = text;
    show_status_tooltip();
}

void TForm1::show_status_tooltip() {
    QStringList parts;
    for (const QString& part : m_tips) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    status_lbl->setToolTip(parts.join(QStringLiteral("\n")));
}

void TForm1::show_page(std::uint8_t page) {
    panel(page);
}

QAction* TForm1::entry(page::Entry entry) const {
    switch (entry) {
        case page::Entry::Settings:
            return mn_settings;
        case page::Entry::Firmware:
            return mn_fw_load;
        case page::Entry::ProfileSave:
            return mn_profile_save;
        case page::Entry::ProfileLoad:
            return mn_profile_load;
        case page::Entry::Folder:
            return mn_folder;
    }
    return nullptr;
}

bool TForm1::entry_enabled(page::Entry which) const {
    return entry(which)->isEnabled();
}

void TForm1::set_entry_enabled(page::Entry which, bool enabled) {
    entry(which)->setEnabled(enabled);
}

QStringList TForm1::entry_path(page::Entry which) const {
    QAction* const action = entry(which);
    for (const QMenu* menu : {N1, N8, N6}) {
        if (menu->actions().contains(action)) {
            return {menu->title(), action->text()};
        }
    }
    return {action->text()};
}

void TForm1::set_menus_enabled(bool enabled) {
    set_menu_enabled(N1, enabled);
    set_menu_enabled(N8, enabled);
    set_menu_enabled(N6, enabled);
}

void TForm1::set_device(const DeviceState& device) {
    m_device = device;
    update_profile_actions();
}

void TForm1::update_profile_actions() {
    const bool usable = session::has_settings(m_device);
    mn_profile_save->setEnabled(usable);
    mn_profile_load->setEnabled(usable);
}

const files::Folder& TForm1::folder() const {
    return m_folder_page->folder();
}

void TForm1::show_working_folder() {
    const QString folder = QDir::toNativeSeparators(m_folder_page->working_folder());
    m_firmware->show_folder(folder);
    mn_folder->setToolTip(TForm1::tr("Рабочая папка (KELD.ini и пакеты прошивки): %1").arg(folder));
}

void TForm1::settings_read(const line_jobs::Settings& values) {
    m_settings->show_settings(values);
}

void TForm1::settings_unknown() {
    m_settings->show_unknown();
}

void TForm1::leaving_folder() {
    m_firmware->forget_packages();
}

void TForm1::folder_entered(const line_jobs::Folder& f) {
    set_device(f.device);
    show_working_folder();
    start_up_done(f.start);
    m_settings->forget_unread();
    if (m_device.device_type == 0) {
        // The device is identified anew by the next tick, which shows its pages.
        set_menu_enabled(N8, false);
        panel(kPageSplash);
        LED(f.start.opened ? kLedYellow : kLedRed);
    } else if (current_page() == kPageFirmware) {
        m_firmware->FW_search();
    }
}
