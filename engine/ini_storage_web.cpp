// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file in a web page: there is none. The browser keeps the cable's port for the page (the
// grant of its port picker), which is what the file keeps for the desktop programs.
#include "ini_storage.h"

namespace ini_storage {

void keep_working_folder(const std::string& /*name*/) {}

void forget_working_folder() {}

Loaded read(const std::string& /*path*/) {
    return Loaded{};
}

std::optional<std::string> write(const std::string& /*path*/, const Compose& /*compose*/) {
    return std::string("a web page keeps no settings file");
}

}  // namespace ini_storage
