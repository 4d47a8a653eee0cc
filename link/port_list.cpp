// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_list.h"

#include <cstdio>

namespace port_list {

std::string usb_ids(const Port& p) {
    if (!p.vid || !p.pid) {
        return {};
    }
    // Two four-digit ids, the colon and the closing zero fill these ten characters exactly.
    char text[10];
    std::snprintf(text, sizeof text, "%04x:%04x", *p.vid, *p.pid);
    return text;
}

}  // namespace port_list
