// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's commands, one function each.
#pragma once

#include "options.h"

void cmd_find(const Options& o);
void cmd_ports(const Options& o);
void cmd_info(const Options& o);
void cmd_get(const Options& o);
void cmd_set(const Options& o);
void cmd_packages(const Options& o);
void cmd_flash(const Options& o);
