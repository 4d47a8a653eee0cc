// SPDX-License-Identifier: GPL-3.0-or-later
// What a page of the window may ask of the window around it, the shell: the status line and its tooltip,
// which page shows, the menu entries, the line to the device, the device and the working folder as the
// window knows them, the hold an update takes on the whole window, and what one page learnt that another
// shows. A page reaches nothing outside its own controls but through here.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "files.h"
#include "line_jobs.h"

class LineThread;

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

namespace page {

// The parts of the status line's tooltip, in the order it says them: what is known of the cable's port,
// which settings lists show no entry because their value could not be read, and why the working folder
// is not the one the command line asked for.
enum class Tip { Port, Unread, Folder };

// The menu entries a page looks at, changes or names.
enum class Entry { Settings, Firmware, ProfileSave, ProfileLoad, Folder };

// An update's hold on the window: while it lives the window drops the user's input, refuses to close and
// its monitor waits; the progress bar over the status line is the update's.
class UploadHold {
public:
    virtual ~UploadHold() = default;
    // The bar from 0 to `total` blocks, shown.
    virtual void start_progress(int total) = 0;
    virtual void show_progress(std::size_t blocks) = 0;
    virtual void hide_progress() = 0;
};

class Shell {
public:
    // The status line.
    virtual QString status() const = 0;
    virtual void set_status(const QString& text) = 0;
    // The status line says which device is connected.
    virtual void show_connected() = 0;
    virtual void set_tip(Tip part, const QString& text) = 0;

    // Shows one page (kPageBack goes back to the page before).
    virtual void show_page(std::uint8_t page) = 0;
    virtual std::uint8_t current_page() const = 0;

    virtual bool entry_enabled(Entry entry) const = 0;
    virtual void set_entry_enabled(Entry entry, bool enabled) = 0;
    // The title of the menu that holds `entry`, then the entry's caption, as the menu bar shows them.
    virtual QStringList entry_path(Entry entry) const = 0;
    // The menu bar's menus, all of them.
    virtual void set_menus_enabled(bool enabled) = 0;

    // The line thread that does the window's exchanges with the device.
    virtual LineThread& line() = 0;
    // What the user asks of the line while a job runs or other requests wait is done after them, in the
    // order asked, when `usable` still says yes then (the control was not taken away meanwhile): true
    // when `action` was kept for later, false when the line is free and the caller goes on now.
    virtual bool line_taken(std::function<bool()> usable, std::function<void()> action) = 0;

    // The device as the window shows it: a copy of the line session's state, as the last job that looked
    // at the device left it.
    virtual const DeviceState& device() const = 0;
    virtual void set_device(const DeviceState& device) = 0;

    // The folder the program works in: KELD.ini and the packages are there.
    virtual const files::Folder& folder() const = 0;

    // The update's hold on the window, from now until it is let go.
    virtual std::unique_ptr<UploadHold> hold_for_upload() = 0;
    virtual bool uploading() const = 0;

    // The settings 1 to 5 were read from the device, or could not be read at all.
    virtual void settings_read(const line_jobs::Settings& values) = 0;
    virtual void settings_unknown() = 0;
    // The working folder is about to be left, or another one was entered.
    virtual void leaving_folder() = 0;
    virtual void folder_entered(const line_jobs::Folder& entered) = 0;

protected:
    ~Shell() = default;
};

}  // namespace page
