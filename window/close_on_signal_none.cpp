// SPDX-License-Identifier: GPL-3.0-or-later
// Systems without POSIX signals tell a program to stop by closing its window.
#include "close_on_signal.h"

namespace close_on_signal {

void install(std::function<void()>) {}

void let_signals_end_the_program() {}

}  // namespace close_on_signal
