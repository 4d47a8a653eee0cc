// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the program-wide state it shares with the device link and the firmware update.
#pragma once

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "device_types.h"
#include "files.h"
#include "ini_file.h"
#include "line_jobs.h"
#include "line_thread.h"
#include "log_buffer.h"
#include "message_box.h"
#include "session.h"
#include "session_log.h"
#include "settings_table.h"
#include "upload.h"

class QAction;
class QCloseEvent;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class PackageScan;

inline constexpr std::uint8_t kPageSplash = 0;
inline constexpr std::uint8_t kPageSettings = 1;
inline constexpr std::uint8_t kPageFirmware = 2;
inline constexpr std::uint8_t kPageAbout = 3;
inline constexpr std::uint8_t kPageBack = 4;

// The connection monitor's tick.
inline constexpr int kTickMs = 500;

inline constexpr std::uint8_t kLedRed = 0;
inline constexpr std::uint8_t kLedGreen = 1;
inline constexpr std::uint8_t kLedYellow = 2;

class TForm1 : public QMainWindow {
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
    // Lists the firmware packages in the working directory that fit the attached device. The list fills
    // as the files are read, on a thread of their own; packages_listed() says when it is whole.
    void FW_search();
    bool packages_listed() const;
    // Reads settings 1 to 5 from the device into the settings page's lists.
    void fill_settings_page();
    // Shows settings 1 to 5 as read from the device.
    void show_settings(const line_jobs::Settings& values);

    // The line thread that does the window's exchanges with the device.
    const LineThread& line() const { return *m_line; }
    // The device as the window shows it: a copy of the line session's state, as the last job that
    // looked at the device left it.
    const DeviceState& device_state() const { return m_device; }
    // The line session, for a test that steps the window by hand (its jobs run on the window's thread).
    LineSession& line_session() { return m_line->session(); }

    // Sets a label's text and lets the label take the size of its text. A text too long for the room
    // the label has (with a wider stand-in face) is drawn smaller rather than cut.
    static void set_text(QLabel* label, const QString& text);

    std::uint8_t current_page() const { return m_current_page; }
    std::uint8_t previous_page() const { return m_previous_page; }
    // Package file names, item i belonging to item i of the version list.
    const std::vector<std::string>& upd_files() const { return m_upd_files; }

    // Event handlers, named after their control and event.
    void FormCreate();
    void TimerMyTimer();
    void mn_settingsClick();
    void mn_aboutClick();
    void bt_ok_aboutClick();
    void mn_exitClick();
    void about_siteClick();
    void mn_usb_searchClick();
    void mn_save_logClick();
    void mn_fw_loadClick();
    void combo_cutoffChange();
    void combo_user_cutoffChange();
    void combo_brakeChange();
    void combo_timingChange();
    void combo_directionChange();
    void fw_but_updClick();
    void mn_profile_saveClick();
    void mn_profile_loadClick();
    void mn_folderClick();

    // The working folder the command line asks for, opened before the window is made: `folder`, or with
    // `own` the program's own folder in the user's home, made when missing. Without either, the current
    // folder. `problem` says why the one asked for could not be used; the current folder is used then.
    struct StartFolder {
        files::Folder folder;
        QString problem;
    };
    static StartFolder start_folder(const std::optional<std::string>& folder, bool own);
    // The folder the program works in: KELD.ini and the packages are there.
    QString working_folder() const;
    // The folder asked for on the command line could not be made or entered: says why, in a box and
    // in the status line's tooltip, and the program works in the current folder.
    void folder_not_entered(const QString& why);

    // Controls, named as everywhere else in the program; each is also its Qt object name.
    QFrame* pan_splash = nullptr;
    QLabel* splash_logo = nullptr;

    QFrame* pan_settings = nullptr;
    QLabel* cutoff_caption = nullptr;
    QComboBox* combo_cutoff = nullptr;
    QComboBox* combo_user_cutoff = nullptr;
    QLabel* brake_caption = nullptr;
    QComboBox* combo_brake = nullptr;
    QLabel* timing_caption = nullptr;
    QComboBox* combo_timing = nullptr;
    QLabel* direction_caption = nullptr;
    QComboBox* combo_direction = nullptr;
    // Under each row of lists: what the device did not take of the last pick there; hidden otherwise.
    QLabel* note_cutoff = nullptr;
    QLabel* note_brake = nullptr;
    QLabel* note_timing = nullptr;
    QLabel* note_direction = nullptr;

    QFrame* pan_fw_update = nullptr;
    QLabel* fw_capt_device = nullptr;
    QLabel* fw_device_descript = nullptr;
    QLabel* fw_capt_cur = nullptr;
    QLabel* fw_lbl_cur_ver = nullptr;
    QLabel* fw_capt_av_ver = nullptr;
    QListWidget* fw_lst_av_vers = nullptr;
    QPushButton* fw_but_upd = nullptr;

