// SPDX-License-Identifier: GPL-3.0-or-later
// A bare pseudo-terminal for tests of the termios backend: the test plays the far end on the master.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

class PtyPair {
public:
    PtyPair() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            return;
        }
        termios t{};
        ::tcgetattr(m_master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_master, TCSANOW, &t);
        const char* name = ::ptsname(m_master);
        if (name != nullptr) {
            m_slave_path = name;
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair() { close_master(); }

    bool ok() const { return m_master >= 0 && !m_slave_path.empty(); }
    int master() const { return m_master; }
    const std::string& slave_path() const { return m_slave_path; }

    void send(unsigned char b) const { (void)!::write(m_master, &b, 1); }
    // The next byte the program sent, or -1 when none comes within `ms`.
    int receive(int ms = 200) const {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1 || (p.revents & POLLIN) == 0) {
            return -1;
        }
        unsigned char b = 0;
        return ::read(m_master, &b, 1) == 1 ? b : -1;
    }
    void close_master() {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

private:
    int m_master = -1;
    std::string m_slave_path;
};
