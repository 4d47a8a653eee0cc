// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs of the program go through here, so that tests can answer them without a real modal
// dialog.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace file_dialog {

// Asks where to save a file, starting at `suggested`; "" when the user cancelled.
QString save_file_name(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);

// While set, save_file_name() hands its caption and suggestion to `hook` and returns its answer instead of
// opening a dialog.
void set_save_hook(std::function<QString(const QString& caption, const QString& suggested)> hook);

}  // namespace file_dialog
