// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_dialog.h"

#include <QFileDialog>

namespace file_dialog {
namespace {

std::function<QString(const QString&, const QString&)>& save_slot() {
    static std::function<QString(const QString&, const QString&)> hook;
    return hook;
}

}  // namespace

QString save_file_name(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
    if (save_slot()) {
        return save_slot()(caption, suggested);
    }
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

void set_save_hook(std::function<QString(const QString& caption, const QString& suggested)> hook) {
    save_slot() = std::move(hook);
}

}  // namespace file_dialog
