// SPDX-License-Identifier: GPL-3.0-or-later
// The COM names on Windows: the port is opened under its own name, in the one spelling that reaches
// every port number (COM10 and above need the "\\\\.\\" prefix).
#include "com_names.h"

namespace com_names {

bool is_usb_port(int) {
    // Windows numbers its ports as it likes: no number says where a USB cable appears.
    return false;
}

std::string node_of(int n) {
    return com_name(n);
}

}  // namespace com_names
