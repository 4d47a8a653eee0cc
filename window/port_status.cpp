#include "port_status.h"

#include "com_names.h"
#include "comport.h"

namespace port_status {
namespace {

QString local(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

// "\\.\COM33 (/dev/ttyUSB0)" for a COM name, the path alone for a name that is a path.
QString describe(const std::string& name, const std::string& path) {
    if (path.empty() || path == name) {
        return local(name);
    }
    return local(name) + QStringLiteral(" (") + local(path) + QStringLiteral(")");
}

QString reason(const ComFailure& f) {
    const QString port = describe(f.name, f.path);
    QString text;
    switch (f.kind) {
        case ComFailure::Kind::NotFound:
            text = QStringLiteral(
                       "Порт %1 не найден: такого устройства в системе нет. Проверьте, вставлен ли "
                       "кабель; если он получил другой номер, выберите «Помощь» → «Поиск USB-кабеля».")
                       .arg(port);
            break;
        case ComFailure::Kind::NoAccess:
            text = QStringLiteral(
                       "Нет доступа к порту %1: у пользователя нет прав на это устройство. Добавьте "
                       "пользователя в группу dialout и войдите в систему заново.")
                       .arg(port);
            break;
        case ComFailure::Kind::Busy:
            text = QStringLiteral(
                       "Порт %1 занят другой программой (например, ModemManager или второй копией "
                       "этой программы).")
                       .arg(port);
            break;
        case ComFailure::Kind::NotSerial:
            text = QStringLiteral("%1 не является последовательным портом.").arg(port);
            break;
        case ComFailure::Kind::SettingsRefused:
            text = QStringLiteral("Порт %1 не принимает настройки 19200 бод, 8N1.").arg(port);
            break;
        case ComFailure::Kind::NoEcho:
            text = QStringLiteral("Порт %1 открылся, но не вернул отправленные байты: это не кабель.").arg(port);
            break;
        case ComFailure::Kind::None:
        case ComFailure::Kind::Other:
            text = QStringLiteral("Не удалось открыть порт %1.").arg(port);
            break;
    }
    if (!f.text.empty()) {
        text += QStringLiteral(" Сообщение системы: %1.").arg(local(f.text));
    }
    return text;
}

}  // namespace

QString open_port() {
    const std::string& name = com_port_name();
    return QStringLiteral("Порт кабеля: %1").arg(describe(name, com_names::device_path(name)));
}

QString open_failure(const std::string& name) {
    if (name == "0") {
        QString text = QStringLiteral("Порт кабеля не задан: в KELD.ini нет порта кабеля.");
        if (com_last_scan_failure().kind != ComFailure::Kind::None) {
            return text + QStringLiteral(" При последнем поиске: ") + scan_failure();
        }
        return text + QStringLiteral(" Подключите кабель и выберите «Помощь» → «Поиск USB-кабеля».");
    }
    return reason(com_last_failure());
}

QString scan_failure() {
    const ComFailure& f = com_last_scan_failure();
    if (f.kind == ComFailure::Kind::NotFound) {
        return QStringLiteral("Кабель не найден: ни одного из портов %1 … %2 в системе нет.")
            .arg(local(com_names::com_name(com_names::kLastPort)), local(com_names::com_name(com_names::kFirstPort)));
    }
    const auto n = com_names::com_number(f.name);
    if (n && !com_names::is_usb_port(*n)) {
        // Every USB port is missing: the built-in ones say nothing about the cable.
        return QStringLiteral(
            "Кабель не найден: в системе нет ни одного USB-порта (/dev/ttyUSB*, /dev/ttyACM*). "
            "Вставьте кабель; если он вставлен, посмотрите сообщения системы (sudo dmesg).");
    }
    return QStringLiteral("Кабель не найден. ") + reason(f);
}

}  // namespace port_status
