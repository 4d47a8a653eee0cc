// SPDX-License-Identifier: GPL-3.0-or-later
// What the link's calls come to, as values: why there is no port, how an exchange ended, what a block's
// reply tells of the block. The link keeps them and the layers above read them; the words for them are
// the front ends' (engine/port_reason, engine/session_log).
#pragma once

#include <cstdint>
#include <string>

#include "port_os.h"

// Why there is no port: the last open that failed, or the last cable scan that found nothing. Kept for
// the user's eyes only; the program's logic never looks at it.
struct ComFailure {
    enum class Kind : std::uint8_t {
        None,             // the last open or scan succeeded (or none ran yet)
        NotFound,         // no such device
        NoAccess,         // permission denied
        Busy,             // held by another program
        NotSerial,        // exists, but is no serial port
        SettingsRefused,  // a serial port that refuses 19200 baud 8N1 or the time-outs
        NoEcho,           // the scan opened it, but the cable's echo did not come back
        KeptOut,          // the scan left it alone: the system's console or this program's terminal
        Other,
    };
    Kind kind = Kind::None;
    std::string name;                                   // the port name as given to open
    std::string path;                                   // the file that name stands for; "" when it stands for none
    int code = 0;                                       // the operating system's error number, 0 when it gave none
    std::string text;                                   // the operating system's description of it
    port_os::Refusal refusal = port_os::Refusal::None;  // what the program found the device to be
    int holder = 0;      // Busy: the process holding the port, from its lock file; 0 when unknown
    std::string lock{};  // Busy: the lock file that keeps the port, as port_os::PortError has it; "" for none
};

// How the last exchange ended.
enum class DevExchange : std::uint8_t {
    Ok,
    NoPort,   // no port, or one that no longer works (the cable was pulled)
    NoEcho,   // the request's echo did not come back: nothing reached the line
    NoReply,  // the echo came, the device said nothing
    Refused,  // the device gave the negative reply
    Damaged,  // a reply came, but not a right one
};

// What a block's reply tells of the block. A block frame carries no number: a block sent again after
// the device stored it is stored twice, so the reply is read for what it means, not merely checked.
enum class BlockFate : std::uint8_t {
    Stored,     // acknowledged, or a damaged reply nearer the acknowledgement than the refusal
    NotStored,  // refused, or a damaged reply nearer the refusal
    Unseen,     // no reply at all: the device did not take the frame in
    Unclear,    // a reply as near the one as the other, or more than one reply: the device may hold
                // the block, once or twice
    NoPort,     // the port stopped working
};
struct BlockAnswer {
    BlockFate fate = BlockFate::Unseen;
    bool clean = false;  // the reply came whole: the acknowledgement or the refusal, stray bytes aside
    // An acknowledgement (or what one may have become) came before this frame's echo while the reply to
    // an earlier block frame was still owed: it may be that reply, late.
    bool earlier_reply = false;
    // Such an acknowledgement came while no block frame's reply was owed: it answered no block (the late
    // reply to a command, or noise shaped like one) and was passed over.
    bool stray_passed_over = false;
};
