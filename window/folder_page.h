// SPDX-License-Identifier: GPL-3.0-or-later
// The working folder: where KELD.ini and the firmware packages are. The command line may name it, and the
// user may move the program to another one; it is then entered as the program's start enters its own.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>
#include <string>

#include "files.h"
#include "line_jobs.h"
#include "shell.h"

class QWidget;

namespace page {

class Folder {
    // The window's texts are translated as one.
    Q_DECLARE_TR_FUNCTIONS(TForm1)

public:
    // The folder `folder`, open; the folder dialog is `window`'s.
    Folder(Shell& shell, QWidget* window, files::Folder folder);
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The working folder the command line asks for, opened before the window is made: `folder`, or with
    // `own` the program's own folder in the user's home, made when missing. Without either, the current
    // folder. `problem` says why the one asked for could not be used; the current folder is used then.
    struct StartFolder {
        files::Folder folder;
        QString problem;
    };
    static StartFolder start_folder(const std::optional<std::string>& folder, bool own);

    const files::Folder& folder() const { return m_folder; }
    QString working_folder() const;
    // The folder asked for on the command line could not be made or entered: says why, in a box and
    // in the status line's tooltip, and the program works in the current folder.
    void folder_not_entered(const QString& why);

    // Event handlers, named after their control and event.
    void mn_folderClick();

private:
    void folder_entered(const line_jobs::Folder& f);

    Shell& m_shell;
    QWidget* m_window;
    // The working folder, as the window's thread knows it: the line session holds its own copy.
    files::Folder m_folder;
};

}  // namespace page
