// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_status.h"

#include <QCoreApplication>

#include "keld.h"
#include "port_reason.h"

namespace port_status {
namespace {

// The window's way to search the ports again.
QString search_again() {
    // Starts in lower case and has no full stop, because callers set it in the middle of a
    // sentence and close that themselves.
    return QCoreApplication::translate("TForm1", "выберите «Помощь» → «Поиск USB-кабеля»");
}

QString scan_failure(const port_reason::PortView& port) {
    return QString::fromStdString(port_reason::scan_failure(port.scan_failure));
}

// Goes from the most basic cause to the most specific: settings file unreadable, no port stored,
// port stored but not opened. The first that applies gives the whole text.
QString open_failure(const line_jobs::PortTip& tip) {
    if (tip.ini_problem) {
        const QString why = QString::fromStdString(keld::unreadable_text(*tip.ini_problem));
        // Both values go into one arg() call, which fills the places in a single pass: a path that
        // itself contains "%2" stays as it is.
        return QCoreApplication::translate("TForm1", "Файл настроек %1 не прочитан: %2. Удалите его и ")
                   .arg(QString::fromStdString(tip.ini_path), why) +
               search_again() + QStringLiteral(".");
    }
    if (tip.name == kNoPort) {
        const QString text =
            QCoreApplication::translate("TForm1", "Порт кабеля не задан: в KELD.ini нет порта кабеля.");
        // Kind::None means no failed search is on record, so the text falls through to the advice
        // to plug the cable in and search.
        if (tip.port.scan_failure.kind != ComFailure::Kind::None) {
            return text + QCoreApplication::translate("TForm1", " При последнем поиске: ") + scan_failure(tip.port);
        }
        return text + QCoreApplication::translate("TForm1", " Подключите кабель и ") + search_again() +
               QStringLiteral(".");
    }
    const ComFailure& failure = tip.port.failure;
    QString text = QString::fromStdString(port_reason::reason(failure));
    // The hint is added only where a new search may help; otherwise the reason stands alone.
    if (port_reason::search_may_help(failure)) {
        text += QCoreApplication::translate("TForm1", " Если кабель получил другой номер, ") + search_again() +
                QStringLiteral(".");
    }
    return text;
}

}  // namespace

QString cable_silent(const line_jobs::PortTip& tip) {
    return QCoreApplication::translate("TForm1",
                                       "Порт %1 открыт, но кабель не отвечает: нет даже эха. Кабель вставлен в "
                                       "этот порт?")
        .arg(QString::fromStdString(port_reason::port_text(tip.port.name)));
}

QString search_result(const line_jobs::Search& search) {
    // A found port is named from tip.port.name, a failed search explained from
    // tip.port.scan_failure, so the caller fills the one that matches `found`.
    if (search.found) {
        return QCoreApplication::translate("TForm1", "USB-кабель найден на порту %1.\nПорт записан в KELD.ini.")
            .arg(QString::fromStdString(port_reason::port_text(search.tip.port.name)));
    }
    return scan_failure(search.tip.port) + QStringLiteral("\n") +
           QCoreApplication::translate("TForm1",
                                       "KELD.ini не изменён. Проверьте, что кабель вставлен в USB-разъём "
                                       "компьютера и его порт не занят другой программой, и повторите поиск.");
}

// OpenFailed leaves the switch for the return below it, so a kind without a case of its own would
// also be explained as a failed opening.
QString tooltip(const line_jobs::PortTip& tip) {
    switch (tip.kind) {
        case line_jobs::PortTip::Kind::Opened:
            return QString::fromStdString(port_reason::open_port(tip.port));
        case line_jobs::PortTip::Kind::ScanFailed:
            return scan_failure(tip.port);
        case line_jobs::PortTip::Kind::OpenFailed:
            break;
    }
    return open_failure(tip);
}

}  // namespace port_status
