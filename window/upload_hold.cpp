// SPDX-License-Identifier: GPL-3.0-or-later
// An update's hold on the window: from the click to its end the window drops the user's input and
// refuses to close, and the monitor waits; the progress bar over the status line is the update's.
#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "unit1.h"

namespace {

// While an upload runs, the user's input to the main window is dropped: the mouse, the keyboard and the
// wheel reach none of its controls, now or later. Other windows (a message box) are left alone.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget* window) : m_window(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!is_user_input(event->type())) {
            return false;
        }
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            return widget->window() == m_window;
        }
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            return window == m_window->windowHandle();
        }
        return false;
    }

private:
    static bool is_user_input(QEvent::Type type) {
        switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::InputMethod:
                return true;
            default:
                return false;
        }
    }

    QWidget* m_window;
};

}  // namespace

// At its end, input that arrived meanwhile is taken off the queue and dropped, and the monitor's timer
// runs again.
class TForm1::UploadRun : public page::UploadHold {
public:
    explicit UploadRun(TForm1& form) : m_form(form), m_blocker(&form) { m_form.m_uploading = true; }
    UploadRun(const UploadRun&) = delete;
    UploadRun& operator=(const UploadRun&) = delete;
    ~UploadRun() override {
        QCoreApplication::processEvents();
        m_form.m_uploading = false;
        if (m_form.m_close_refused) {
            m_form.m_close_refused = false;
            m_form.set_text(m_form.status_lbl, m_form.m_status_before_upload);
        }
        m_form.ProgressBar->setTextVisible(false);
        m_form.TimerMy->start();
        if (m_form.m_stop_requested) {
            // The system asked the program to stop while the update ran: now it may.
            QMetaObject::invokeMethod(
                &m_form, [form = &m_form] { form->request_stop(); }, Qt::QueuedConnection);
        }
    }

    void start_progress(int total) override {
        m_form.ProgressBar->setValue(0);
        // A maximum of 0 would turn the bar into a busy indicator.
        m_form.ProgressBar->setRange(0, std::max(total, 1));
        m_form.ProgressBar->show();
    }

    void show_progress(std::size_t blocks) override {
        // The bar stops at its end when a package has more blocks than the device type.
        m_form.ProgressBar->setValue(std::min(static_cast<int>(blocks), m_form.ProgressBar->maximum()));
    }

    void hide_progress() override { m_form.ProgressBar->hide(); }

private:
    TForm1& m_form;
    InputBlocker m_blocker;
};

std::unique_ptr<page::UploadHold> TForm1::hold_for_upload() {
    // No monitor exchange may come between the blocks.
    TimerMy->stop();
    return std::make_unique<UploadRun>(*this);
}
