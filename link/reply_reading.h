// SPDX-License-Identifier: GPL-3.0-or-later
// Reading what came back after a request, from the bytes alone.
//
// The cable returns every byte the host sends, so what comes back after a request is its echo and then
// the device's reply. A noisy line can put stray bytes anywhere among them, damage a byte or lose one;
// a busy computer can read them late. None of that changes their order, so these functions judge the
// bytes by their order only, never by when they happened to be read: where the request's echo lies
// among them, and what the bytes after it say.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "outcomes.h"
#include "protocol.h"

namespace reply_reading {

inline constexpr std::array<std::uint8_t, protocol::kReplySize> kAckReply = {protocol::kReplyStart, protocol::kAck,
                                                                             protocol::kAckCheck};
inline constexpr std::array<std::uint8_t, protocol::kReplySize> kNakReply = {protocol::kReplyStart, protocol::kNak,
                                                                             protocol::reply_check(protocol::kNak)};

// Where a request's echo lies among the bytes that came back.
struct Echo {
    bool found = false;
    std::size_t start = 0;    // bytes before it: the remains of earlier exchanges, or noise
    std::size_t end = 0;      // one past its last byte: the device's reply follows
    std::size_t damaged = 0;  // bytes of the request that came back wrong, or not at all
    // Stray bytes that came inside it, each run of them apart.
    std::vector<std::vector<std::uint8_t>> strays;
};

// Finds the echo of `request` (n bytes) in `got`: the place that explains the bytes with the fewest
// stray, damaged and lost bytes; of equal ones, the first that a reply's first byte follows, else the
// earliest. Found when at most `max_damaged` of the
// request's bytes came back wrong or not at all; stray bytes in between do not count against it.
Echo find_echo(const std::vector<std::uint8_t>& got, const std::uint8_t* request, std::size_t n,
               std::size_t max_damaged);

// How many bytes must be changed, put in or taken out to turn some run of `bytes` into `reply`: 0 when
// it is there whole, kReplySize when not one of its bytes is.
std::size_t nearest(const std::vector<std::uint8_t>& bytes,
                    const std::array<std::uint8_t, protocol::kReplySize>& reply);

// Whether `bytes` hold something an acknowledgement may have become on a noisy line.
bool holds_acknowledgement(const std::vector<std::uint8_t>& bytes);

// What the bytes after a block's echo say of the block, and whether its reply is among them whole.
struct BlockReply {
    BlockFate fate = BlockFate::Unseen;
    bool whole = false;  // the acknowledgement or the refusal came whole, stray bytes aside
};
// One whole acknowledgement is "stored" and whole refusals are "not stored", whatever stray bytes come
// with them, as long as nothing among those bytes may be the other reply. Without a whole reply, the
// nearer of the two decides. Both possible, or two acknowledgements, cannot be told; bytes that hold
// nothing of either reply are no reply at all. When no earlier block frame's reply may still come
// (`earlier_owed` false), a second acknowledgement answers no block: whole acknowledgements with nothing
// like a refusal among them are "stored", since the frame's own reply is one of them.
BlockReply block_reply(const std::vector<std::uint8_t>& after_echo, bool earlier_owed = true);

}  // namespace reply_reading
