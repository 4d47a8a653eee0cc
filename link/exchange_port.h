// SPDX-License-Identifier: GPL-3.0-or-later
// What the device's exchanges need of the port they run over: its port layer and handle, a purge, a
// check that it still works, and who watches. Link is one; the exchanges see no more of it than this.
#pragma once

#include <cstdint>

#include "port_os.h"

class LinkObserver;

// The port's read and write time-out, set when it opens: the longest a single byte is awaited.
inline constexpr std::uint32_t kByteTimeoutMs = 100;

class ExchangePort {
public:
    virtual port_os::Handle handle() const = 0;
    virtual port_os::PortOs& os() const = 0;
    // Who is told of every exchange; nullptr: none.
    virtual LinkObserver* observer() const = 0;
    // Discards what waits in both directions of the port.
    virtual void com_purge() = 0;
    // True while the port still works as opened.
    virtual bool com_is_open() = 0;

protected:
    ExchangePort() = default;
    ExchangePort(const ExchangePort&) = default;
    ExchangePort& operator=(const ExchangePort&) = default;
    ~ExchangePort() = default;
};
