// SPDX-License-Identifier: GPL-3.0-or-later
#include "identify.h"

#include "params.h"

namespace identify {
namespace {

// Reads `address` into `out`; false, with the address noted as the failed one, when it could not be.
template <typename T>
bool read_into(Link& link, std::uint8_t address, std::uint8_t& out, Read<T>& result) {
    const std::optional<std::uint8_t> value = link.read_value(address);
    if (!value) {
        result.failed = address;
        return false;
    }
    out = *value;
    return true;
}

}  // namespace

bool present(Link& link, Presence presence) {
    if (presence == Presence::Looking) {
        return link.dev_check();
    }
    const int tries = kReadTries;
    int unanswered = 0;
    int unheard = 0;
    while (unanswered < tries) {
        if (link.dev_check()) {
            return true;
        }
        // Checks without an echo have their own count up to `tries`; past that they count as
        // unanswered too, so the loop ends after at most 2 * tries checks.
        if (link.last_exchange() == DevExchange::NoEcho && unheard < tries) {
            ++unheard;
        } else {
            ++unanswered;
        }
    }
    return false;
}

Absence absence(Link& link) {
    // Call it right after present() returned false: another exchange on the link in between would
    // replace the ending looked at here.
    switch (link.last_exchange()) {
        case DevExchange::NoPort:
            return Absence::NoPort;
        case DevExchange::NoEcho:
            return Absence::NoEcho;
        default:
            return Absence::NoDevice;
    }
}

Read<Glance> glance(Link& link) {
    Read<Glance> result;
    Glance g;
    // The chain stops at the first failed read, so `failed` names that address and a partly filled
    // glance is not handed out.
    if (read_into(link, param::kType, g.type, result) && read_into(link, param::kFwMajor, g.major, result) &&
        read_into(link, param::kFwMinor, g.minor, result)) {
        result.value = g;
    }
    return result;
}

Read<Identity> identify(Link& link, std::uint8_t type) {
    Read<Identity> result;
    Identity id;
    id.type = type;
    if (!read_into(link, param::kFwMajor, id.major, result) || !read_into(link, param::kFwMinor, id.minor, result)) {
        return result;
    }
    // No answer here does not end the sequence or set `failed`; the hardware code is read next
    // either way.
    link.dev_read_param(param::kIdentity1);
    if (!read_into(link, param::kHwCode, id.hw, result)) {
        return result;
    }
    link.dev_read_param(param::kIdentity2);
    result.value = id;
    return result;
}

Read<Identity> read_identity(Link& link) {
    const Read<Glance> g = glance(link);
    if (!g.value) {
        return {std::nullopt, g.failed};
    }
    // The type is carried over from the glance, while the version in the result is the one read
    // second.
    return identify(link, g.value->type);
}

}  // namespace identify
