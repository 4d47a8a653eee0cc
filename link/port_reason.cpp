/*
 * Turns a ComFailure into Russian text for the user and names the port in use. The kind picks the
 * sentence, the os functions supply the platform's advice, and the system's own message goes last.
 * A failed scan tries two more specific answers before falling back on the same wording as a
 * single port.
 */
#include "port_reason.h"

#include "com_names.h"

namespace port_reason {
namespace {

// "\\.\COM33 (/dev/ttyUSB0)" for a COM name, the path alone for a name that is a path.
std::string describe(const std::string& name, const std::string& path) {
    // Without this check a port named by its path would read "/dev/ttyUSB0 (/dev/ttyUSB0)".
    if (path.empty() || path == name) {
        return name;
    }
    return name + " (" + path + ")";
}

}  // namespace

std::string reason(const ComFailure& f) {
    const std::string port = describe(f.name, f.path);
    std::string text;
    // There is no default: a kind without a case here would leave the sentence empty, and only the
    // system's message, if there is one, would remain.
    switch (f.kind) {
        case ComFailure::Kind::NotFound:
            text = "Порт " + port + " не найден: такого устройства в системе нет. " + os::not_found_advice();
            break;
        case ComFailure::Kind::NoAccess:
            text = "Нет доступа к порту " + port + ": у пользователя нет прав на это устройство. " +
                   os::no_access_advice();
            break;
        case ComFailure::Kind::Busy:
            text = "Порт " + port + " занят другой программой (" + os::busy_examples() + ").";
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
    // The full stop is added here, so f.text should come without one.
    if (!f.text.empty()) {
        text += " Сообщение системы: " + f.text + ".";
    }
    return text;
}

bool search_may_help(const ComFailure& f) {
    return f.kind == ComFailure::Kind::NotFound || f.kind == ComFailure::Kind::NoEcho;
}

std::string open_port() {
    const std::string& name = com_port_name();
    return "Порт кабеля: " + describe(name, com_names::device_path(name));
}

std::string scan_failure() {
    const ComFailure& f = com_last_scan_failure();
    // Tested first, so the platform is asked only about other kinds.
    if (f.kind == ComFailure::Kind::NotFound) {
        return "Кабель не найден: ни одного из портов " + com_names::com_name(com_names::kLastPort) + " … " +
               com_names::com_name(com_names::kFirstPort) + " в системе нет.";
    }
    // An empty string means the platform has nothing more specific to say, as on Windows, and the
    // general reason follows.
    if (const std::string none = os::no_cable_ports(f); !none.empty()) {
        return none;
    }
    return "Кабель не найден. " + reason(f);
}

}  // namespace port_reason
