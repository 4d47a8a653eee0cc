#include "port_status.h"

#include "port_reason.h"

namespace port_status {

QString open_port() {
    return QString::fromStdString(port_reason::open_port());
}

QString open_failure(const std::string& name) {
    return QString::fromStdString(port_reason::open_failure(name));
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
    return QStringLiteral("Файл настроек %1 не прочитан: %2. Удалите его и выберите «Помощь» → «Поиск USB-кабеля».")
        .arg(QString::fromStdString(ini.path()), why);
}

}  // namespace port_status
