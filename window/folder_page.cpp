// SPDX-License-Identifier: GPL-3.0-or-later
// The working folder: where KELD.ini and the firmware packages are. The user may move the program to
// another one; it is then entered as the program's start enters its own.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

#include "command_line.h"
#include "file_dialog.h"
#include "message_box.h"
#include "package_scan.h"
#include "port_status.h"
#include "unit1.h"

QString TForm1::enter_start_folder(const std::optional<std::string>& folder, bool own) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path;
    if (own) {
        path = fs::path(QDir::homePath().toStdU16String()) / command_line::kOwnFolderName;
        // Made at the first start, rwxr-xr-x as the umask allows: the user's own, readable by others
        // as the home folder's files usually are.
        if (fs::create_directory(path, ec); !ec) {
            fs::permissions(path, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove, ec);
        }
        if (ec) {
            return TForm1::tr("Не удалось создать папку «%1»: %2. Программа работает в папке «%3».")
                .arg(QString::fromStdU16String(path.u16string()), QString::fromLocal8Bit(ec.message()),
                     QDir::toNativeSeparators(QDir::currentPath()));
        }
    } else if (folder) {
        path = fs::path(*folder);
    } else {
        return {};
    }
    fs::current_path(path, ec);
    if (ec) {
        return TForm1::tr("Не удалось перейти в папку «%1»: %2. Программа работает в папке «%3».")
            .arg(QString::fromStdU16String(path.u16string()), QString::fromLocal8Bit(ec.message()),
                 QDir::toNativeSeparators(QDir::currentPath()));
    }
    return {};
}

QString TForm1::working_folder() const {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    return ec ? QString() : QString::fromStdString(folder.string());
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
