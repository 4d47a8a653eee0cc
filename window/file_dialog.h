// SPDX-License-Identifier: GPL-3.0-or-later
// Every file and folder the user picks goes through here. Tests answer the dialogs instead of showing
// them, as they answer message boxes (message_box.h).
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace file_dialog {

enum class Kind {
    SaveFile,  // a file to write, new or not
    OpenFile,  // a file that is there, to read
    Folder,    // a folder that is there
};

// Asks the user for a file or folder of `kind`, starting at `start` (a folder, or a file's proposed
// path), showing only files that match `filter` (Qt's "Name (*.ext)" form; unused for a folder). The
// path picked; empty when the user cancelled.
QString ask(QWidget* parent, Kind kind, const QString& caption, const QString& start, const QString& filter = {});

// The dialog itself, as the system has it: Qt's file dialog, or on Windows the system's own (the Qt
// the Windows build carries has no file dialog).
QString system_dialog(QWidget* parent, Kind kind, const QString& caption, const QString& start, const QString& filter);

// While set, ask() hands its kind and start to `hook` and returns its answer instead of showing a dialog.
void set_hook(std::function<QString(Kind kind, const QString& start)> hook);

}  // namespace file_dialog
