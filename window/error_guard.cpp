// SPDX-License-Identifier: GPL-3.0-or-later
#include "error_guard.h"

#include <QString>

#include <stdexcept>

#include "message_box.h"

namespace error_guard {

void show_current_error() {
    QString text;
    try {
        throw;
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        // Nothing is known of it: shown with an empty text.
    }
    try {
        // The application title as caption, as the system's own error display has it.
        message_box::show({text, {}, message_box::Icon::Critical});
    } catch (...) {
        // The display itself failed; there is nobody left to tell.
    }
}

}  // namespace error_guard
