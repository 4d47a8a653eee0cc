// SPDX-License-Identifier: GPL-3.0-or-later
#include "folder_page.h"

#include <QDir>
#include <QFileInfo>

#include "command_line.h"
#include "file_dialog.h"
#include "line_thread.h"
#include "message_box.h"

namespace page {

Folder::Folder(Shell& shell, QWidget* window, files::Folder folder)
    : m_shell(shell), m_window(window), m_folder(std::move(folder)) {}

// The result starts as the current folder and is replaced only on success, so each failure returns
// a folder to work in together with `problem`. With both choices given, `own` wins and `folder` is
// not looked at.
Folder::StartFolder Folder::start_folder(const std::optional<std::string>& folder, bool own) {
    StartFolder r;
    r.folder = files::current_folder();
    const QString here = QDir::toNativeSeparators(QString::fromStdString(r.folder.path()));
    if (own) {
        // Made at the first start, rwxr-xr-x as the umask allows: the user's own, readable by others as
        // the home folder's files usually are. A link in its place is not followed.
        const std::string home = QDir::homePath().toStdString();
        // If the home folder itself does not open, its failure is carried into `opened`, so that
        // one check below covers both steps.
        const files::OpenedFolder home_folder = files::open_folder(home);
        const files::OpenedFolder opened =
            home_folder.ok() ? files::own_folder(home_folder.folder, command_line::kOwnFolderName) : home_folder;
        if (!opened.ok()) {
            const QString path =
                QString::fromStdString(home_folder.ok() ? home_folder.folder.path_of(command_line::kOwnFolderName)
                                                        : home + "/" + command_line::kOwnFolderName);
            // The texts go to one arg() call, which fills the places in a single pass: a path that
            // contains "%2" stays as it is.
            r.problem = tr("Не удалось создать папку «%1»: %2. Программа работает в папке «%3».")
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
        r.problem = tr("Не удалось перейти в папку «%1»: %2. Программа работает в папке «%3».")
                        .arg(QDir::toNativeSeparators(QString::fromStdString(*folder)),
                             QString::fromStdString(opened.failure.why), here);
        return r;
    }
    r.folder = opened.folder;
    return r;
}

QString Folder::working_folder() const {
    return QString::fromStdString(m_folder.path());
}

// The box is seen once; the tooltip keeps the reason until another folder is entered.
void Folder::folder_not_entered(const QString& why) {
    m_shell.set_tip(Tip::Folder, why);
    message_box::show({why, tr("Рабочая папка"), message_box::Icon::Warning});
}

void Folder::mn_folderClick() {
    if (m_shell.line_taken([this] { return m_shell.entry_enabled(Entry::Folder); }, [this] { mn_folderClick(); })) {
        return;
    }
    const QString current = working_folder();
    const QString chosen =
        file_dialog::ask(m_window, file_dialog::Kind::Folder,
                         tr("Рабочая папка (сейчас %1)").arg(QDir::toNativeSeparators(current)), current);
    // Canonical paths have links and dots resolved, so picking the present folder through a link
    // changes nothing.
    if (chosen.isEmpty() || QFileInfo(chosen).canonicalFilePath() == QFileInfo(current).canonicalFilePath()) {
        return;
    }
    // `chosen` is captured by value because this may run after the click handler has returned.
    auto enter = [this, chosen] {
        m_shell.leaving_folder();
        LineThread* line = &m_shell.line();
        // The first function runs on the line thread and touches only the session and its own copy
        // of the path; the second brings the result back to the page.
        line->start<line_jobs::Folder>(
            [line, folder = chosen.toStdString()] {
                return line_jobs::enter_folder(line->session(), folder, [line] { return line->stopping(); });
            },
            [this](const line_jobs::Folder& f) { folder_entered(f); });
    };
    // The line was free before the dialog opened, which may no longer hold. What waits now is
    // `enter` and not the whole click, so the user is not asked for the folder twice.
    if (!m_shell.line_taken([this] { return m_shell.entry_enabled(Entry::Folder); }, enter)) {
        enter();
    }
}

// On failure m_folder and the tooltip keep their values.
void Folder::folder_entered(const line_jobs::Folder& f) {
    if (!f.entered) {
        message_box::show({tr("Не удалось перейти в папку: %1").arg(QString::fromStdString(f.error)),
                           tr("Рабочая папка"), message_box::Icon::Warning});
        return;
    }
    // Set before the shell is told, so that folder() already gives the new folder during that
    // call.
    m_folder = f.folder;
    // The folder asked for on the command line no longer matters.
    m_shell.set_tip(Tip::Folder, {});
    m_shell.folder_entered(f);
}

}  // namespace page
