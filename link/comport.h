// SPDX-License-Identifier: GPL-3.0-or-later
// The port's and the device's calls under the names the protocol's documents give them, for the code
// that reads best in those terms. Each is the Link call of the same meaning on the link it is given:
// there is no program-wide port. Link's own names are used where its richer answers are needed
// (read_value's retries, put_block's reading of a block's reply).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link.h"

// Opens the named port on `link` at `baud`, 8N1; -1 when it could not be opened (Link::open).
inline port_os::Handle com_open(Link& link, const std::string& name, std::uint32_t baud) {
    return link.open(name, baud);
}
// Closes the link's port; nothing happens when there is none.
inline void com_close(Link& link) {
    link.close();
}
// True while the link's port still works at 19200 baud.
inline bool com_is_open(Link& link) {
    return link.is_open();
}
// Tries \\.\COM100 down to \\.\COM1 for the echoing cable (Link::find_cable); "0" when none echoed.
inline std::string com_find_cable(Link& link, const std::function<void(const ComFailure&)>& on_port = {},
                                  const std::function<bool()>& stop = {}) {
    return link.find_cable(on_port, stop);
}
// The presence check: true when the device acknowledges.
inline bool dev_check(Link& link) {
    return link.check();
}
// Writes one parameter: true when the device acknowledges.
inline bool dev_write_param(Link& link, std::uint8_t address, std::uint8_t value) {
    return link.write_param(address, value);
}
