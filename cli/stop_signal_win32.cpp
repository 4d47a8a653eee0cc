// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <csignal>

#include "stop_signal.h"

namespace stop_signal {
namespace {

volatile LONG g_flashing = 0;
volatile LONG g_requested = 0;
volatile LONG g_requests = 0;

// Runs on a thread of its own. During a flash the request is kept for the flash to see; otherwise the
// system ends kiwel, and closes its ports with it.
BOOL WINAPI on_control(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    InterlockedExchange(&g_requested, SIGINT);
    InterlockedIncrement(&g_requests);
    return g_flashing != 0 ? TRUE : FALSE;
}

}  // namespace

void install() {
    SetConsoleCtrlHandler(on_control, TRUE);
}

void set_flashing(bool flashing) {
    InterlockedExchange(&g_flashing, flashing ? 1 : 0);
}

int requested() {
    return static_cast<int>(g_requested);
}

int requests() {
    return static_cast<int>(g_requests);
}

const char* name(int) {
    return "Ctrl+C";
}

}  // namespace stop_signal
