// SPDX-License-Identifier: GPL-3.0-or-later
// The program's standard error display. No exception may cross Qt's event loop, so every event handler,
// the timer tick and the program entry run inside guarded(): an error that escapes is shown in a modal
// box with its text, and the program goes on.
#pragma once

#include <exception>
#include <utility>

namespace error_guard {

// Shows the error that is being handled; an error that is no std::exception shows an empty text.
void show_current_error();

template <typename F>
void guarded(F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
        show_current_error();
    }
}

}  // namespace error_guard
