// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's commands, one function each, talking over the run's one Link.
#pragma once

#include "link.h"
#include "options.h"

void cmd_find(const Options& o, Link& link);
void cmd_ports(const Options& o, Link& link);
void cmd_info(const Options& o, Link& link);
void cmd_get(const Options& o, Link& link);
void cmd_set(const Options& o, Link& link);
void cmd_packages(const Options& o, Link& link);
void cmd_flash(const Options& o, Link& link);
void cmd_bench(const Options& o, Link& link);
void cmd_check(const Options& o, Link& link);
