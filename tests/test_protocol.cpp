// SPDX-License-Identifier: GPL-3.0-or-later
// The command protocol on the wire: request bytes, how replies are decoded, that each exchange reads its
// reply whole, and how an exchange keeps its footing among stale bytes, damaged echoes and a cable that
// stops echoing. The port is a script of incoming bytes, handed over one byte a read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "block_bytes.h"
#include "crc16.h"
#include "link.h"
#include "link_calls.h"
#include "mock/scripted_port.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives two uppercase digits and a space for each byte, so 0x4D 0x03 becomes "4D 03 " with a
// trailing space. Frames are compared as such strings so that a mismatch prints as readable bytes.
std::string hex(const Bytes& bytes) {
    std::string out;
    // Exactly two digits, a space and the terminating zero; a wider format needs a larger buffer,
    // or snprintf cuts it short.
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    return out;
}

// `call` runs one operation on an open link, and `request` is every byte it may write, so a second
// try of the same frame would fail the comparison too.
struct RequestCase {
    const char* name;
    std::function<void(Link&)> call;
    Bytes request;
};

// The last byte of a command frame is the sum of the bytes after 0x55, modulo 256. Read 1 gives 4D
// + 52 + 01 + 30 = D0; read 64 gives 10F, of which 0F is kept, and write 5=100 gives 10D, so 0D.
// The wrapping cases fail if the sum is kept wider or clamped.
TEST(Protocol, RequestFramesAreByteExact) {
    const RequestCase cases[] = {
        {"check", [](Link& link) { link.dev_check(); }, {0x55, 0x4D, 0x53, 0x45, 0x54, 0x39}},
        {"read 1", [](Link& link) { read_param(link, 1); }, {0x55, 0x4D, 0x52, 0x01, 0x30, 0xD0}},
        {"read 64 wraps", [](Link& link) { read_param(link, 64); }, {0x55, 0x4D, 0x52, 0x40, 0x30, 0x0F}},
        {"write 2=1", [](Link& link) { link.dev_write_param(2, 1); }, {0x55, 0x4D, 0x57, 0x02, 0x01, 0xA7}},
        {"write 5=100 wraps", [](Link& link) { link.dev_write_param(5, 100); }, {0x55, 0x4D, 0x57, 0x05, 0x64, 0x0D}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        Link& link = port.link();
        port.open_current();
        // Opening the port may leave its own letters in the trace; they must go before the
        // exchange's first three are compared.
        port.trace.clear();
        c.call(link);
        EXPECT_EQ(hex(port.written), hex(c.request));
        // Purge first, then the whole frame out in one write, then its echo and the reply are read.
        EXPECT_EQ(port.trace.substr(0, 3), "PWR");
    }
}

struct ReadCase {
    const char* name;
    Bytes reply;
    std::uint8_t value;
};

// A value reply is 0x4D, the value, and the sum of both modulo 256: 4D + C8 = 115, sent as 15. The
// case with 0x4E as first byte carries the sum that fits it (4E + 03 = 51), so it is the start
// byte alone that must get it refused. An acknowledgement has the same form, which is why a read
// takes it as the value 0x4F, or 79.
TEST(Protocol, ReadReplyDecoding) {
    const ReadCase cases[] = {
        {"value 3", {0x4D, 0x03, 0x50}, 3},
        {"value 200 with wrapped check", {0x4D, 0xC8, 0x15}, 200},
        {"wrong check byte", {0x4D, 0x03, 0x51}, 0},
        {"value 0 looks like a failure", {0x4D, 0x00, 0x4D}, 0},
        {"no reply", {}, 0},
        {"wrong first byte", {0x4E, 0x03, 0x51}, 0},
        {"value without its check byte", {0x4D, 0x03}, 0},
        {"acknowledgement is no value", {0x4D, 0x4F, 0x9C}, 79},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        Link& link = port.link();
        port.open_current();
        // Six is the length of a command frame: that many request bytes come back as the echo
        // before the scripted reply follows.
        port.echo_then(6, c.reply);
        port.pause();
        // value_or(0) folds a failed read and a real zero into one result, so this table cannot
        // tell them apart. AFailedReadIsToldFromTheValueZeroAndTriedThreeTimes does that.
        EXPECT_EQ(link.dev_read_param(1).value_or(0), c.value);
        // The reply is read whole, right or wrong: nothing of it is left to shift the next exchange.
        EXPECT_EQ(port.unread(), 0U);
    }
}

struct AckCase {
    const char* name;
    Bytes reply;
    bool ok;
};

// Check and write share one acknowledgement, 4D 4F 9C, where 9C is 4D + 4F. The negative reply 4D
// 21 6E has a correct sum as well (4D + 21 = 6E), so a test of the sum alone would accept it; the
// code byte has to be compared too.
TEST(Protocol, AcknowledgementOfCheckAndWrite) {
    const AckCase cases[] = {
        {"acknowledgement", {0x4D, 0x4F, 0x9C}, true},
        {"bad last byte", {0x4D, 0x4F, 0x9B}, false},
        {"negative reply", {0x4D, 0x21, 0x6E}, false},
        {"wrong first byte", {0x4C, 0x4F, 0x9C}, false},
        {"silence", {}, false},
        {"cut off after the code", {0x4D, 0x4F}, false},
    };
    // Both operations send six-byte frames, so the same echo length serves the whole table.
    const std::pair<const char*, std::function<bool(Link&)>> operations[] = {
        {"check", [](Link& link) { return link.dev_check(); }},
        {"write", [](Link& link) { return link.dev_write_param(3, 2); }},
    };
    for (const auto& [op_name, op] : operations) {
        for (const AckCase& c : cases) {
            SCOPED_TRACE(std::string(op_name) + ": " + c.name);
            ScriptedPort port;
            Link& link = port.link();
            port.open_current();
            port.echo_then(6, c.reply);
            port.pause();
            EXPECT_EQ(op(link), c.ok);
            EXPECT_EQ(port.unread(), 0U);
        }
    }
}

// A block frame is 3 header bytes, 72 data bytes and 2 CRC bytes, 77 in all. The fixed F2 DA pins
// the CRC of 72 zeros without calling crc16_update, so an error in that function cannot hide by
// appearing on both sides.
TEST(Protocol, ZeroBlockFrame) {
    ScriptedPort port;
    Link& link = port.link();
    port.open_current();
    port.echo_then(77, {0x4D, 0x4F, 0x9C});
    FirmwareBlock zeros{};
    EXPECT_TRUE(send_block(link, zeros));
    Bytes expected = {0x55, 0x4D, 0x46};
    expected.insert(expected.end(), 72, 0x00);
    expected.push_back(0xF2);
    expected.push_back(0xDA);
    EXPECT_EQ(hex(port.written), hex(expected));
    EXPECT_EQ(port.unread(), 0U);
    // A frame split over several writes would still give the right bytes in port.written; counting
    // the W letters is what shows the split.
    EXPECT_EQ(std::count(port.trace.begin(), port.trace.end(), 'W'), 1) << "the frame goes out in one write";
}

// Complements the zero block, where swapped data bytes could not be noticed. The CRC covers the 72
// data bytes and leaves out the three header bytes.
TEST(Protocol, BlockFrameCarriesDataInOrderAndCrcHighByteFirst) {
    ScriptedPort port;
    Link& link = port.link();
    port.open_current();
    FirmwareBlock block;
    for (std::size_t i = 0; i < block.size(); ++i) {
        // Seven is odd, so the 72 values stay distinct even after wrapping at 256 (i = 36 gives
        // 253, i = 37 gives 4). Any two bytes exchanged in the frame therefore show up.
        block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    send_block(link, block);
    // Must stop the test on failure, since the lines below index up to byte 76.
    ASSERT_EQ(port.written.size(), 77U);
    EXPECT_EQ(Bytes(port.written.begin() + 3, port.written.begin() + 75), Bytes(block.begin(), block.end()));
    // The running CRC starts from 0xFFFF; the sender has to use the same start value for the two
    // bytes to match.
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : block) {
        crc = crc16_update(crc, b);
    }
    EXPECT_EQ(port.written[75], crc >> 8);
    EXPECT_EQ(port.written[76], crc & 0xFF);
}

using block_bytes::fate_name;

TEST(Protocol, BlockRepliesAreReadForWhatTheyMean) {
    // A refusal and an acknowledgement differ in two bytes: one bad byte leaves a reply nearer the one
    // that was sent, or as near the one as the other, which cannot be told. A stray byte before a whole
    // reply changes nothing. (Bytes that may hold more than one reply: test_reply_reading.cpp.)
    struct Case {
        const char* name;
        Bytes reply;
        BlockFate fate;
        // Compared with `clean`: true when an undamaged reply is among the bytes, even behind a
        // stray one. A damaged reply can still have a definite fate, so the two fields are checked
        // apart.
        bool whole;
    };
    const Bytes& ack = block_bytes::kAck;
    const Bytes& nak = block_bytes::kNak;
    using block_bytes::join;
    // Count the differing bytes to follow a case. 4D 4B 9C is one byte from the acknowledgement
    // and two from the refusal, so it is stored. 4D 4F 6E is one byte from each, and 4D 58 00 two
    // from each, so both are unclear. A lone 4D begins either reply. The noise shares no byte with
    // either, hence Unseen instead of Unclear.
    const Case cases[] = {
        {"acknowledgement", ack, BlockFate::Stored, true},
        {"refusal", nak, BlockFate::NotStored, true},
        {"acknowledgement, first byte damaged", {0x4C, 0x4F, 0x9C}, BlockFate::Stored, false},
        {"acknowledgement, code damaged", {0x4D, 0x4B, 0x9C}, BlockFate::Stored, false},
        {"acknowledgement, last byte damaged", {0x4D, 0x4F, 0x9B}, BlockFate::Stored, false},
        {"acknowledgement, first byte lost", {0x4F, 0x9C}, BlockFate::Stored, false},
        {"acknowledgement, code lost", {0x4D, 0x9C}, BlockFate::Stored, false},
        {"acknowledgement cut short", {0x4D, 0x4F}, BlockFate::Stored, false},
        {"acknowledgement after a stray byte", join({{0x5A}, ack}), BlockFate::Stored, true},
        {"acknowledgement with a stray byte inside", {0x4D, 0x4F, 0x5A, 0x9C}, BlockFate::Stored, false},
        {"refusal, last byte damaged", {0x4D, 0x21, 0x00}, BlockFate::NotStored, false},
        {"refusal, first byte lost", {0x21, 0x6E}, BlockFate::NotStored, false},
        {"refusal cut short", {0x4D, 0x21}, BlockFate::NotStored, false},
        {"refusal after a stray byte", join({{0x5A}, nak}), BlockFate::NotStored, true},
        {"refusal whose code became the acknowledgement's", {0x4D, 0x4F, 0x6E}, BlockFate::Unclear, false},
        {"refusal whose last byte became the acknowledgement's", {0x4D, 0x21, 0x9C}, BlockFate::Unclear, false},
        {"another code", {0x4D, 0x58, 0x00}, BlockFate::Unclear, false},
        {"a start byte alone", {0x4D}, BlockFate::Unclear, false},
        {"noise that holds nothing of a reply", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, BlockFate::Unseen, false},
        {"silence", {}, BlockFate::Unseen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        Link& link = port.link();
        port.open_current();
        port.echo_then(77, c.reply);
        port.pause();
        // dev_send_block is called directly because send_block boils the answer down to a bool,
        // which loses the fate and the other fields checked here.
        const BlockAnswer answer = link.dev_send_block(FirmwareBlock{});
        EXPECT_EQ(fate_name(answer.fate), fate_name(c.fate));
        EXPECT_EQ(answer.clean, c.whole);
        // This is the first block on a new link, so no earlier block can be owed a reply.
        EXPECT_FALSE(answer.earlier_reply);
        EXPECT_EQ(port.unread(), 0U) << "every byte of the reply is read before it is judged";
    }
}

TEST(Protocol, ABlockReplyIsAwaitedLongerThanACommandReply) {
    ScriptedPort port;
    Link& link = port.link();
    port.open_current();
    port.echo_then(77, {});
    port.pause();
    // Drops waits recorded so far, so that the last entry belongs to this exchange. With nothing
    // scripted after the echo, that entry is the wait for the first reply byte.
    port.read_waits.clear();
    EXPECT_EQ(link.dev_send_block(FirmwareBlock{}).fate, BlockFate::Unseen);
    // After the echo, the first reply byte is awaited half a second.
    EXPECT_EQ(port.read_waits.back(), 500U);
    port.read_waits.clear();
    port.echo_then(6, {0x4D, 0x4F, 0x9C});
    EXPECT_TRUE(link.dev_check());
    // The unanswered block above leaves its mark on the next exchange, whatever its kind: the
    // check first waits for the line to go quiet, so this wait comes at the front of the list.
    EXPECT_EQ(port.read_waits.front(), 450U) << "the quiet line after a reply that did not come";
    EXPECT_EQ(port.read_waits.back(), 100U) << "a command's reply is awaited 100 ms";
}

// After a block went unanswered, the bytes that come while the line settles are judged before the
// next block is sent. An acknowledgement for the same block ends the call without a write, since
// sending it again would store it twice. A refusal makes sending it again right, and an unclear
// reply forbids it. A different block is sent in either case.
TEST(Protocol, ALateReplyToAnUnansweredBlockDecidesWhetherItGoesAgain) {
    FirmwareBlock other{};
    other[0] = 1;
    struct Case {
        const char* name;
        Bytes late;                 // what comes while the line settles
        const FirmwareBlock* next;  // the block sent next
        BlockFate fate;
        // Whether the second call writes its frame at all; for `other` that is its first sending.
        bool sent_again;
        // Set when a late acknowledgement belonged to the block before and not to the one now
        // sent. A late refusal does not set it.
        bool earlier_reply;
    };
    // A separate object with the same zero bytes as the block sent first, so the link has to
    // recognise a repeated block by its content.
    const FirmwareBlock same{};
    const Case cases[] = {
        {"its acknowledgement: stored, not sent again", {0x4D, 0x4F, 0x9C}, &same, BlockFate::Stored, false, false},
        {"a damaged acknowledgement", {0x4D, 0x4F, 0x00}, &same, BlockFate::Stored, false, false},
        {"its refusal: sent again", {0x4D, 0x21, 0x6E}, &same, BlockFate::Stored, true, false},
        {"a reply that cannot be told", {0x4D, 0x4F, 0x6E}, &same, BlockFate::Unclear, false, false},
        {"an acknowledgement before another block", {0x4D, 0x4F, 0x9C}, &other, BlockFate::Stored, true, true},
        {"a refusal before another block", {0x4D, 0x21, 0x6E}, &other, BlockFate::Stored, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        Link& link = port.link();
        port.open_current();
        port.echo_then(77, {});
        ASSERT_EQ(link.dev_send_block(FirmwareBlock{}).fate, BlockFate::Unseen);
        port.arrive(c.late);
        // Keeps the late bytes apart from the echo and reply scripted next, so that they are met
        // while the line settles and not within the new exchange.
        port.gap();
        port.echo_then(77, {0x4D, 0x4F, 0x9C});
        // Leaves just the second call's bytes to count: 77 if it sent the frame, 0 if the late
        // reply settled the matter.
        port.written.clear();
        const BlockAnswer answer = link.dev_send_block(*c.next);
        EXPECT_EQ(fate_name(answer.fate), fate_name(c.fate));
        EXPECT_EQ(port.written.size(), c.sent_again ? 77U : 0U);
        EXPECT_EQ(answer.earlier_reply, c.earlier_reply);
    }
}

TEST(Protocol, AReplyTakenRightAfterOneWentMissingCountsOnlyOnAQuietLine) {
    // A command: the reply to the check that went unanswered comes late, right in front of the next one.
    ScriptedPort port;
    Link& link = port.link();
    port.open_current();
    port.echo_then(6, {});
    port.pause();
    EXPECT_FALSE(link.dev_check());
    // Both replies follow the echo without a pause. Taking the first would credit this check with
    // the answer to the one before, so the exchange has to fail.
    port.echo_then(6, {0x4D, 0x4F, 0x9C, 0x4D, 0x4F, 0x9C});
    port.pause();
    EXPECT_FALSE(link.dev_check()) << "two replies: which one is this request's cannot be told";
    EXPECT_EQ(link.last_exchange(), DevExchange::Damaged);
    port.echo_then(6, {0x4D, 0x4F, 0x9C});
    EXPECT_TRUE(link.dev_check());
    // The same bytes as in the failing exchange above, but now the one before succeeded, so no
    // reply is outstanding and the first one is taken.
    port.echo_then(6, {0x4D, 0x4F, 0x9C, 0x4D, 0x4F, 0x9C});
    port.pause();
    EXPECT_TRUE(link.dev_check()) << "a good exchange before: nothing is on probation";

    // A block sent again after its reply went missing: two acknowledgements mean it was stored twice.
    for (const bool second_ack : {true, false}) {
        SCOPED_TRACE(second_ack ? "a second acknowledgement" : "a stray byte");
        ScriptedPort block;
        Link& block_link = block.link();
        block.open_current();
        block.echo_then(77, {});
        block.pause();
        EXPECT_EQ(block_link.dev_send_block(FirmwareBlock{}).fate, BlockFate::Unseen);
        block.echo_then(77, {0x4D, 0x4F, 0x9C});
        // Arrives directly behind the first acknowledgement. A stray byte holds no second reply
        // and leaves the block stored; a second acknowledgement makes the count of stored copies
        // uncertain.
        block.arrive(second_ack ? Bytes{0x4D, 0x4F, 0x9C} : Bytes{0x5A});
        EXPECT_EQ(fate_name(block_link.dev_send_block(FirmwareBlock{}).fate),
                  fate_name(second_ack ? BlockFate::Unclear : BlockFate::Stored));
    }
}

TEST(Protocol, AfterAFailedExchangeTheNextWaitsForAQuietLineBeforeItsPurge) {
    ScriptedPort port;
    Link& link = port.link();
    port.open_current();
    port.trace.clear();
    link.dev_check();
    read_param(link, 2);
    // No echo comes, so each exchange ends at its first read. The next one reads with a long wait until
    // nothing more comes (R: the read that finds the line quiet), and only then purges and sends.
    EXPECT_EQ(port.trace,
              "PWR"
              "R"
              "PWR");
    // In order: the check's wait for its echo, the long wait for a quiet line, and the read's wait
    // for its own echo. Purging before the quiet wait would let late bytes arrive after the purge
    // and run into the new exchange.
    EXPECT_EQ(port.read_waits, (std::vector<std::uint32_t>{250, 450, 250}));
    // The longer waits are not left behind in the port's settings, although the last read waited
    // 250 ms.
    EXPECT_EQ(port.timeouts.read_total_constant, 100U);
}

struct StaleCase {
    const char* name;
    Bytes stale;  // arrived after the purge, before the echo
};

// A purge cannot remove what arrives after it, so the echo must be searched for. The stale 4D 07
// 54 is a valid value reply, and taking it would return 7 instead of 3. The late read of address 2
// differs from this request in two bytes, the address and the sum (D1 against D2), so a near match
// is not enough there.
TEST(Protocol, BytesOfEarlierExchangesBeforeTheEchoAreNotTakenForIt) {
    const StaleCase cases[] = {
        {"a late acknowledgement", {0x4D, 0x4F, 0x9C}},
        {"a late value reply", {0x4D, 0x07, 0x54}},
        {"the tail of a damaged reply", {0x4F, 0x9C}},
        {"one junk byte", {0x5A}},
        {"a late start byte", {0x55}},
        {"a whole late read of another address", {0x55, 0x4D, 0x52, 0x02, 0x30, 0xD1, 0x4D, 0x07, 0x54}},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ScriptedPort port;
            Link& link = port.link();
            port.open_current();
            port.arrive(c.stale);
            port.echo_then(6, {0x4D, 0x03, 0x50});
            EXPECT_EQ(link.dev_read_param(3), std::optional<std::uint8_t>(3));
            EXPECT_EQ(port.unread(), 0U);
        }
        {
            // The same stale bytes before a block. The true reply is a refusal, so a stale
            // acknowledgement taken in its place would turn the result to true.
            ScriptedPort port;
            Link& link = port.link();
            port.open_current();
            port.arrive(c.stale);
            port.echo_then(77, {0x4D, 0x21, 0x6E});
            EXPECT_FALSE(send_block(link, FirmwareBlock{}));
            EXPECT_EQ(port.unread(), 0U);
        }
    }
}

TEST(Protocol, TheEchoIsFoundPastAnyNumberOfStaleBytes) {
    // Seventeen stale bytes, a stale value reply among them, then a burst of noise, before the right
    // echo and reply: the echo is the request's bytes in order, wherever they begin.
    Bytes stale = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x4D, 0x05, 0x52,
                   0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    // In total 17 or 97 bytes precede the echo. The stale 4D 05 52 is a valid reply of 5, while
    // the right answer is 9, so the result shows which one was taken.
    for (const std::size_t noise : {0U, 80U}) {
        SCOPED_TRACE(noise);
        Bytes before = stale;
        before.insert(before.end(), noise, 0xA5);
        ScriptedPort port;
        Link& link = port.link();
        port.open_current();
        port.arrive(before);
        port.echo_then(6, {0x4D, 0x09, 0x56});
        EXPECT_EQ(link.dev_read_param(3), std::optional<std::uint8_t>(9));
    }
}

TEST(Protocol, AReplyThatDidNotComeIsWaitedForLongerThanTheRestOfADamagedOne) {
    struct Case {
        const char* name;
        Bytes reply;
        std::uint32_t quiet_ms;
    };
    const Case cases[] = {
        {"no reply: it may still come half a second late", {}, 450},
        {"a damaged reply: its rest follows at once", {0x4D, 0x4F, 0x00}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        Link& link = port.link();
        port.open_current();
        port.echo_then(6, c.reply);
        port.pause();
        EXPECT_FALSE(link.dev_write_param(2, 1));
        port.read_waits.clear();
        port.echo_then(6, {0x4D, 0x4F, 0x9C});
        EXPECT_TRUE(link.dev_check());
        // With a single recorded wait, front and back would be the same entry; two are needed for
        // the quiet wait and the reply wait to be checked separately.
        ASSERT_GE(port.read_waits.size(), 2U);
        EXPECT_EQ(port.read_waits.front(), c.quiet_ms);
        EXPECT_EQ(port.read_waits.back(), 100U);
    }
}

TEST(Protocol, EchoBytesThatDifferDoNotFailARightReply) {
    Bytes block_echo = {0x55, 0x4D, 0x46};
    block_echo.insert(block_echo.end(), 72, 0x00);
    block_echo.push_back(0xF2);
    block_echo.push_back(0x00);  // the CRC's low byte damaged
    struct Case {
        const char* name;
        Bytes echo;  // the request's echo with one byte damaged
        Bytes reply;
        // Runs the operation and says whether it took the scripted reply, which for the read means
        // the exact value 200.
        std::function<bool(Link&)> right;
    };
    const Case cases[] = {
        {"check",
         {0x55, 0x4D, 0x53, 0x45, 0x00, 0x39},
         {0x4D, 0x4F, 0x9C},
         [](Link& link) { return link.dev_check(); }},
        {"read",
         {0x55, 0x4D, 0x52, 0x41, 0x30, 0x11},
         {0x4D, 0xC8, 0x15},
         [](Link& link) { return link.dev_read_param(65) == std::optional<std::uint8_t>(200); }},
        {"block", block_echo, {0x4D, 0x4F, 0x9C}, [](Link& link) { return send_block(link, FirmwareBlock{}); }},
    };
    // One damaged echo byte is seen as the echo; an echo damaged beyond recognition is taken as one once
    // the line is quiet, and the reply is then taken where the echo ends.
    for (const Case& c : cases) {
        for (bool all_damaged : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (all_damaged ? ": every echo byte damaged" : ": one echo byte damaged"));
            ScriptedPort port;
            Link& link = port.link();
            port.open_current();
            if (all_damaged) {
                // Only the length of the echo is kept here, so the reply can be found by where the
                // echo ends and not by any matching byte.
                port.garbage_echo_then(c.echo.size(), c.reply);
            } else {
                port.arrive(c.echo);
                port.arrive(c.reply);
            }
            EXPECT_TRUE(c.right(link));
            EXPECT_EQ(port.unread(), 0U);
        }
    }
}

// A command needs its echo: the check fails even when an acknowledgement comes back alone. A block
// sent over the same cable counts that acknowledgement as its reply, because treating a stored
// block as lost would invite a second copy.
TEST(Protocol, AnExchangeWhoseEchoStopsFailsAtTheFirstMissingByte) {
    struct Case {
        const char* name;
        std::size_t echo_bytes;  // of the request's echo, before the cable stops returning them
        Bytes reply;
        BlockFate block;  // what a block's exchange makes of what came back
    };
    const Case cases[] = {
        {"no echo, no device", 0, {}, BlockFate::Unseen},
        // The device heard the frame: what came back is its reply.
        {"no echo, the device answers", 0, {0x4D, 0x4F, 0x9C}, BlockFate::Stored},
        {"the echo stops half-way", 3, {}, BlockFate::Unclear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ScriptedPort port;
            Link& link = port.link();
            port.open_current();
            port.echo_then(c.echo_bytes, c.reply);
            EXPECT_FALSE(link.dev_check());
            // One read for each byte that came, and one that finds nothing: 1 read for the empty
            // line, 4 for three reply bytes, 4 for three echo bytes. A larger count would mean
            // waiting on after the first miss.
            EXPECT_EQ(port.reads, static_cast<int>(std::min<std::size_t>(c.echo_bytes + c.reply.size(), 6)) + 1);
        }
        ScriptedPort port;
        Link& link = port.link();
        port.open_current();
        port.echo_then(c.echo_bytes, c.reply);
        EXPECT_EQ(fate_name(link.dev_send_block(FirmwareBlock{}).fate), fate_name(c.block));
    }
}

TEST(Protocol, AFailedReadIsToldFromTheValueZeroAndTriedThreeTimes) {
    ScriptedPort port;
    Link& link = port.link();
    port.open_current();
    port.echo_then(6, {0x4D, 0x00, 0x4D});
    EXPECT_EQ(link.dev_read_param(4), std::optional<std::uint8_t>(0));
    // The value is again 0 and just the sum is wrong (4E for 4D), so the result has to be empty
    // and not 0.
    port.echo_then(6, {0x4D, 0x00, 0x4E});
    port.pause();
    EXPECT_EQ(link.dev_read_param(4), std::nullopt);

    // dev_read_value: the second of three tries gets through.
    port.written.clear();
    // The first try gets a value without its check byte; the pause then lets the second try start
    // on a quiet line. Two frames of six bytes make the 12 counted below.
    port.echo_then(6, {0x4D, 0x4F});
    port.pause();
    port.echo_then(6, {0x4D, 0x01, 0x4E});
    EXPECT_EQ(link.read_value(4), std::optional<std::uint8_t>(1));
    EXPECT_EQ(port.written.size(), 12U);

    // Three failed tries, and no fourth.
    port.written.clear();
    // Nothing more is scripted, so each try ends without an echo: three frames of six bytes, 18 in
    // all.
    EXPECT_EQ(link.read_value(4), std::nullopt);
    EXPECT_EQ(port.written.size(), 18U);
}

// The result describes the state of the exchange, not the fate of the block. The bytes 4D 4F 9B
// count as Damaged here, while the fate table above reads them as a stored block.
TEST(Protocol, TheLastExchangeSaysHowItEnded) {
    struct Case {
        const char* name;
        std::size_t echo;
        Bytes reply;
        DevExchange result;
    };
    const Case cases[] = {
        {"taken", 77, {0x4D, 0x4F, 0x9C}, DevExchange::Ok},
        {"no echo", 0, {}, DevExchange::NoEcho},
        {"echo, then silence", 77, {}, DevExchange::NoReply},
        {"negative reply", 77, {0x4D, 0x21, 0x6E}, DevExchange::Refused},
        {"damaged acknowledgement", 77, {0x4D, 0x4F, 0x9B}, DevExchange::Damaged},
        {"cut-off reply", 77, {0x4D}, DevExchange::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        Link& link = port.link();
        port.open_current();
        port.echo_then(c.echo, c.reply);
        send_block(link, FirmwareBlock{});
        EXPECT_EQ(link.last_exchange(), c.result);
    }
    // This link is not opened, so the check fails before any exchange and must still leave a
    // result behind.
    ScriptedPort port;
    Link& link = port.link();
    EXPECT_FALSE(link.dev_check());
    EXPECT_EQ(link.last_exchange(), DevExchange::NoPort);
}

TEST(Protocol, WithoutPortEverythingFailsAtOnceWithoutTouchingTheSystem) {
    ScriptedPort port;  // its link never opened
    Link& link = port.link();
    // Two acknowledgements lie ready, so an operation that read the port despite the missing
    // handle would find a reply; the empty trace shows that none did.
    port.arrive({0x4D, 0x4F, 0x9C, 0x4D, 0x4F, 0x9C});
    EXPECT_FALSE(link.dev_check());
    EXPECT_EQ(read_param(link, 1), 0);
    EXPECT_FALSE(link.dev_write_param(1, 1));
    EXPECT_FALSE(send_block(link, FirmwareBlock{}));
    // Purge and close must also do nothing on a link that has no open port.
    link.com_purge();
    link.com_close();
    EXPECT_FALSE(link.com_is_open());
    EXPECT_EQ(port.trace, "");
    EXPECT_EQ(link.handle(), port_os::kNoHandle);
}

}  // namespace
