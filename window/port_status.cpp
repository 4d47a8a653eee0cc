// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_status.h"

#include <QCoreApplication>

#include "keld.h"
#include "port_reason.h"

namespace port_status {
namespace {

// The window's way to search the ports again.
QString search_again() {
    return QCoreApplication::translate("TForm1", "выберите «Помощь» → «Поиск USB-кабеля»");
}

}  // namespace

QString open_port(const Link& link) {
    return QString::fromStdString(port_reason::open_port(link));
}

QString open_failure(const Link& link, const std::string& name) {
    if (name == kNoPort) {
        const QString text =
            QCoreApplication::translate("TForm1", "Порт кабеля не задан: в KELD.ini нет порта кабеля.");
        if (link.last_scan_failure().kind != ComFailure::Kind::None) {
            return text + QCoreApplication::translate("TForm1", " При последнем поиске: ") + scan_failure(link);
        }
        return text + QCoreApplication::translate("TForm1", " Подключите кабель и ") + search_again() +
               QStringLiteral(".");
    }
    const ComFailure& failure = link.last_failure();
    QString text = QString::fromStdString(port_reason::reason(failure));
    if (port_reason::search_may_help(failure)) {
        text += QCoreApplication::translate("TForm1", " Если кабель получил другой номер, ") + search_again() +
                QStringLiteral(".");
    }
    return text;
}

QString scan_failure(const Link& link) {
    return QString::fromStdString(port_reason::scan_failure(link.last_scan_failure()));
}

QString open_failure(const Link& link, const std::string& name, const IniFile& ini) {
    const std::optional<IniFile::Unreadable>& problem = ini.unreadable();
    if (!problem) {
        return open_failure(link, name);
    }
    const QString why = QString::fromStdString(keld::unreadable_text(*problem));
    return QCoreApplication::translate("TForm1", "Файл настроек %1 не прочитан: %2. Удалите его и ")
               .arg(QString::fromStdString(ini.path()), why) +
           search_again() + QStringLiteral(".");
}

}  // namespace port_status
