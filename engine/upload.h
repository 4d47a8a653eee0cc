// SPDX-License-Identifier: GPL-3.0-or-later
// The upload loop: the blocks of a firmware image, one block frame each, in order, and the check that
// the device runs the package's version afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "protocol.h"

namespace upload {

// A block is sent up to this many times before the upload gives up.
inline constexpr int kAttemptsPerBlock = 10;

enum class Outcome {
    Completed,  // every block was stored
    Refused,    // the device refused one block kAttemptsPerBlock times
    Garbled,    // the replies to one block kept coming damaged: the device's answer could not be read
    Silent,     // the device (or the cable's echo) stopped answering
    PortLost,   // the port stopped working: the cable was pulled
    Unclear,    // whether the device stored a block once or twice cannot be told: it may hold one twice
    Stopped,    // asked to stop: the blocks after `sent` did not go
};

struct Result {
    Outcome outcome = Outcome::Completed;
    std::size_t sent = 0;  // blocks stored
    // Whether the device may hold anything of the package: nothing was written when the first block was
    // never stored.
    bool written() const { return sent > 0 || outcome == Outcome::Unclear; }
};

// Sends `blocks`, each until the device stored it, at most kAttemptsPerBlock times. A block is sent
// again only when the device did not store it (refused, or no reply at all); when it cannot be told
// whether it did, or an acknowledgement of an earlier frame turns up late, the upload ends at once as
// Unclear. `progress` hears the number of blocks stored so far after each one; `between` runs after
// every exchange (the window handles its events there). When `stop` says so before a block, the upload
// ends there as Stopped: the block in flight is finished, no other starts.
Result send(const std::vector<FirmwareBlock>& blocks, const std::function<void(std::size_t)>& progress = {},
            const std::function<void()>& between = {}, const std::function<bool()>& stop = {});

// The firmware version the device reports, read with retries; nothing when it did not answer.
struct Version {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};
std::optional<Version> read_version();

// After every block was sent: whether the device now runs the package's version. Only then was the
// update good: a block stored twice or missing leaves the device without it.
struct Confirmation {
    enum class State {
        Confirmed,  // the device reports the package's version
        Differs,    // it reports another one
        NoAnswer,   // it did not answer the version reads
        PortLost,   // the port stopped working
    };
    State state = State::NoAnswer;
    Version reported;  // Confirmed, Differs
};
Confirmation confirm_version(int major, int minor);

}  // namespace upload
