// SPDX-License-Identifier: GPL-3.0-or-later
#include "reply_reading.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace reply_reading {
namespace {

using protocol::kReplySize;
using Reply = std::array<std::uint8_t, kReplySize>;

// How well a way of lining the echo up with the bytes explains them. Damaged and lost bytes of the
// request are rare on a serial line, stray bytes (noise, which comes in bursts, or replies that came
// late) are not: the fewest damaged or lost bytes explain them best. Of equal ones, the fewer events
// (a burst of stray bytes is one event however long; it weighs one and a half damaged bytes), then the
// fewer stray bytes.
struct Cost {
    std::uint32_t events = 0;   // in halves: 2 a damaged or lost byte, 3 a run of stray bytes
    std::uint32_t damaged = 0;  // damaged and lost bytes
    std::uint32_t strays = 0;   // stray bytes
};
constexpr std::uint32_t kDamage = 2;
constexpr std::uint32_t kStrayRun = 3;
constexpr std::uint32_t kInfinite = 1U << 30;

bool better(const Cost& a, const Cost& b) {
    return std::tie(a.damaged, a.events, a.strays) < std::tie(b.damaged, b.events, b.strays);
}

// The two ways a step can end: on a byte of the request (matched, damaged or lost), or on a stray byte.
enum class From : std::uint8_t { Start, Request, Stray };

struct Cell {
    Cost on_request{kInfinite, kInfinite, kInfinite};
    From on_request_from = From::Start;
    bool on_request_lost = false;  // the request's byte did not come: the step took no byte
    Cost on_stray{kInfinite, kInfinite, kInfinite};
    From on_stray_from = From::Start;
};

Cost plus(Cost c, std::uint32_t events, std::uint32_t damaged, std::uint32_t strays) {
    return {c.events + events, c.damaged + damaged, c.strays + strays};
}

// Where `reply` lies whole in `bytes`, each place once, left to right; pieces between them in `rest`.
std::size_t take_whole(const std::vector<std::uint8_t>& bytes, const Reply& reply,
                       std::vector<std::vector<std::uint8_t>>& rest) {
    std::size_t count = 0;
    std::vector<std::uint8_t> piece;
    for (std::size_t i = 0; i < bytes.size();) {
        if (i + kReplySize <= bytes.size() &&
            std::equal(reply.begin(), reply.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i))) {
            ++count;
            rest.push_back(std::move(piece));
            piece.clear();
            i += kReplySize;
        } else {
            piece.push_back(bytes[i]);
            ++i;
        }
    }
    rest.push_back(std::move(piece));
    return count;
}

bool any_near(const std::vector<std::vector<std::uint8_t>>& pieces, const Reply& reply) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [&](const std::vector<std::uint8_t>& p) { return nearest(p, reply) <= 1; });
}

}  // namespace

Echo find_echo(const std::vector<std::uint8_t>& got, const std::uint8_t* request, std::size_t n,
               std::size_t max_damaged) {
    const std::size_t m = got.size();
    std::vector<Cell> cells((n + 1) * (m + 1));
    auto at = [&](std::size_t i, std::size_t j) -> Cell& { return cells[i * (m + 1) + j]; };
    // Whatever came before the echo is free: it may start anywhere.
    for (std::size_t j = 0; j <= m; ++j) {
        at(0, j).on_request = Cost{};
    }
    for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = 0; j <= m; ++j) {
            Cell& c = at(i, j);
            if (i > 0) {
                // The request's byte i-1 came as got[j-1] (the same, or damaged), or did not come at all.
                auto consider = [&](const Cell& from, bool took_byte, std::uint32_t damage) {
                    const std::pair<const Cost*, From> sources[] = {{&from.on_request, From::Request},
                                                                    {&from.on_stray, From::Stray}};
                    for (const auto& [cost, kind] : sources) {
                        if (cost->events >= kInfinite) {
                            continue;
                        }
                        const Cost next = plus(*cost, damage * kDamage, damage, 0);
                        if (better(next, c.on_request)) {
                            c.on_request = next;
                            c.on_request_from = kind;
                            c.on_request_lost = !took_byte;
                        }
                    }
                };
                if (j > 0) {
                    consider(at(i - 1, j - 1), true, request[i - 1] == got[j - 1] ? 0U : 1U);
                }
                consider(at(i - 1, j), false, 1U);
            }
            if (i > 0 && j > 0) {
                // got[j-1] is a stray byte inside the echo: a run of them starts here, or goes on.
                const Cell& left = at(i, j - 1);
                if (left.on_request.events < kInfinite) {
                    const Cost start = plus(left.on_request, kStrayRun, 0, 1);
                    if (better(start, c.on_stray)) {
                        c.on_stray = start;
                        c.on_stray_from = From::Request;
                    }
                }
                if (left.on_stray.events < kInfinite) {
                    const Cost more = plus(left.on_stray, 0, 0, 1);
                    if (better(more, c.on_stray)) {
                        c.on_stray = more;
                        c.on_stray_from = From::Stray;
                    }
                }
            }
        }
    }
    // The echo ends on a byte of the request, never on a stray one: what follows it is the reply.
    std::size_t end = 0;
    for (std::size_t j = 1; j <= m; ++j) {
        if (better(at(n, j).on_request, at(n, end).on_request)) {
            end = j;
        }
    }
    // Where the last byte of the echo is damaged or lost, both explain the bytes equally well: the one
    // that a reply's first byte follows is taken.
    for (std::size_t j = end; j < m; ++j) {
        if (better(at(n, end).on_request, at(n, j).on_request)) {
            continue;
        }
        if (got[j] == protocol::kReplyStart) {
            end = j;
            break;
        }
    }
    Echo echo;
    echo.end = end;
    echo.damaged = at(n, end).on_request.damaged;
    echo.found = echo.damaged <= max_damaged && end > 0;
    // Back from its end to where it began, gathering the stray bytes inside it.
    std::size_t i = n;
    std::size_t j = end;
    bool in_stray = false;
    std::vector<std::uint8_t> run;
    while (i > 0) {
        const Cell& c = at(i, j);
        if (in_stray) {
            run.push_back(got[j - 1]);
            in_stray = c.on_stray_from == From::Stray;
            --j;
            if (!in_stray) {
                echo.strays.emplace_back(run.rbegin(), run.rend());
                run.clear();
            }
            continue;
        }
        const From from = c.on_request_from;
        if (!c.on_request_lost) {
            --j;
        }
        --i;
        in_stray = from == From::Stray;
    }
    std::reverse(echo.strays.begin(), echo.strays.end());
    echo.start = j;
    return echo;
}

