// The upload loop: the blocks of a firmware image, one block frame each, in order.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "protocol.h"

namespace upload {

// A block is sent up to this many times before the upload gives up.
inline constexpr int kAttemptsPerBlock = 10;

enum class Outcome {
    Completed,  // every block was acknowledged
    Refused,    // the device answered a block kAttemptsPerBlock times, but never took it
    Silent,     // the device (or the cable's echo) stopped answering
    PortLost,   // the port stopped working: the cable was pulled
};

struct Result {
    Outcome outcome = Outcome::Completed;
    std::size_t sent = 0;  // blocks acknowledged
};

// Sends `blocks` with dev_send_block, each until it is acknowledged, at most kAttemptsPerBlock times.
// `progress` hears the number of blocks acknowledged so far after each one; `between` runs after every
// exchange (the window handles its events there). Stops at the first block that is never taken.
Result send(const std::vector<FirmwareBlock>& blocks, const std::function<void(std::size_t)>& progress = {},
            const std::function<void()>& between = {});

}  // namespace upload
