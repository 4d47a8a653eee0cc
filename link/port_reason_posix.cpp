// The words of a Linux system: its device nodes, its tools, its groups.
#include "com_names.h"
#include "port_reason.h"

namespace port_reason::os {

std::string not_found_advice() {
    return "Проверьте, вставлен ли кабель.";
}

std::string no_access_advice() {
    return "Добавьте пользователя в группу dialout и войдите в систему заново.";
}

std::string busy_examples() {
    return "например, ModemManager или второй копией этой программы";
}

std::string no_cable_ports(const ComFailure& f) {
    const auto n = com_names::com_number(f.name);
    if (n && !com_names::is_usb_port(*n)) {
        // Every USB port is missing: the built-in ones say nothing about the cable.
        return "Кабель не найден: в системе нет ни одного USB-порта (/dev/ttyUSB*, /dev/ttyACM*). Вставьте кабель; "
               "если он вставлен, посмотрите сообщения системы (sudo dmesg).";
    }
    return {};
}

}  // namespace port_reason::os
