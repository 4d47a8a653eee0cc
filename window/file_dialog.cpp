// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_dialog.h"

#include "message_box.h"

namespace file_dialog {
namespace {

std::function<QString(Kind, const QString&)>& hook_slot() {
    static std::function<QString(Kind, const QString&)> hook;
    return hook;
}

}  // namespace

QString ask(QWidget* parent, Kind kind, const QString& caption, const QString& start, const QString& filter) {
    if (hook_slot()) {
        return hook_slot()(kind, start);
    }
    // The dialog is modal: the connection monitor waits while it is open, as for a message.
    const message_box::OpenMessage open;
    return system_dialog(parent, kind, caption, start, filter);
}

void set_hook(std::function<QString(Kind, const QString&)> hook) {
    hook_slot() = std::move(hook);
}

}  // namespace file_dialog
