// Ends the program as if its window had been closed when the system asks it to stop (SIGINT from the
// terminal, SIGTERM from a logout or a script, SIGHUP when its terminal goes away).
#pragma once

#include <functional>

namespace close_on_signal {

// From now on each of those signals runs `close` on the window's thread, between two events. Call once,
// after the application object exists.
void install(std::function<void()> close);

}  // namespace close_on_signal
