// SPDX-License-Identifier: GPL-3.0-or-later
// Reading what came back from the bytes alone: where a request's echo lies among stray, damaged and lost
// bytes, and what the bytes after a block's echo say of the block.
#include <gtest/gtest.h>

#include <string>

#include "block_bytes.h"
#include "reply_reading.h"

namespace {

using block_bytes::Bytes;
using block_bytes::fate_name;
using block_bytes::join;
using block_bytes::kAck;
using block_bytes::kNak;

// A block frame's worth of bytes that holds no reply: 0x55 0x4D 0x46, then data, then two CRC bytes.
Bytes block_request() {
    Bytes frame = {0x55, 0x4D, 0x46};
    for (int i = 0; i < 72; ++i) {
        frame.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    frame.push_back(0x12);
    frame.push_back(0x34);
    return frame;
}

TEST(ReplyReading, AStrayByteAnywhereAmongTheEchoAndTheReplyLeavesTheReplyAnAcknowledgement) {
    // Every place one stray byte can take among a block's echo and its reply: the echo is found, and the
    // bytes after it say "stored", with the acknowledgement whole unless the stray byte split it. (A stray
    // byte right at either end of the echo may be taken for a damaged one; the reply stays whole.)
    const Bytes request = block_request();
    const Bytes clean = join({request, kAck});
    for (const std::uint8_t stray : {std::uint8_t{0x5A}, std::uint8_t{0x4D}, std::uint8_t{0x9C}, std::uint8_t{0x00}}) {
        for (std::size_t at = 0; at <= clean.size(); ++at) {
            SCOPED_TRACE("stray " + std::to_string(stray) + " at " + std::to_string(at));
            Bytes got = clean;
            got.insert(got.begin() + static_cast<std::ptrdiff_t>(at), stray);
            const reply_reading::Echo echo = reply_reading::find_echo(got, request.data(), request.size(), 3);
            ASSERT_TRUE(echo.found);
            const Bytes after(got.begin() + static_cast<std::ptrdiff_t>(echo.end), got.end());
            const reply_reading::BlockReply reply = reply_reading::block_reply(after);
            EXPECT_EQ(fate_name(reply.fate), "stored");
            const bool inside_reply = at > request.size() && at < clean.size();
            if (!inside_reply) {
                EXPECT_TRUE(reply.whole);
            }
            if (at > 2 && at + 1 < request.size()) {
                EXPECT_EQ(after, kAck) << "a stray byte inside the echo is no part of the reply";
                EXPECT_EQ(echo.damaged, 0U);
            }
        }
    }
}

TEST(ReplyReading, DamagedAndLostEchoBytes) {
    const Bytes request = block_request();
    struct Case {
        const char* name;
        Bytes got;
        bool found;
        std::size_t end;
    };
    Bytes damaged_last = request;
    damaged_last.back() ^= 0xFF;
    Bytes lost_last(request.begin(), request.end() - 1);
    Bytes four_damaged = request;
    for (std::size_t i : {5U, 20U, 40U, 60U}) {
        four_damaged[i] ^= 0x01;
    }
    Bytes burst = request;
    burst.insert(burst.begin() + 30, 80, 0xA5);
    const Case cases[] = {
        {"whole", join({request, kAck}), true, request.size()},
        {"its last byte damaged: the reply follows it", join({damaged_last, kAck}), true, request.size()},
        {"its last byte lost: the reply follows what came", join({lost_last, kAck}), true, request.size() - 1},
        {"stale bytes before it", join({{0x4D, 0x4F, 0x9C, 0x01}, request, kNak}), true, request.size() + 4},
        {"a burst of 80 bytes inside it", join({burst, kAck}), true, burst.size()},
        {"four bytes damaged: not it", join({four_damaged, kAck}), false, 0},
        {"nothing", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const reply_reading::Echo echo = reply_reading::find_echo(c.got, request.data(), request.size(), 3);
        EXPECT_EQ(echo.found, c.found);
        if (c.found) {
            EXPECT_EQ(echo.end, c.end);
        }
    }
    // The stray bytes inside are given back in one piece, for a late reply may hide among them.
    const reply_reading::Echo with_burst =
        reply_reading::find_echo(join({burst, kAck}), request.data(), request.size(), 3);
    ASSERT_EQ(with_burst.strays.size(), 1U);
    EXPECT_EQ(with_burst.strays[0], Bytes(80, 0xA5));
}

TEST(ReplyReading, WhatTheBytesAfterABlocksEchoSay) {
    struct Case {
        const char* name;
        Bytes after;
        BlockFate fate;
        bool whole;
    };
    const Case cases[] = {
        {"acknowledgement", kAck, BlockFate::Stored, true},
        {"refusal", kNak, BlockFate::NotStored, true},
        {"acknowledgement after noise", join({{0x13, 0xE7, 0x5A}, kAck}), BlockFate::Stored, true},
        {"acknowledgement, then noise", join({kAck, {0x01, 0x02, 0x03, 0x04, 0x05}}), BlockFate::Stored, true},
        {"acknowledgement inside a burst", join({Bytes(20, 0xA5), kAck, Bytes(60, 0x3C)}), BlockFate::Stored, true},
        {"two refusals", join({kNak, kNak}), BlockFate::NotStored, true},
        {"refusal between stray bytes", join({{0x01}, kNak, {0x02}}), BlockFate::NotStored, true},
        {"acknowledgement with a stray byte inside", {0x4D, 0x4F, 0x5A, 0x9C}, BlockFate::Stored, false},
        {"two acknowledgements", join({kAck, kAck}), BlockFate::Unclear, false},
        {"refusal and acknowledgement", join({kNak, kAck}), BlockFate::Unclear, false},
        {"acknowledgement and a damaged refusal", join({kAck, {0x4D, 0x21}}), BlockFate::Unclear, false},
        {"acknowledgement and a damaged one", join({kAck, {0x4D, 0x4F}}), BlockFate::Unclear, false},
        {"refusal and a damaged acknowledgement", join({kNak, {0x4F, 0x9C}}), BlockFate::Unclear, false},
        {"refusal whose code became the acknowledgement's", {0x4D, 0x4F, 0x6E}, BlockFate::Unclear, false},
        {"what is left of a reply with two bytes lost", {0x4F}, BlockFate::Unclear, false},
        {"noise that holds nothing of a reply", {0x01, 0x02, 0x03}, BlockFate::Unseen, false},
        {"nothing", {}, BlockFate::Unseen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const reply_reading::BlockReply r = reply_reading::block_reply(c.after);
        EXPECT_EQ(fate_name(r.fate), fate_name(c.fate));
        EXPECT_EQ(r.whole, c.whole);
    }
}

TEST(ReplyReading, WithNoEarlierBlocksReplyOwedASecondAcknowledgementAnswersNoBlock) {
    struct Case {
        const char* name;
        Bytes after;
        BlockFate fate;
    };
    const Case cases[] = {
        {"two acknowledgements", join({kAck, kAck}), BlockFate::Stored},
        {"three acknowledgements and noise", join({kAck, {0x5A}, kAck, kAck}), BlockFate::Stored},
        // Which of the two is the frame's own cannot be told.
        {"refusal and acknowledgement", join({kNak, kAck}), BlockFate::Unclear},
        {"acknowledgements and a damaged refusal", join({kAck, kAck, {0x4D, 0x21}}), BlockFate::Unclear},
        {"one acknowledgement", kAck, BlockFate::Stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fate_name(reply_reading::block_reply(c.after, false).fate), fate_name(c.fate));
    }
}

}  // namespace
