// SPDX-License-Identifier: GPL-3.0-or-later
// The connection monitor: one tick every 500 ms watches the port and the device, and the window shows
// what it found.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "device_types.h"
#include "port_status.h"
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
    m_device = t.device;
    update_profile_actions();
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
    set_port_tooltip(port_status::tooltip(t.tip));
    forget_unread();
    panel(kPageSplash);
}

void TForm1::device_answers(const line_jobs::Tick& t) {
    // The device known, or a read that failed: the window stays as it is.
    if (!t.identity) {
        return;
    }
    const identify::Identity& id = *t.identity;

    set_text(fw_device_descript, QString::fromLatin1(device_types::name(id.type)));
    show_version();

    show_settings(t.settings);
    LED(kLedGreen);
    set_text(status_lbl, TForm1::tr("Подключен: ") + fw_device_descript->text());
    mn_settings->setEnabled(true);
    if (session::has_settings(m_device)) {
        panel(kPageSettings);
    } else {
        mn_settings->setEnabled(false);
        FW_search();
        panel(kPageFirmware);
    }
    set_menu_enabled(N8, true);
}

void TForm1::no_answer(const line_jobs::Tick& t) {
    forget_unread();
    // The lamp and the status line are those of a cable without a device; the tooltip tells a cable
    // that does not even return what it is sent.
    set_port_tooltip(t.cable_silent ? port_status::cable_silent(t.tip) : port_status::tooltip(t.tip));
    set_text(fw_device_descript, QStringLiteral("-"));
    set_text(fw_lbl_cur_ver, QStringLiteral("-"));
    fw_but_upd->setEnabled(false);
    fw_lst_av_vers->clear();
    set_text(status_lbl, TForm1::tr("USB-cable подключен"));
    set_menu_enabled(N8, false);
    panel(kPageSplash);
    LED(kLedYellow);
}

void TForm1::show_version() {
    set_text(fw_lbl_cur_ver, QStringLiteral("%1.%2").arg(m_device.fw_major).arg(m_device.fw_minor));
}
