// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's commands.
#pragma once

#include "command_error.h"
#include "options.h"

// Runs the command of `o`; throws CommandError when it fails.
void run_command(const Options& o);
