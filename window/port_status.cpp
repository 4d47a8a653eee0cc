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

}  // namespace port_status
