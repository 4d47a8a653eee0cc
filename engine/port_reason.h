// Plain-words explanations of the cable's port: which port is meant and, when there is none, why. The
// window's status tooltip and the kiwel command say the same. Texts are UTF-8.
#pragma once

#include <string>

#include "comport.h"

namespace port_reason {

// Why a port could not be used.
std::string reason(const ComFailure& failure);
// The current port, after a successful open or scan: "Порт кабеля: \\.\COM33 (/dev/ttyUSB0)".
std::string open_port();
// Why opening `name` failed, from the port layer's record of the last failure. For the name "0" (no
// port stored) it repeats why the last search found nothing, if one did.
std::string open_failure(const std::string& name);
// Why the last cable scan found nothing, from the port layer's record of its most telling failure.
std::string scan_failure();

}  // namespace port_reason
