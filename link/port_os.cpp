// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_os.h"

namespace port_os {
namespace {

PortOs* g_installed = nullptr;

}  // namespace

PortOs& current() {
    return g_installed ? *g_installed : platform();
}

void install(PortOs* os) {
    g_installed = os;
}

}  // namespace port_os
