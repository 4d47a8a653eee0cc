// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's commands.
#pragma once

#include <stdexcept>
#include <string>

#include "options.h"

// A command that cannot go on: its exit status and the one line that says why.
class CommandError : public std::runtime_error {
public:
    CommandError(int status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// Runs the command of `o`; throws CommandError when it fails.
void run_command(const Options& o);
