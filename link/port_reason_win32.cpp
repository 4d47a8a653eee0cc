// The words of Windows: its Device Manager, its COM numbers, its drivers.
#include "port_reason.h"

namespace port_reason::os {

std::string not_found_advice() {
    return "Проверьте, вставлен ли кабель, и найдите его номер в Диспетчере устройств (раздел «Порты (COM и "
           "LPT)»); если кабеля там нет, установите драйвер его микросхемы.";
}

std::string no_access_advice() {
    return "Порт, вероятно, открыт другой программой; закройте её.";
}

std::string busy_examples() {
    return "например, программой для модема или второй копией этой программы";
}

std::string no_cable_ports(const ComFailure&) {
    // Windows numbers its ports as it likes: no number says where cables appear.
    return {};
}

}  // namespace port_reason::os
