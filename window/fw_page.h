// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware page: the device and the version it runs, the catalogue of packages in the working folder
// that fit it, and the update with its progress and the boxes that say how it ended.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "layout.h"
#include "line_jobs.h"
#include "message_box.h"
#include "shell.h"

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;
class PackageScan;

namespace page {

class Firmware {
    // The window's texts are translated as one.
    Q_DECLARE_TR_FUNCTIONS(TForm1)

public:
    // Makes the page, hidden, in the window's client area `client`.
    Firmware(Shell& shell, QWidget* client, const layout::Looks& looks);
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;
    // The reading of the packages ends first, and an update that still runs lets the window go.
    ~Firmware();

    QFrame* frame() const { return pan_fw_update; }

    // Shows the page and lists the firmware packages in the working folder that fit the device. The list
    // fills as the files are read, on a thread of their own; packages_listed() says when it is whole.
    void FW_search();
    bool packages_listed() const;
    // Package file names, item i belonging to item i of the version list.
    const std::vector<std::string>& upd_files() const { return m_upd_files; }
    // The packages of the folder left are no longer listed, nor read on.
    void forget_packages();
    // Names the working folder `folder` where the page says where the packages come from.
    void show_folder(const QString& folder);

    // The device shown: its name, and the version the window knows it runs.
    void show_device(const QString& name);
    QString device_shown() const;
    void show_version();
    // No device answers: nothing of one is shown, and nothing can be updated.
    void forget_device();

    // Event handlers, named after their control and event.
    void fw_but_updClick();

private:
    void packages_found(std::vector<catalogue::Entry> entries);
    void packages_ended(const std::string& error);
    // The update's parts: the list and the menus it locks, its early end, the blocks sent, the reads
    // after it.
    void set_upload_controls(bool enabled);
    void end_upload_early(const message_box::Message& message);
    void show_progress(std::size_t blocks);
    void upload_sent(const line_jobs::Sent& sent, std::size_t total, const QString& version);
    // Reads the version (when `ask`) and, when the version is known, the settings, after an update.
    void read_back_after_upload(const monitor::AfterUpdate& after, bool good);
    void read_back_done(const line_jobs::ReadBack& r, bool good);

    Shell& m_shell;
    std::vector<std::string> m_upd_files;
    bool m_first_usable = false;  // the first package listed may go as it is
    std::unique_ptr<UploadHold> m_upload;
    std::unique_ptr<PackageScan> m_package_scan;

    // Controls, named as everywhere else in the program; each is also its Qt object name.
    QFrame* pan_fw_update = nullptr;
    QLabel* fw_capt_device = nullptr;
    QLabel* fw_device_descript = nullptr;
    QLabel* fw_capt_cur = nullptr;
    QLabel* fw_lbl_cur_ver = nullptr;
    QLabel* fw_capt_av_ver = nullptr;
    QListWidget* fw_lst_av_vers = nullptr;
    QPushButton* fw_but_upd = nullptr;
};

}  // namespace page
