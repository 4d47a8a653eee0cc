// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_thread.h"

#include <QCoreApplication>

#include "error_guard.h"

namespace {

// Runs the window's jobs one after another on a worker thread, or at once in Inline mode, and
// hands each result back as a call on the window's thread. enqueue() counts a job in, run_jobs()
// takes it from the queue and posts what it returns, and that posted call counts it out.
LineThread::Mode g_default_mode = LineThread::Mode::Thread;

}  // namespace

LineThread::LineThread(QObject* window, Mode mode, port_os::PortOs& os)
    : m_window(window), m_mode(mode), m_session(os) {
    if (m_mode == Mode::Thread) {
        m_thread = std::thread([this] { run_jobs(); });
    }
}

LineThread::~LineThread() {
    stop();
}

void LineThread::set_default_mode(Mode mode) {
    g_default_mode = mode;
}

LineThread::Mode LineThread::default_mode() {
    return g_default_mode;
}

void LineThread::enqueue(Job job) {
    if (m_stop) {
        return;
    }
    ++m_in_flight;
    if (m_mode == Mode::Inline) {
        // Counted as running until its result is applied, also when applying it throws.
        {
            struct Done {
                int& count;
                ~Done() { --count; }
            } done{m_in_flight};
            job()();
        }
        // A job started from within a result brings the count to 2 and back to 1, so the idle
        // handler waits for the outer job.
        if (m_in_flight == 0 && m_idle) {
            m_idle();
        }
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void LineThread::run_jobs() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run without the mutex, so enqueue() does not block the window while a job awaits its
        // reply.
        std::function<void()> apply = job();
        QMetaObject::invokeMethod(
            m_window,
            [this, apply = std::move(apply)] {
                // Counted out before the result is applied, unlike Inline mode: busy() may already
                // be false inside it.
                --m_in_flight;
                error_guard::guarded(apply);
                if (m_in_flight == 0 && m_idle) {
                    error_guard::guarded(m_idle);
                }
            },
            Qt::QueuedConnection);
    }
}

void LineThread::post(std::function<void()> f) {
    if (m_mode == Mode::Inline) {
        f();
        return;
    }
    QMetaObject::invokeMethod(
        m_window, [f = std::move(f)] { error_guard::guarded(f); }, Qt::QueuedConnection);
}

void LineThread::between() const {
    if (m_mode == Mode::Inline) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void LineThread::stop() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, or the worker could test the flag, miss the wake-up and sleep on
        // while join() waits.
        m_stop = true;
        // Dropped, they will never be applied.
        m_in_flight -= static_cast<int>(m_jobs.size());
        m_jobs.clear();
    }
    m_wake.notify_one();
    // False in Inline mode and on a second call, so the destructor may follow an explicit stop().
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
