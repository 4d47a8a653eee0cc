// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "port_os.h"
#include "stop_signal.h"

namespace stop_signal {
namespace {

// Written by the handler, read by every thread that serves a cable: atomics that need no lock, which a
// signal handler may use, where a volatile sig_atomic_t serves the interrupted thread alone.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_flashing{0};
std::atomic<int> g_requested{0};
std::atomic<int> g_requests{0};

// Only what a signal handler may do: write, put the ports back, end.
void on_signal(int sig) {
    // The first request is the one reported: Ctrl+C in a pipeline also ends the reader, and the closed
    // pipe that follows is its consequence.
    int none = 0;
    g_requested.compare_exchange_strong(none, sig);
    if (g_requests.load() < 1000) {
        g_requests.fetch_add(1);
    }
    if (g_flashing.load() != 0) {
        return;
    }
    port_os::put_back_on_signal();
    const char* text = sig == SIGINT    ? "kiwel: stopped (SIGINT)\n"
                       : sig == SIGTERM ? "kiwel: stopped (SIGTERM)\n"
                       : sig == SIGPIPE ? "kiwel: stopped (SIGPIPE)\n"
                                        : "kiwel: stopped (SIGHUP)\n";
    // When standard error is the closed pipe, this write fails; the SIGPIPE it raises waits, blocked while
    // this handler runs, and is dropped with the process.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
    ::_exit(128 + sig);
}

}  // namespace

void install() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // A closed pipe (the reader of kiwel's output gone, as `kiwel flash FILE 2>&1 | head -2` leaves it) is
    // a request to stop too. By default it would kill kiwel at its next write: a flash cut off between two
    // blocks without a word, the port neither put back nor unlocked. Caught, it stops kiwel as the others
    // do, and the write that raised it just fails.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(sig, &sa, nullptr);
    }
}

void set_flashing(bool flashing) {
    g_flashing.store(flashing ? 1 : 0);
}

int requested() {
    return g_requested.load();
}

int requests() {
    return g_requests.load();
}

const char* name(int request) {
    switch (request) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGPIPE:
            return "SIGPIPE";
        default:
            return "a signal";
    }
}

}  // namespace stop_signal
