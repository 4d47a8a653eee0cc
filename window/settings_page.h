// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page: five lists that show the device's settings and write the user's picks to it, with a
// note under a row for a pick the device did not keep; and the settings files, saved from the device and
// written back to it.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>

#include "layout.h"
#include "line_jobs.h"
#include "session.h"
#include "settings_table.h"
#include "shell.h"

class QComboBox;
class QFrame;
class QLabel;
class QWidget;

namespace page {

class Settings {
    // The window's texts are translated as one.
    Q_DECLARE_TR_FUNCTIONS(TForm1)

public:
    // Makes the page, hidden, in the window's client area `client`.
    Settings(Shell& shell, QWidget* client, const layout::Looks& looks);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    QFrame* frame() const { return pan_settings; }

    // Reads settings 1 to 5 from the device into the lists.
    void fill_settings_page();
    // Shows settings 1 to 5 as read from the device.
    void show_settings(const line_jobs::Settings& values);
    // Settings 1 to 5 are not known: no list shows an entry.
    void show_unknown();
    // The lists' values are read anew: none counts as unread.
    void forget_unread();

    // Event handlers, named after their control and event.
    void combo_cutoffChange();
    void combo_user_cutoffChange();
    void combo_brakeChange();
    void combo_timingChange();
    void combo_directionChange();
    void mn_profile_saveClick();
    void mn_profile_loadClick();

private:
    // Whether the settings list `list` (in the order of line_jobs::Settings) could not be read.
    void note_unread(std::size_t list, bool unread);
    QString unread_settings_text() const;
    void show_unread();
    // A pick of the settings list `list` that the device did not keep (`held` instead of `wanted`), said
    // under the list and in the status line; nothing (`held` empty or `wanted`) takes the note away.
    void note_not_taken(std::size_t list, const settings_table::Setting& setting, std::uint8_t wanted,
                        std::optional<std::uint8_t> held);
    void forget_not_taken();
    // A list's pick written to the device and read back; `after` runs once it shows the device's value.
    void write_setting(QComboBox* combo, const settings_table::Setting& setting, std::function<void()> after = {});
    // A setting's name as the page shows it.
    QString setting_caption(const settings_table::Setting& setting) const;
    void save_profile(const QString& path, const line_jobs::Settings& values, const DeviceState& device);
    void load_profile(const QString& path);
    void profile_loaded(const session::Written& r);

    Shell& m_shell;
    // The lists, in the order of line_jobs::Settings, whose last read from the device failed.
    std::array<bool, std::tuple_size_v<line_jobs::Settings>> m_unread_settings{};

    // Controls, named as everywhere else in the program; each is also its Qt object name.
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
};

}  // namespace page
