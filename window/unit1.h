// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, the shell around its pages: the lamp, the status line, the menus, which page shows,
// and the line thread that does the window's exchanges with the device. Each page (settings, firmware,
// about, the working folder) keeps its own controls and reaches the shell through page::Shell alone.
#pragma once

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "files.h"
#include "line_jobs.h"
#include "line_thread.h"
#include "log_buffer.h"
#include "port_os.h"
#include "session_log.h"
#include "shell.h"

class QAction;
class QCloseEvent;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;

namespace page {
class About;
class Firmware;
class Folder;
class Settings;
}  // namespace page

class TForm1 : public QMainWindow, private page::Shell {
    Q_OBJECT

public:
    // A window whose line works through the port layer `os` (the platform's own unless a test gives the
    // simulator's), which must outlive it, in the working folder `folder` (KELD.ini and the packages).
    explicit TForm1(QWidget* parent = nullptr, port_os::PortOs& os = port_os::platform(),
                    files::Folder folder = files::current_folder());
    ~TForm1() override;

    // The system asks the program to stop: the window closes, and the program ends, at once; during an
    // update, as soon as the update has ended, the request being kept meanwhile.
    void request_stop();

    // Shows one page (0 splash, 1 settings, 2 firmware, 3 about; 4 goes back to the page before).
    void panel(std::uint8_t page);
    // Shows one lamp (0 red, 1 green, 2 yellow).
    void LED(std::uint8_t state);

    // The pages.
    page::Settings& settings_page() { return *m_settings; }
    page::Firmware& firmware_page() { return *m_firmware; }
    page::About& about_page() { return *m_about; }
    page::Folder& folder_page() { return *m_folder_page; }

    // The line thread that does the window's exchanges with the device.
    LineThread& line() override { return *m_line; }
    const LineThread& line() const { return *m_line; }
    // The device as the window shows it: a copy of the line session's state, as the last job that
    // looked at the device left it.
    const DeviceState& device_state() const { return m_device; }
    // The line session, for a test that steps the window by hand (its jobs run on the window's thread).
    LineSession& line_session() { return m_line->session(); }

    // Sets a label's text and lets the label take the size of its text. A text too long for the room
    // the label has (with a wider stand-in face) is drawn smaller rather than cut.
    static void set_text(QLabel* label, const QString& text);

    std::uint8_t current_page() const override { return m_current_page; }
    std::uint8_t previous_page() const { return m_previous_page; }

    // Event handlers, named after their control and event.
    void FormCreate();
    void TimerMyTimer();
    void mn_settingsClick();
    void mn_aboutClick();
    void mn_exitClick();
    void mn_usb_searchClick();
    void mn_save_logClick();
    void mn_fw_loadClick();

    // The shell's controls, named as everywhere else in the program; each is also its Qt object name.
    // The pages' controls are their own.
    QFrame* pan_splash = nullptr;
    QLabel* splash_logo = nullptr;

    QFrame* pan_status = nullptr;
    QLabel* status_lbl = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* led_green = nullptr;
    QLabel* led_red = nullptr;
    QLabel* led_yellow = nullptr;

    QMenu* N1 = nullptr;
    QAction* mn_save = nullptr;
    QAction* mn_load = nullptr;
    QAction* mn_profile_save = nullptr;
    QAction* mn_profile_load = nullptr;
    QAction* mn_folder = nullptr;
    QAction* mn_exit = nullptr;
    QMenu* N8 = nullptr;
    QAction* mn_settings = nullptr;
    QAction* mn_fw_load = nullptr;
    QAction* mn_melodies = nullptr;
    QMenu* N6 = nullptr;
    QAction* mn_usb_search = nullptr;
    QAction* mn_save_log = nullptr;
    QAction* mn_about = nullptr;

    QTimer* TimerMy = nullptr;

protected:
    // Refused while a firmware upload runs.
    void closeEvent(QCloseEvent* event) override;

private:
    // The separator above "Выход" in the file menu: nothing outside the window needs it.
    QAction* N4 = nullptr;

    void build_controls();
    void connect_handlers();
    // Enables or disables a whole menu of the menu bar.
    static void set_menu_enabled(QMenu* menu, bool enabled);
    QAction* entry(page::Entry entry) const;
    // The line is free: the requests kept meanwhile are carried out.
    void line_free();
    // The monitor's three branches, shown.
    void start_up_done(const line_jobs::StartUp& s);
    void tick_done(const line_jobs::Tick& t);
    void port_lost(const line_jobs::Tick& t);
    void device_answers(const line_jobs::Tick& t);
    void no_answer(const line_jobs::Tick& t);
    void search_done(const line_jobs::Search& s);
    void show_status_tooltip();
    // The settings files: enabled while a speed controller with firmware is known.
    void update_profile_actions();
    // Names the working folder in the tooltips that say where files are.
    void show_working_folder();

    // What the pages ask of the shell (page::Shell).
    QString status() const override;
    void set_status(const QString& text) override;
    void show_connected() override;
    void set_tip(page::Tip part, const QString& text) override;
    void show_page(std::uint8_t page) override;
    bool entry_enabled(page::Entry entry) const override;
    void set_entry_enabled(page::Entry entry, bool enabled) override;
    QStringList entry_path(page::Entry entry) const override;
    void set_menus_enabled(bool enabled) override;
    bool line_taken(std::function<bool()> usable, std::function<void()> action) override;
    const DeviceState& device() const override { return m_device; }
    void set_device(const DeviceState& device) override;
    const files::Folder& folder() const override;
    std::unique_ptr<page::UploadHold> hold_for_upload() override;
    bool uploading() const override { return m_uploading; }
    void settings_read(const line_jobs::Settings& values) override;
    void settings_unknown() override;
    void leaving_folder() override;
    void folder_entered(const line_jobs::Folder& entered) override;

    // An update's hold on the window (upload_hold.cpp).
    class UploadRun;

    // The session log of the line thread's link, kept for "Сохранить журнал…". Both outlive the line
    // thread and its link, whose last close they still hear of. The log is the link's observer and runs
    // on whichever thread uses the link; the buffer it writes into is read by the window's thread and
    // guards itself (log_buffer.h).
    std::unique_ptr<LogBuffer> m_log_buffer;
    std::unique_ptr<session_log::SessionLog> m_session_log;
    std::unique_ptr<LineThread> m_line;
    // Requests of the user kept while the line was taken, and whether each may still go.
    std::deque<std::pair<std::function<bool()>, std::function<void()>>> m_waiting;
    std::uint8_t m_current_page = 0;
    std::uint8_t m_previous_page = 0;
    DeviceState m_device;
    bool m_uploading = false;
    bool m_close_refused = false;
    bool m_stop_requested = false;
    QString m_status_before_upload;
    // The status line's tooltip, by its parts (page::Tip).
    std::array<QString, 3> m_tips;

    // Declared last, the pages go first, while the shell's state they use is still there: an update that
    // still runs lets the window go as the firmware page goes.
    std::unique_ptr<page::Folder> m_folder_page;
    std::unique_ptr<page::Settings> m_settings;
    std::unique_ptr<page::Firmware> m_firmware;
    std::unique_ptr<page::About> m_about;
};
