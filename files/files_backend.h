// SPDX-License-Identifier: GPL-3.0-or-later
// What each system's way of using files gives the part they share (files_common.cpp).
#pragma once

#include <string>
#include <vector>

#include "files.h"

namespace files::backend {

// Every name in `folder`, of whatever kind, "." and ".." aside; empty when it cannot be listed.
std::vector<std::string> all_names(const Folder& folder);

}  // namespace files::backend
