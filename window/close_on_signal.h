// SPDX-License-Identifier: GPL-3.0-or-later
// Ends the program as if its window had been closed when the system asks it to stop (SIGINT from the
// terminal, SIGTERM from a logout or a script, SIGHUP when its terminal goes away).
#pragma once

#include <functional>

namespace close_on_signal {

// From now on each of those signals runs `close` on the window's thread, between two events. Call once,
// after the application object exists.
void install(std::function<void()> close);

// From now on those signals end the program the usual way: for when it is closing, so that a close that
// hangs can still be ended. Until then each signal is handed to `close`, also while an update runs and
// the close has to wait for its end.
void let_signals_end_the_program();

}  // namespace close_on_signal
