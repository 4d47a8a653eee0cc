// SPDX-License-Identifier: GPL-3.0-or-later
// The words of a Linux system: its device nodes, its tools, its groups.
#include <cerrno>

#include "com_names.h"
#include "port_reason.h"
#include "texts.h"

namespace port_reason::os {

std::string not_found_advice() {
    return std::string(texts::text(texts::linux_not_found_advice));
}

std::string no_access_advice() {
    return std::string(texts::text(texts::linux_no_access_advice));
}

std::string busy_examples() {
    return std::string(texts::text(texts::linux_busy_examples));
}

std::string no_low_latency() {
    return std::string(texts::text(texts::linux_latency_none));
}

std::string system_text(const ComFailure& f) {
    // The C library's texts follow the locale's translations, which a system may not have: the errors a
    // port meets are said in the run's language here, any other as the library gave it.
    const Text* known = nullptr;
    switch (f.code) {
        case ENOENT:
            known = &texts::errno_enoent;
            break;
        case EACCES:
            known = &texts::errno_eacces;
            break;
        case EPERM:
            known = &texts::errno_eperm;
            break;
        case EBUSY:
            known = &texts::errno_ebusy;
            break;
        case EIO:
            known = &texts::errno_eio;
            break;
        case ENXIO:
            known = &texts::errno_enxio;
            break;
        case ENODEV:
            known = &texts::errno_enodev;
            break;
        case ENOTTY:
            known = &texts::errno_enotty;
            break;
        case EAGAIN:
            known = &texts::errno_eagain;
            break;
        case ELOOP:
            known = &texts::errno_eloop;
            break;
        case EINVAL:
            known = &texts::errno_einval;
            break;
        case EISDIR:
            known = &texts::errno_eisdir;
            break;
        default:
            break;
    }
    return known != nullptr && !f.text.empty() ? std::string(texts::text(*known)) : f.text;
}

std::string no_cable_ports(const ComFailure& f) {
    const auto n = com_names::com_number(f.name);
    if (n && !com_names::is_usb_port(*n)) {
        // Every USB port is missing: the built-in ones say nothing about the cable.
        return std::string(texts::text(texts::linux_no_usb_ports));
    }
    return {};
}

}  // namespace port_reason::os
