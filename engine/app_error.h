// SPDX-License-Identifier: GPL-3.0-or-later
// The error the program shows to the user: its standard error display shows what() as it stands, so the
// text is written for the user, not for a log.
#pragma once

#include <stdexcept>

class AppError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