std::size_t nearest(const std::vector<std::uint8_t>& bytes, const Reply& reply) {
    // Edit distance of `reply` against any run of `bytes`: the run may start and end anywhere.
    std::array<std::size_t, kReplySize + 1> row{};
    for (std::size_t k = 0; k <= kReplySize; ++k) {
        row[k] = k;
    }
    std::size_t best = row[kReplySize];
    for (const std::uint8_t b : bytes) {
        std::size_t diagonal = row[0];
        row[0] = 0;
        for (std::size_t k = 1; k <= kReplySize; ++k) {
            const std::size_t above = row[k];
            row[k] = std::min({row[k] + 1, row[k - 1] + 1, diagonal + (b == reply[k - 1] ? 0 : 1)});
            diagonal = above;
        }
        best = std::min(best, row[kReplySize]);
    }
    return best;
}

bool holds_acknowledgement(const std::vector<std::uint8_t>& bytes) {
    return nearest(bytes, kAckReply) <= 1;
}

BlockReply block_reply(const std::vector<std::uint8_t>& after_echo, bool earlier_owed) {
    if (after_echo.empty()) {
        return {BlockFate::Unseen, false};
    }
    std::vector<std::vector<std::uint8_t>> around_acks;
    const std::size_t acks = take_whole(after_echo, kAckReply, around_acks);
    std::vector<std::vector<std::uint8_t>> around_naks;
    const std::size_t naks = take_whole(after_echo, kNakReply, around_naks);
    if (acks == 1 && naks == 0) {
        // The bytes around it must hold no refusal, and no second acknowledgement, even a damaged one.
        if (any_near(around_acks, kNakReply) || any_near(around_acks, kAckReply)) {
            return {BlockFate::Unclear, false};
        }
        return {BlockFate::Stored, true};
    }
    if (naks > 0 && acks == 0) {
        if (any_near(around_naks, kAckReply)) {
            return {BlockFate::Unclear, false};
        }
        return {BlockFate::NotStored, true};
    }
    if (acks > 1 && naks == 0 && !earlier_owed && !any_near(around_acks, kNakReply)) {
        // A reply to a command that came late, or noise shaped like an acknowledgement, beside the
        // frame's own: whichever it is, the block was acknowledged.
        return {BlockFate::Stored, true};
    }
    if (acks > 0) {
        // Two acknowledgements, or an acknowledgement and a refusal: more than one reply.
        return {BlockFate::Unclear, false};
    }
    // No whole reply. Each is lined up with the bytes as an echo is, stray bytes and bursts allowed:
    // the one that needs fewer damaged or lost bytes is the reply, when it needs at most one.
    const std::size_t to_ack = find_echo(after_echo, kAckReply.data(), kReplySize, kReplySize).damaged;
    const std::size_t to_nak = find_echo(after_echo, kNakReply.data(), kReplySize, kReplySize).damaged;
    if (to_ack < to_nak && to_ack <= 1) {
        return {BlockFate::Stored, false};
    }
    if (to_nak < to_ack && to_nak <= 1) {
        return {BlockFate::NotStored, false};
    }
    // As near the one as the other, or not a reply with one byte wrong: one byte of one still may be what
    // is left of it. Bytes with nothing of either are no reply.
    if (to_ack < kReplySize || to_nak < kReplySize) {
        return {BlockFate::Unclear, false};
    }
    return {BlockFate::Unseen, false};
}

}  // namespace reply_reading
