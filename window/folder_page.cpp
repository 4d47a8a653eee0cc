// SPDX-License-Identifier: GPL-3.0-or-later
// The working folder: where KELD.ini and the firmware packages are. The user may move the program to
// another one; it is then entered as the program's start enters its own.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "command_line.h"
#include "file_dialog.h"
#include "message_box.h"
#include "package_scan.h"
#include "port_status.h"
#include "unit1.h"

TForm1::StartFolder TForm1::start_folder(const std::optional<std::string>& folder, bool own) {
    StartFolder r;
    r.folder = files::current_folder();
    const QString here = QDir::toNativeSeparators(QString::fromStdString(r.folder.path()));
    if (own) {
        // Made at the first start, rwxr-xr-x as the umask allows: the user's own, readable by others as
        // the home folder's files usually are. A link in its place is not followed.
        const std::string home = QDir::homePath().toStdString();
        const files::OpenedFolder home_folder = files::open_folder(home);
        const files::OpenedFolder opened =
            home_folder.ok() ? files::own_folder(home_folder.folder, command_line::kOwnFolderName) : home_folder;
        if (!opened.ok()) {
            const QString path =
                QString::fromStdString(home_folder.ok() ? home_folder.folder.path_of(command_line::kOwnFolderName)
                                                        : home + "/" + command_line::kOwnFolderName);
            r.problem = TForm1::tr("Не удалось создать папку «%1»: %2. Программа работает в папке «%3».")
                            .arg(QDir::toNativeSeparators(path), QString::fromStdString(opened.failure.why), here);
            return r;
        }
        r.folder = opened.folder;
        return r;
    }
    if (!folder) {
        return r;
    }
    const files::OpenedFolder opened = files::open_folder(*folder, r.folder);
    if (!opened.ok()) {
        r.problem = TForm1::tr("Не удалось перейти в папку «%1»: %2. Программа работает в папке «%3».")
                        .arg(QDir::toNativeSeparators(QString::fromStdString(*folder)),
                             QString::fromStdString(opened.failure.why), here);
        return r;
    }
    r.folder = opened.folder;
    return r;
}

QString TForm1::working_folder() const {
    return QString::fromStdString(m_folder.path());
}

void TForm1::show_working_folder() {
    const QString folder = QDir::toNativeSeparators(working_folder());
    const QString packages = TForm1::tr("Пакеты прошивки (*.upd) из папки %1").arg(folder);
    fw_capt_av_ver->setToolTip(packages);
    fw_lst_av_vers->setToolTip(packages);
    mn_folder->setToolTip(TForm1::tr("Рабочая папка (KELD.ini и пакеты прошивки): %1").arg(folder));
}

void TForm1::folder_not_entered(const QString& why) {
    m_folder_problem = why;
    show_status_tooltip();
    message_box::show({why, TForm1::tr("Рабочая папка"), message_box::Icon::Warning});
}

void TForm1::mn_folderClick() {
    if (line_taken([this] { return mn_folder->isEnabled(); }, [this] { mn_folderClick(); })) {
        return;
    }
    const QString current = working_folder();
    const QString chosen =
        file_dialog::ask(this, file_dialog::Kind::Folder,
                         TForm1::tr("Рабочая папка (сейчас %1)").arg(QDir::toNativeSeparators(current)), current);
    if (chosen.isEmpty() || QFileInfo(chosen).canonicalFilePath() == QFileInfo(current).canonicalFilePath()) {
        return;
    }
    auto enter = [this, chosen] {
        // The packages of the folder left are no longer listed, nor read on.
        if (m_package_scan) {
            m_package_scan->stop();
        }
        fw_lst_av_vers->clear();
        m_upd_files.clear();
        fw_but_upd->setEnabled(false);
        LineThread* line = m_line.get();
        m_line->start<line_jobs::Folder>(
            [line, folder = chosen.toStdString()] {
                return line_jobs::enter_folder(line->session(), folder, [line] { return line->stopping(); });
            },
            [this](const line_jobs::Folder& f) { folder_entered(f); });
    };
    if (!line_taken([this] { return mn_folder->isEnabled(); }, enter)) {
        enter();
    }
}

void TForm1::folder_entered(const line_jobs::Folder& f) {
    if (!f.entered) {
        message_box::show({TForm1::tr("Не удалось перейти в папку: %1").arg(QString::fromStdString(f.error)),
                           TForm1::tr("Рабочая папка"), message_box::Icon::Warning});
        return;
    }
    m_folder = f.folder;
    m_device = f.device;
    update_profile_actions();
    m_folder_problem.clear();
    show_working_folder();
    start_up_done(f.start);
    forget_unread();
    if (m_device.device_type == 0) {
        // The device is identified anew by the next tick, which shows its pages.
        set_menu_enabled(N8, false);
        panel(kPageSplash);
        LED(f.start.opened ? kLedYellow : kLedRed);
    } else if (current_page() == kPageFirmware) {
        FW_search();
    }
}
