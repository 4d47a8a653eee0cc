// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window's work on the line runs: one job at a time, in the order the jobs were started, on a
// thread of its own, so that the window answers its user and the desktop while a reply is awaited.
//
// How the two threads meet:
// - The line thread owns the window's LineSession (line_session.h): the cable's Link, KELD.ini's object
//   and the device's state. Jobs use it by reference, on the line thread, one at a time; the window's
//   thread does not touch it while the thread runs, only before the first job is started and after
//   stop() has joined the thread.
// - A job gets, by value, what else it needs of the window (a setting picked, a package's blocks) and
//   returns its result by value, with a copy of the device's state where it may have changed. The
//   window's thread applies the result in the job's `done`, posted to it through Qt's event queue:
//   results arrive in the order the jobs ran.
// - Shared between the threads: the queue of jobs (under a mutex) and the stop flag (atomic). Nothing
//   else.
// A second cable would be a second LineThread with a session and a Link of its own.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "line_session.h"

class LineThread {
public:
    enum class Mode {
        Thread,  // the program: jobs run on the line thread
        Inline,  // tests that step the window by hand: a job runs at once, on the window's thread, and its
                 // result is applied before start() returns
    };

    // Results are posted to `window`'s thread; none arrives once `window` is gone. The session's link
    // works through `os`, which must outlive the thread.
    LineThread(QObject* window, Mode mode, port_os::PortOs& os);
    LineThread(const LineThread&) = delete;
    LineThread& operator=(const LineThread&) = delete;
    ~LineThread();

    // The mode new windows get: Thread unless a test says otherwise.
    static void set_default_mode(Mode mode);
    static Mode default_mode();

    // Runs `work` after the jobs started before it, then `done` with its result on the window's thread.
    // An error that `work` throws is thrown on the window's thread instead of calling `done`. Nothing
    // runs once stop() was called.
    template <typename R>
    void start(std::function<R()> work, std::function<void(R)> done) {
        enqueue([work = std::move(work), done = std::move(done)]() -> std::function<void()> {
            try {
                std::optional<R> result(work());
                return [done, result = std::move(result)]() mutable { done(std::move(*result)); };
            } catch (...) {
                return [error = std::current_exception()] { std::rethrow_exception(error); };
            }
        });
    }

    // Runs `f` on the window's thread, from a job that reports as it goes (the progress bar).
    void post(std::function<void()> f);

    // Between two exchanges of a job: a job that runs on the window's thread lets the window repaint and
    // answer the desktop there (user input waits). Nothing on the line thread.
    void between() const;

    // On the window's thread: a job was started whose result has not yet been applied.
    bool busy() const { return m_in_flight > 0; }

    // Whether the running job should end at its next pause (the window is closing).
    bool stopping() const { return m_stop.load(); }

    // Runs on the window's thread each time the last job started has had its result applied.
    void set_idle_handler(std::function<void()> idle) { m_idle = std::move(idle); }

    // The session the jobs work with: for jobs, and for the window's thread before the first job or
    // after stop().
    LineSession& session() { return m_session; }
    const LineSession& session() const { return m_session; }

    // Drops the jobs not yet started, asks the running one to stop and waits for it to end. Afterwards
    // the window's thread may use the link again.
    void stop();

private:
    // A job returns what is to run on the window's thread.
    using Job = std::function<std::function<void()>()>;
    void enqueue(Job job);
    void run_jobs();

    QObject* m_window;
    Mode m_mode;
    int m_in_flight = 0;  // the window's thread's alone
    std::function<void()> m_idle;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;  // under m_mutex
    LineSession m_session;
    std::thread m_thread;  // last: it starts once everything it uses exists
};