    QFrame* pan_about = nullptr;
    QLabel* about_logo = nullptr;
    QLabel* about_lbl1 = nullptr;
    QLabel* about_site = nullptr;
    QLabel* about_lbl2 = nullptr;
    QLabel* about_license = nullptr;
    QPushButton* bt_ok_about = nullptr;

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
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Refused while a firmware upload runs.
    void closeEvent(QCloseEvent* event) override;

private:
    // The separator above "Выход" in the file menu: nothing outside the window needs it.
    QAction* N4 = nullptr;

    void build_controls();
    void connect_handlers();
    // Enables or disables a whole menu of the menu bar.
    static void set_menu_enabled(QMenu* menu, bool enabled);
    // What the user asks of the line while a job runs or other requests wait is done after them, in
    // the order asked, when `usable` still says yes then (the control was not taken away meanwhile):
    // true when `action` was kept for later, false when the line is free and the caller goes on now.
    bool line_taken(std::function<bool()> usable, std::function<void()> action);
    // The line is free: the requests kept meanwhile are carried out.
    void line_free();
    // The monitor's three branches, shown.
    void start_up_done(const line_jobs::StartUp& s);
    void tick_done(const line_jobs::Tick& t);
    void port_lost(const line_jobs::Tick& t);
    void device_answers(const line_jobs::Tick& t);
    void no_answer(const line_jobs::Tick& t);
    void search_done(const line_jobs::Search& s);
    // The status line's tooltip: what is known of the cable's port, then which settings lists show no
    // entry because their value could not be read from the device.
    void set_port_tooltip(const QString& text);
    void show_status_tooltip();
    QString unread_settings_text() const;
    // Whether the settings list `list` (in the order of line_jobs::Settings) could not be read.
    void note_unread(std::size_t list, bool unread);
    void forget_unread();
    // A pick of the settings list `list` that the device did not keep (`held` instead of `wanted`), said
    // under the list and in the status line; nothing (`held` empty or `wanted`) takes the note away.
    void note_not_taken(std::size_t list, const settings_table::Setting& setting, std::uint8_t wanted,
                        std::optional<std::uint8_t> held);
    void forget_not_taken();
    // A settings list's pick written to the device and read back; `after` runs once it shows the
    // device's value.
    void write_setting(QComboBox* combo, const settings_table::Setting& setting, std::function<void()> after = {});
    void show_version();
    // The settings files: enabled while a speed controller with firmware is known.
    void update_profile_actions();
    // A setting's name as the settings page shows it.
    QString setting_caption(const settings_table::Setting& setting) const;
    void save_profile(const QString& path, const line_jobs::Settings& values, const DeviceState& device);
    void load_profile(const QString& path);
    void profile_loaded(const session::Written& r);
    void folder_entered(const line_jobs::Folder& f);
    // Names the working folder in the tooltips that say where files are.
    void show_working_folder();
    void packages_found(std::vector<catalogue::Entry> entries);
    void packages_ended(const std::string& error);
    // The upload's parts: the list and the menus it locks, its early end, the blocks sent, the reads
    // after it.
    class UploadRun;
    struct EndUploadRun {
        void operator()(UploadRun* run) const;
    };
    void set_upload_controls(bool enabled);
    void end_upload_early(const message_box::Message& message);
    void show_progress(std::size_t blocks);
    void upload_sent(const line_jobs::Sent& sent, std::size_t total, const QString& version);
    // Reads the version (when `ask`) and, when the version is known, the settings, after an upload.
    void read_back_after_upload(const monitor::AfterUpdate& after, bool good);
    void read_back_done(const line_jobs::ReadBack& r, bool good);

    // The session log of the line thread's link, kept for "Сохранить журнал…". Both outlive the line
    // thread and its link, whose last close they still hear of. The log is the link's observer and runs
    // on whichever thread uses the link; the buffer it writes into is read by the window's thread and
    // guards itself (log_buffer.h).
    std::unique_ptr<LogBuffer> m_log_buffer;
    std::unique_ptr<session_log::SessionLog> m_session_log;
    std::unique_ptr<LineThread> m_line;
    // Requests of the user kept while the line was taken, and whether each may still go.
    std::deque<std::pair<std::function<bool()>, std::function<void()>>> m_waiting;
    std::unique_ptr<UploadRun, EndUploadRun> m_upload;
    std::uint8_t m_current_page = 0;
    std::uint8_t m_previous_page = 0;
    // The working folder, as the window's thread knows it: the line session holds its own copy.
    files::Folder m_folder;
    std::vector<std::string> m_upd_files;
    bool m_first_usable = false;  // the first package listed may go as it is
    DeviceState m_device;
    std::unique_ptr<PackageScan> m_package_scan;
    bool m_uploading = false;
    bool m_close_refused = false;
    bool m_stop_requested = false;
    QString m_status_before_upload;
    QString m_port_tooltip;
    // Why the working folder the command line asked for is not the one the program works in; the status
    // line's tooltip says it until another folder is chosen.
    QString m_folder_problem;
    // The settings lists, in the order of line_jobs::Settings, whose last read from the device failed.
    std::array<bool, std::tuple_size_v<line_jobs::Settings>> m_unread_settings{};
};
