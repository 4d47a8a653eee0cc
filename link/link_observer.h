// SPDX-License-Identifier: GPL-3.0-or-later
// What can be seen of a Link's work, for a session log: every exchange with its bytes and how the link
// judged it, the port's opens and closes, the cable search's ports, and the decisions of the layers
// above that send through the link (the upload's attempts and ends).
//
// The link only hands over values; putting them into words is the engine's (engine/session_log). A
// link without an observer pays one null-pointer test per exchange. The observer is called on the
// thread that uses the link, one call at a time: whatever it hands the values on to decides for itself
// whether another thread may read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outcomes.h"

// One exchange with the device, as the link saw it.
struct ExchangeSeen {
    enum class Kind : std::uint8_t { Check, Read, Write, Block };
    Kind kind = Kind::Check;
    std::uint8_t address = 0;  // read, write
    std::uint8_t value = 0;    // write: the value sent

    // Bytes taken off the line before the request went out: the rest of an earlier exchange.
    std::vector<std::uint8_t> settled;
    // The request; empty when a block's late reply to the same frame, taken while the line settled, made
    // sending it again needless.
    std::vector<std::uint8_t> out;
    bool sent = false;  // the write of `out` succeeded: false without a port, or on one that stopped working
    // What came back: when the echo was found, the bytes before it, the echo (stray bytes inside it
    // included) and the reply after it; when it was not, everything in `before`.
    bool echo_found = false;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> echo;
    std::vector<std::uint8_t> reply;

    DevExchange result = DevExchange::Ok;
    std::optional<std::uint8_t> read;   // read: the value, when the reply was right
    std::optional<BlockAnswer> answer;  // block: what the reply meant
};

// A step of the port: opened, closed, an open that failed, and the cable search.
struct PortSeen {
    enum class Kind : std::uint8_t {
        Opened,       // `name`, now the link's port
        OpenFailed,   // `failure`
        Closed,       // `name`
        NotWorking,   // `name`, open, no longer works: the cable was pulled, or its settings changed
        SearchStart,  // a search for the cable begins
        SearchTried,  // `failure`: a port the search tried that is not the cable
        SearchFound,  // `name`: the cable's port
        SearchEnded,  // the search found nothing; `failure` is the one that tells the most
    };
    Kind kind = Kind::Opened;
    std::string_view name;
    const ComFailure* failure = nullptr;
    bool searching = false;  // an open or close of the cable search
};

// A decision of the firmware upload, which sends its blocks through the link.
struct UploadSeen {
    enum class Kind : std::uint8_t {
        Start,         // `blocks` blocks to send
        Attempt,       // block `block` (from 1) went for the `attempt`-th time of `attempts`: `answer`
        Stored,        // block `block` counts as stored: `answer` says on what
        VersionAsked,  // the last block's reply left it open: the device is asked for its version
        VersionHeard,  // its answer: `version`, or none
        StillThere,    // frames went unanswered: the device was asked whether it is there; `there` says
        GivenUp,       // the upload ends at block `block`: `why`
        Stopped,       // asked to stop before block `block`
        Completed,     // every block counts as stored; `guessed` frames of them without a whole reply
    };
    Kind kind = Kind::Start;
    std::size_t block = 0;
    std::size_t blocks = 0;
    int attempt = 0;
    int attempts = 0;
    BlockAnswer answer;
    // Attempt: the reply came after a frame sent earlier as well: whether the device holds a block twice
    // cannot be told.
    bool earlier_reply = false;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> version;
    std::string_view why;     // GivenUp: in the engine's words
    bool there = false;       // StillThere: it answered
    std::size_t guessed = 0;  // Completed: frames whose reply did not come whole
    bool by_version = false;  // Stored: the version the device reported after the last block said so
};

class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    virtual void exchange(const ExchangeSeen& seen) = 0;
    virtual void port(const PortSeen& seen) = 0;
    virtual void upload(const UploadSeen& seen) = 0;
    // An observer for another link, used on another thread, whose every line names `link_name`; nothing
    // when this observer cannot tell two links apart.
    virtual std::unique_ptr<LinkObserver> for_link(const std::string& /*link_name*/) { return nullptr; }
};
