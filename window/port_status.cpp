#include "port_status.h"

#include "port_reason.h"

namespace port_status {
namespace {

// The window's way to search the ports again.
const QString kSearch = QStringLiteral("выберите «Помощь» → «Поиск USB-кабеля»");

}  // namespace

QString open_port() {
    return QString::fromStdString(port_reason::open_port());
}

QString open_failure(const std::string& name) {
    if (name == kNoPort) {
        const QString text = QStringLiteral("Порт кабеля не задан: в KELD.ini нет порта кабеля.");
        if (com_last_scan_failure().kind != ComFailure::Kind::None) {
            return text + QStringLiteral(" При последнем поиске: ") + scan_failure();
        }
        return text + QStringLiteral(" Подключите кабель и ") + kSearch + QStringLiteral(".");
    }
    const ComFailure& failure = com_last_failure();
    QString text = QString::fromStdString(port_reason::reason(failure));
    if (port_reason::search_may_help(failure)) {
        text += QStringLiteral(" Если кабель получил другой номер, ") + kSearch + QStringLiteral(".");
    }
    return text;
}

QString scan_failure() {
    return QString::fromStdString(port_reason::scan_failure());
}

QString open_failure(const std::string& name, const IniFile& ini) {
    const std::optional<IniFile::Unreadable>& problem = ini.unreadable();
    if (!problem) {
        return open_failure(name);
    }
    const QString why = problem->size != 0
                            ? QStringLiteral("он занимает %1 байт, а файл настроек не больше 64 КиБ").arg(problem->size)
                            : QStringLiteral("это не обычный файл");
    return QStringLiteral("Файл настроек %1 не прочитан: %2. Удалите его и ")
               .arg(QString::fromStdString(ini.path()), why) +
           kSearch + QStringLiteral(".");
}

}  // namespace port_status
