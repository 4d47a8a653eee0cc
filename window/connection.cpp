// SPDX-License-Identifier: GPL-3.0-or-later
// The connection monitor: one tick every 500 ms watches the port and the device, and the window shows
// what it found.
#include <QAction>
#include <QLabel>
#include <QTimer>

#include "device_types.h"
#include "fw_page.h"
#include "port_status.h"
#include "settings_page.h"
#include "unit1.h"

void TForm1::TimerMyTimer() {
    // A tick never starts while another exchange runs or the user's requests wait: the next tick looks
    // again, so that ticks never pile up behind a slow one.
    if (m_line->busy() || !m_waiting.empty()) {
        return;
    }
    LineThread* line = m_line.get();
    m_line->start<line_jobs::Tick>(
        [line] { return line_jobs::tick(line->session(), [line] { return line->stopping(); }); },
        [this](const line_jobs::Tick& t) { tick_done(t); });
}

void TForm1::tick_done(const line_jobs::Tick& t) {
    set_device(t.device);
    switch (t.kind) {
        case line_jobs::Tick::Kind::PortLost:
            port_lost(t);
            break;
        case line_jobs::Tick::Kind::Answers:
            device_answers(t);
            break;
        case line_jobs::Tick::Kind::NoAnswer:
            no_answer(t);
            break;
    }
}

void TForm1::port_lost(const line_jobs::Tick& t) {
    if (t.reopened) {
        set_text(status_lbl, TForm1::tr("USB-cable подключен"));
        LED(kLedYellow);
    } else {
        set_text(status_lbl, TForm1::tr("USB-cable не подключен"));
        LED(kLedRed);
    }
    set_tip(page::Tip::Port, port_status::tooltip(t.tip));
    m_settings->forget_unread();
    panel(kPageSplash);
}

void TForm1::device_answers(const line_jobs::Tick& t) {
    // The device known, or a read that failed: the window stays as it is.
    if (!t.identity) {
        return;
    }
    const identify::Identity& id = *t.identity;

    m_firmware->show_device(QString::fromLatin1(device_types::name(id.type)));
    m_firmware->show_version();

    m_settings->show_settings(t.settings);
    LED(kLedGreen);
    show_connected();
    mn_settings->setEnabled(true);
    if (session::has_settings(m_device)) {
        panel(kPageSettings);
    } else {
        mn_settings->setEnabled(false);
        m_firmware->FW_search();
        panel(kPageFirmware);
    }
    set_menu_enabled(N8, true);
}

void TForm1::no_answer(const line_jobs::Tick& t) {
    m_settings->forget_unread();
    // The lamp and the status line are those of a cable without a device; the tooltip tells a cable
    // that does not even return what it is sent.
    set_tip(page::Tip::Port, t.cable_silent ? port_status::cable_silent(t.tip) : port_status::tooltip(t.tip));
    m_firmware->forget_device();
    set_text(status_lbl, TForm1::tr("USB-cable подключен"));
    set_menu_enabled(N8, false);
    panel(kPageSplash);
    LED(kLedYellow);
}
