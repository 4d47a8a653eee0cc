// SPDX-License-Identifier: GPL-3.0-or-later
// Identifying the attached device: the one sequence of parameter reads that the window's monitor and
// kiwel both use. Every value comes from a read the device answered (each read tried up to three
// times); a value that could not be read is never guessed.
#pragma once

#include <cstdint>
#include <optional>

#include "link.h"

namespace identify {

// How hard the presence check tries before a device counts as not there.
enum class Presence {
    // The monitor looking for a device while none is known: one check. A missing device is the usual
    // case there, and the next look comes half a second later anyway.
    Looking,
    // A device that was there, or one a command needs: a check is asked again until it is answered or
    // kReadTries checks went unanswered, so that one damaged, missing or late reply does not count as
    // the device gone.
    Expected,
};

// Whether a device answers the presence check. For an expected device, a check whose request the cable
// did not return in time tells nothing of the device: the line was held up, as by a reply that comes
// late (the cable returns what it is sent behind the device's replies). Such a check is asked again
// without counting, at most kReadTries times, so that a cable that returns nothing at all still ends.
bool present(Link& link, Presence presence);

// Why the presence check that present() gave up on went unanswered, from how its last exchange ended.
enum class Absence {
    NoDevice,  // the cable returned the request, and no device answered it
    NoEcho,    // nothing came back, not even the cable's echo: the port opens, but no cable answers on it
    NoPort,    // the port stopped working
};
Absence absence(Link& link);

// What every check of an answering device looks at: its type and firmware version.
struct Glance {
    std::uint8_t type = 0;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

// A device identified: the glance's values, read again, and its hardware code.
struct Identity {
    std::uint8_t type = 0;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t hw = 0;
};

// How a sequence ended: its values, or the address whose read failed (even after its retries).
template <typename T>
struct Read {
    std::optional<T> value;
    std::uint8_t failed = 0;
};

// Parameters 64, 65 and 66: the type and the version.
Read<Glance> glance(Link& link);

// The identification of a device that a glance found new or changed (of type `type`): parameters 65
// and 66 again, 69, 70 and 71, in this order. 69 and 71 are read once each and their answers are not
// used; the device expects the reads.
Read<Identity> identify(Link& link, std::uint8_t type);

// Both: the whole sequence, for a program that meets the device for the first time.
Read<Identity> read_identity(Link& link);

}  // namespace identify
