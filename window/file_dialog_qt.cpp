// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialogs of Qt, on the systems whose Qt has them.
#include <QFileDialog>

#include "file_dialog.h"

namespace file_dialog {

QString system_dialog(QWidget* parent, Kind kind, const QString& caption, const QString& start, const QString& filter) {
    switch (kind) {
        case Kind::SaveFile:
            return QFileDialog::getSaveFileName(parent, caption, start, filter);
        case Kind::OpenFile:
            return QFileDialog::getOpenFileName(parent, caption, start, filter);
        case Kind::Folder:
            return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
    }
    return {};
}

}  // namespace file_dialog
