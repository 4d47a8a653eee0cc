// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's answer to the system's requests to stop (Ctrl+C, a logout, a closed terminal): at once, with
// the port put back as it was found and its lock removed; during a flash, after the block in flight, so
// that the user is told what the device now holds.
#pragma once

namespace stop_signal {

// Catches the requests from now on. Those that whoever started kiwel ignores stay ignored.
void install();
// While set, a request only asks the flash to stop, and kiwel ends when the flash has said how it ended;
// otherwise kiwel ends at once.
void set_flashing(bool flashing);
// The request that came during the flash (its signal number), 0 when none did.
int requested();
// How many requests came during the flash: the bench finishes the controllers in hand at the first, and
// cuts their updates after the block in flight at the second.
int requests();
// Its name, for the message: "SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE".
const char* name(int request);

}  // namespace stop_signal
