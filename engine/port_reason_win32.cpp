// SPDX-License-Identifier: GPL-3.0-or-later
// The words of Windows: its Device Manager, its COM numbers, its drivers.
#include <windows.h>

#include "port_reason.h"
#include "texts.h"
#include "wide.h"

namespace port_reason::os {

std::string not_found_advice() {
    return std::string(texts::text(texts::windows_not_found_advice));
}

std::string no_access_advice() {
    return std::string(texts::text(texts::windows_no_access_advice));
}

std::string busy_examples() {
    return std::string(texts::text(texts::windows_busy_examples));
}

std::string process_name(int) {
    // Windows ports have no lock files, so no process is ever named by one.
    return {};
}

std::string lock_folders() {
    return {};
}

std::string no_low_latency() {
    return std::string(texts::text(texts::windows_latency_none));
}

std::string system_text(const ComFailure& f) {
    if (f.code == 0) {
        return f.text;
    }
    // The system's own words, in the run's language when the system has them in it.
    const WORD wanted = language::current() == language::Language::Russian
                            ? MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)
                            : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    const std::string text = wide::system_message(static_cast<unsigned long>(f.code), wanted);
    return text.empty() ? f.text : text;
}

std::string no_cable_ports(const ComFailure&) {
    // Windows numbers its ports as it likes: no number says where cables appear.
    return {};
}

}  // namespace port_reason::os
