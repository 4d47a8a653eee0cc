#include "port_reason.h"

#include "com_names.h"
#include "comport.h"

namespace port_reason {
namespace {

// "\\.\COM33 (/dev/ttyUSB0)" for a COM name, the path alone for a name that is a path.
std::string describe(const std::string& name, const std::string& path) {
    if (path.empty() || path == name) {
        return name;
    }
    return name + " (" + path + ")";
}

}  // namespace

std::string reason(const ComFailure& f) {
    const std::string port = describe(f.name, f.path);
    std::string text;
    switch (f.kind) {
        case ComFailure::Kind::NotFound:
            text = "Порт " + port +
                   " не найден: такого устройства в системе нет. Проверьте, вставлен ли кабель; если он получил "
                   "другой номер, выберите «Помощь» → «Поиск USB-кабеля».";
            break;
        case ComFailure::Kind::NoAccess:
            text = "Нет доступа к порту " + port +
                   ": у пользователя нет прав на это устройство. Добавьте пользователя в группу dialout и войдите в "
                   "систему заново.";
            break;
        case ComFailure::Kind::Busy:
            text =
                "Порт " + port + " занят другой программой (например, ModemManager или второй копией этой программы).";
            break;
        case ComFailure::Kind::NotSerial:
            text = port + " не является последовательным портом.";
            break;
        case ComFailure::Kind::SettingsRefused:
            text = "Порт " + port + " не принимает настройки 19200 бод, 8N1.";
            break;
        case ComFailure::Kind::KeptOut:
            text = "Порт " + port + " — консоль системы или терминал этой программы: поиск его не проверяет.";
            break;
        case ComFailure::Kind::NoEcho:
            text = "Порт " + port + " открылся, но не вернул отправленные байты: это не кабель.";
            break;
        case ComFailure::Kind::None:
        case ComFailure::Kind::Other:
            text = "Не удалось открыть порт " + port + ".";
            break;
    }
    if (!f.text.empty()) {
        text += " Сообщение системы: " + f.text + ".";
    }
    return text;
}

std::string open_port() {
    const std::string& name = com_port_name();
    return "Порт кабеля: " + describe(name, com_names::device_path(name));
}

std::string open_failure(const std::string& name) {
    if (name == kNoPort) {
        std::string text = "Порт кабеля не задан: в KELD.ini нет порта кабеля.";
        if (com_last_scan_failure().kind != ComFailure::Kind::None) {
            return text + " При последнем поиске: " + scan_failure();
        }
        return text + " Подключите кабель и выберите «Помощь» → «Поиск USB-кабеля».";
    }
    return reason(com_last_failure());
}

std::string scan_failure() {
    const ComFailure& f = com_last_scan_failure();
    if (f.kind == ComFailure::Kind::NotFound) {
        return "Кабель не найден: ни одного из портов " + com_names::com_name(com_names::kLastPort) + " … " +
               com_names::com_name(com_names::kFirstPort) + " в системе нет.";
    }
    const auto n = com_names::com_number(f.name);
    if (n && !com_names::is_usb_port(*n)) {
        // Every USB port is missing: the built-in ones say nothing about the cable.
        return "Кабель не найден: в системе нет ни одного USB-порта (/dev/ttyUSB*, /dev/ttyACM*). Вставьте кабель; "
               "если он вставлен, посмотрите сообщения системы (sudo dmesg).";
    }
    return "Кабель не найден. " + reason(f);
}

}  // namespace port_reason
