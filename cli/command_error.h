// SPDX-License-Identifier: GPL-3.0-or-later
// How a kiwel command that cannot go on ends: its exit status and the one line that says why.
#pragma once

#include <stdexcept>
#include <string>

// `reported` is set when the command's JSON document has already told of the failure, so that no second
// document follows.
class CommandError : public std::runtime_error {
public:
    CommandError(int status, const std::string& message, bool reported = false)
        : std::runtime_error(message), m_status(status), m_reported(reported) {}
    int status() const { return m_status; }
    bool reported() const { return m_reported; }

private:
    int m_status;
    bool m_reported;
};
