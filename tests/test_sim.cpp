// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated device on its own: frames in, replies out, the parameter table, the firmware image and
// the fault switches. A fault here would hide one in the program's protocol code, so the expected bytes
// are written out by hand rather than computed the way the model computes them.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "device.h"

namespace {

using kiwel_sim::ByteFault;
using kiwel_sim::Device;
using kiwel_sim::FrameKind;
using kiwel_sim::TimedByte;
using kiwel_sim::TimeUs;
using Bytes = std::vector<std::uint8_t>;

// A reply is 0x4D, one byte of content and the low byte of their sum: 0x4D + 0x4F = 0x9C. The
// refusal below is built alike: 0x4D + 0x21 = 0x6E.
const Bytes kAck = {0x4D, 0x4F, 0x9C};
const Bytes kNak = {0x4D, 0x21, 0x6E};
// The last byte is the low byte of the sum from 0x4D on, leaving out the leading 0x55: 0x4D + 0x53
// + 0x45 + 0x54 = 0x139, so 0x39.
const Bytes kCheckFrame = {0x55, 0x4D, 0x53, 0x45, 0x54, 0x39};

// Feeds `frame` to the device, all bytes at `at`, and gives the reply bytes.
std::vector<TimedByte> feed(Device& d, const Bytes& frame, TimeUs at = 0) {
    std::vector<TimedByte> out;
    for (std::uint8_t b : frame) {
        // Replies are gathered after each byte and not just after the last, so an answer that
        // comes too early in the frame shows up in the result as well.
        for (const TimedByte& r : d.receive(b, at)) {
            out.push_back(r);
        }
    }
    return out;
}

// Drops the due times, for tests that care only about what was answered and not when.
Bytes bytes_of(const std::vector<TimedByte>& timed) {
    Bytes out;
    for (const TimedByte& t : timed) {
        out.push_back(t.byte);
    }
    return out;
}

// Builds a six-byte command with a correct check byte. The sum is made in int and the cast keeps
// its low byte: for 'W', 5, 181 it is 0x4D + 0x57 + 0x05 + 0xB5 = 0x15E, so 0x5E is sent.
Bytes command(std::uint8_t op, std::uint8_t a1, std::uint8_t a2) {
    return {0x55, 0x4D, op, a1, a2, static_cast<std::uint8_t>(0x4D + op + a1 + a2)};
}

// A block frame ends in two CRC bytes instead of the one-byte sum. The caller gives both, so a
// test can pass wrong or swapped ones.
Bytes block_frame(const FirmwareBlock& data, std::uint8_t crc_hi, std::uint8_t crc_lo) {
    Bytes f = {0x55, 0x4D, 0x46};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(crc_hi);
    f.push_back(crc_lo);
    return f;
}

FirmwareBlock counting_block() {
    FirmwareBlock b;
    // The start value is a std::uint8_t, so the count is kept in one byte and would go on from 0
    // after 255.
    std::iota(b.begin(), b.end(), std::uint8_t{0});
    return b;
}

TEST(SimDevice, StartsAsAKnownDevice) {
    const Device d;
    EXPECT_EQ(d.param(64), 'G');
    EXPECT_EQ(d.param(65), 1);
    EXPECT_EQ(d.param(66), 5);
    EXPECT_EQ(d.param(70), 1);
    // The settings must hold values the settings page can show.
    for (std::uint8_t a = 1; a <= 5; ++a) {
        SCOPED_TRACE(a);
        // Asks about the value the device already holds, so a starting value outside its own range
        // fails here before a test that reads or writes it is misled.
        EXPECT_TRUE(Device::writable(a, d.param(a)));
    }
}

// One frame and what should come of it. An empty reply means that the device stays silent, and the
// test derives the expected answered flag from that.
struct CommandCase {
    const char* name;
    Bytes frame;
    Bytes reply;
    const char* described;
};

class SimDeviceCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SimDeviceCommand, RepliesAndLogs) {
    const CommandCase& c = GetParam();
    Device d;
    // Gives the read_value_wraps_check case its value: 0x4D + 0xC8 = 0x115, so the reply's check
    // byte is 0x15. It is set directly and not by a frame, so the log still holds just the one
    // frame under test.
    d.set_param(200, 0xC8);
    EXPECT_EQ(bytes_of(feed(d, c.frame)), c.reply);
    // Stops the test here on a wrong count, because the lines below index the first logged frame.
    ASSERT_EQ(d.frames().size(), 1U);
    EXPECT_EQ(d.frames()[0].describe(), c.described);
    EXPECT_EQ(d.frames()[0].bytes, c.frame);
    // A refusal counts as an answer too: only frames without reply bytes are logged as unanswered.
    EXPECT_EQ(d.frames()[0].answered, !c.reply.empty());
}

// The cases draw the line between refusal and silence. A sound write with a value or address that
// is not allowed gets kNak, while a wrong check byte or an unknown opcode gets nothing and is only
// logged. A read answers with the value, so reading 99, which holds 0, gives 0x4D, 0x00 and the
// sum 0x4D. Names become part of the test's name, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, SimDeviceCommand,
    ::testing::Values(
        CommandCase{"check", kCheckFrame, kAck, "check"},
        CommandCase{"check_any_arguments", command('S', 0, 0), kAck, "check"},
        CommandCase{"read_type", {0x55, 0x4D, 0x52, 0x40, 0x30, 0x0F}, {0x4D, 0x47, 0x94}, "read 64"},
        CommandCase{"read_setting", {0x55, 0x4D, 0x52, 0x01, 0x30, 0xD0}, {0x4D, 0x02, 0x4F}, "read 1"},
        CommandCase{"read_value_wraps_check", {0x55, 0x4D, 0x52, 0xC8, 0x30, 0x97}, {0x4D, 0xC8, 0x15}, "read 200"},
        CommandCase{"read_zero", command('R', 99, '0'), {0x4D, 0x00, 0x4D}, "read 99"},
        CommandCase{"write", {0x55, 0x4D, 0x57, 0x02, 0x01, 0xA7}, kAck, "write 2=1"},
        CommandCase{"write_check_wraps", {0x55, 0x4D, 0x57, 0x05, 0x64, 0x0D}, kAck, "write 5=100"},
        CommandCase{"write_out_of_range", command('W', 5, 181), kNak, "write 5=181"},
        CommandCase{"write_identity", command('W', 64, 'H'), kNak, "write 64=72"},
        CommandCase{"check_bad_check_byte", {0x55, 0x4D, 0x53, 0x45, 0x54, 0x3A}, {}, "bad"},
        CommandCase{"read_bad_check_byte", {0x55, 0x4D, 0x52, 0x01, 0x30, 0xD1}, {}, "bad"},
        CommandCase{"write_bad_check_byte", {0x55, 0x4D, 0x57, 0x02, 0x01, 0xA6}, {}, "bad"},
        CommandCase{"unknown_opcode", command('X', 1, 2), {}, "unknown 0x58"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SimDevice, WritesKeepTheirRangesAndARefusedWriteChangesNothing) {
    struct Case {
        std::uint8_t address;
        std::uint8_t value;
        bool taken;
    };
    // Addresses 1 to 5 are tried at their highest value and one above it, such as 3 and 4 for
    // address 1. Address 5 has a lower limit as well: 55 is taken and 54 is not. The other
    // addresses listed are refused outright.
    const Case cases[] = {
        {1, 0, true},    {1, 3, true},  {1, 4, false}, {2, 2, true},   {2, 3, false},   {3, 2, true},
        {3, 3, false},   {4, 1, true},  {4, 2, false}, {5, 55, true},  {5, 54, false},  {5, 180, true},
        {5, 181, false}, {0, 0, false}, {6, 0, false}, {65, 2, false}, {255, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + "=" + std::to_string(c.value));
        // A new device for each case, so a write that was taken can't alter the starting value of
        // the next one.
        Device d;
        // Must be read before the frame is fed, as a refused write is judged by this value being
        // unchanged.
        const std::uint8_t before = d.param(c.address);
        EXPECT_EQ(bytes_of(feed(d, command('W', c.address, c.value))), c.taken ? kAck : kNak);
        EXPECT_EQ(d.param(c.address), c.taken ? c.value : before);
        // accepted is not the same as answered: a refused write is answered with kNak but not
        // accepted.
        EXPECT_EQ(d.frames().at(0).accepted, c.taken);
    }
}

TEST(SimDevice, RefusingWritesKeepsEveryValue) {
    Device d;
    d.set_refuse_writes(true);
    // The value is one the device would otherwise take, as the same frame is acknowledged further
    // down. The refusal therefore comes from the switch alone.
    EXPECT_EQ(bytes_of(feed(d, command('W', 2, 0))), kNak);
    EXPECT_EQ(d.param(2), 1);
    d.set_refuse_writes(false);
    EXPECT_EQ(bytes_of(feed(d, command('W', 2, 0))), kAck);
    EXPECT_EQ(d.param(2), 0);
}

TEST(SimDevice, BlocksAreCheckedWithTheirCrcHighByteFirst) {
    struct Case {
        const char* name;
        FirmwareBlock data;
        std::uint8_t hi, lo;
        bool taken;
    };
    // The two wrong cases are near misses: the right CRC bytes in the wrong order, and a low byte
    // of 0x2D where 0x2C is due. A check that swaps the bytes or compares only the high one would
    // not pass.
    const Case cases[] = {
        {"zeros", FirmwareBlock{}, 0xF2, 0xDA, true},
        {"zeros_low_byte_first", FirmwareBlock{}, 0xDA, 0xF2, false},
        {"counting", counting_block(), 0x58, 0x2C, true},
        {"counting_one_bit_off", counting_block(), 0x58, 0x2D, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device d;
        EXPECT_EQ(bytes_of(feed(d, block_frame(c.data, c.hi, c.lo))), c.taken ? kAck : kNak);
        ASSERT_EQ(d.frames().size(), 1U);
        EXPECT_EQ(d.frames()[0].describe(), c.taken ? "block" : "bad block");
        // A refused block must leave no trace in the image. The assertion also guards the index
        // below.
        ASSERT_EQ(d.image().size(), c.taken ? 1U : 0U);
        if (c.taken) {
            EXPECT_EQ(d.image()[0], c.data);
        }
    }
}

TEST(SimDevice, KeepsTheImageInOrderAndRefusesTheNextBlocksWhenTold) {
    Device d;
    FirmwareBlock ones;
    ones.fill(0xFF);
    // The next two blocks are refused although their CRC is right, as a host that repeats a block
    // would meet it.
    d.refuse_blocks(2);
    EXPECT_EQ(bytes_of(feed(d, block_frame(FirmwareBlock{}, 0xF2, 0xDA))), kNak);
    EXPECT_EQ(bytes_of(feed(d, block_frame(FirmwareBlock{}, 0xF2, 0xDA))), kNak);
    EXPECT_EQ(bytes_of(feed(d, block_frame(FirmwareBlock{}, 0xF2, 0xDA))), kAck);
    EXPECT_EQ(bytes_of(feed(d, block_frame(counting_block(), 0x58, 0x2C))), kAck);
    EXPECT_EQ(bytes_of(feed(d, block_frame(ones, 0x83, 0xCE))), kAck);
    // Five blocks were sent but three are kept: a refused block takes no place in the image, so
    // its repeat lands where it belongs.
    const std::vector<FirmwareBlock> expected = {FirmwareBlock{}, counting_block(), ones};
    EXPECT_EQ(d.image(), expected);
    EXPECT_EQ(d.blocks_to_refuse(), 0);
    // Blocks refused on request still read "block", since their CRC was right; "bad block" is for
    // a wrong CRC. Only the accepted flag tells them apart.
    EXPECT_EQ(d.describe(), (std::vector<std::string>{"block", "block", "block", "block", "block"}));
    EXPECT_FALSE(d.frames()[1].accepted);
    EXPECT_TRUE(d.frames()[2].accepted);
}

TEST(SimDevice, FindsTheNextFrameAfterStrayBytes) {
    struct Case {
        const char* name;
        Bytes before;
    };
    // After 0x55 0x55 the second byte has to count as a new start, or the frame behind it is lost.
    // The other cases end in bytes that can't begin a frame. None of the strays may appear in the
    // log, which must hold the check alone.
    const Case cases[] = {
        {"cable_probe", {'M', 's'}},
        {"start_byte_twice", {0x55}},
        {"start_without_M", {0x55, 0x41}},
        {"reply_bytes", {0x4D, 0x4F, 0x9C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device d;
        Bytes bytes = c.before;
        bytes.insert(bytes.end(), kCheckFrame.begin(), kCheckFrame.end());
        EXPECT_EQ(bytes_of(feed(d, bytes)), kAck);
        EXPECT_EQ(d.describe(), std::vector<std::string>{"check"});
    }
}

TEST(SimDevice, APauseInsideAFrameGivesItUp) {
    Device d;
    const Bytes head(kCheckFrame.begin(), kCheckFrame.begin() + 3);
    const Bytes tail(kCheckFrame.begin() + 3, kCheckFrame.end());
    // 20 ms between two bytes still belongs to one frame.
    EXPECT_TRUE(feed(d, head, 0).empty());
    // The gap is exactly 20'000 us, the longest that is still allowed; further down 120'001 -
    // 100'000 = 20'001 is one too many.
    EXPECT_EQ(bytes_of(feed(d, tail, 20'000)), kAck);
    // A cut-off frame must not swallow the start of the next one.
    EXPECT_TRUE(feed(d, head, 100'000).empty());
    // If the three old bytes were kept, they would join the first three new ones into a six-byte
    // frame with a wrong check byte, and the check would go unanswered.
    EXPECT_EQ(bytes_of(feed(d, kCheckFrame, 120'001)), kAck);
    EXPECT_EQ(d.describe(), (std::vector<std::string>{"check", "cut", "check"}));
    EXPECT_EQ(d.frames()[1].bytes, head);
}

TEST(SimDevice, RepliesAfterItsAnswerTime) {
    Device d;
    d.set_answer_time(7'000);
    const auto reply = feed(d, kCheckFrame, 1'000);
    ASSERT_EQ(reply.size(), 3U);
    for (const TimedByte& t : reply) {
        // Arrival at 1'000 plus 7'000 of answer time. All three bytes are due together, as the
        // device itself does not space them out.
        EXPECT_EQ(t.due_us, 8'000);
    }
}

// Two presence checks in a row, at 0 and at 1 s, under one fault setting.
struct FaultCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything and must do all
    // their work on the device they are given.
    void (*arm)(Device&);
    std::vector<TimedByte> first;
    std::vector<TimedByte> second;
};

class SimDeviceFault : public ::testing::TestWithParam<FaultCase> {};

// std::equal is given both ends of both ranges, so replies of different length compare as unequal
// instead of being read past the end.
bool same(const std::vector<TimedByte>& a, const std::vector<TimedByte>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TimedByte& x, const TimedByte& y) { return x.due_us == y.due_us && x.byte == y.byte; });
}

// Makes a failure readable as value@time in decimal: 0x4D due at once is printed as 77@0.
std::string show(const std::vector<TimedByte>& v) {
    std::string s;
    for (const TimedByte& t : v) {
        s += std::to_string(t.byte) + "@" + std::to_string(t.due_us) + " ";
    }
    return s;
}

TEST_P(SimDeviceFault, ShapesTheReplies) {
    const FaultCase& c = GetParam();
    Device d;
    // Arms the fault before the first frame, so one-shot positions and the reply budget count from
    // the first reply byte.
    c.arm(d);
    const auto first = feed(d, kCheckFrame, 0);
    // One second is well beyond the longest delay in the table, 150 ms, so the two replies can't
    // mix.
    const auto second = feed(d, kCheckFrame, 1'000'000);
    EXPECT_TRUE(same(first, c.first)) << show(first);
    EXPECT_TRUE(same(second, c.second)) << show(second);
    // Stays true when a byte was dropped or spoiled: the frame was answered even if the reply
    // arrives damaged.
    EXPECT_EQ(d.frames().at(0).answered, !c.first.empty());
}

constexpr TimeUs kT = 1'000'000;
const std::vector<TimedByte> kAck0 = {{0, 0x4D}, {0, 0x4F}, {0, 0x9C}};
const std::vector<TimedByte> kAck1 = {{kT, 0x4D}, {kT, 0x4F}, {kT, 0x9C}};

// Positions count from 1. fault_every_reply counts inside each reply, but fault_once counts on
// across replies, so byte 4 is the first byte of the second one. corrupt() flips all bits, 0x9C to
// 0x63, while corrupt(0x01) flips just the lowest, 0x4D to 0x4C. A delayed byte holds back those
// behind it: delaying byte 2 leaves the first on time and moves both others.
INSTANTIATE_TEST_SUITE_P(
    Switches, SimDeviceFault,
    ::testing::Values(FaultCase{"none", [](Device&) {}, kAck0, kAck1},
                      FaultCase{"silent", [](Device& d) { d.set_silent(true); }, {}, {}},
                      FaultCase{"stops_after_one_reply", [](Device& d) { d.stop_answering_after(1); }, kAck0, {}},
                      FaultCase{"stops_at_once", [](Device& d) { d.stop_answering_after(0); }, {}, {}},
                      FaultCase{"every_reply_drops_byte_2",
                                [](Device& d) { d.fault_every_reply(2, ByteFault::drop()); },
                                {{0, 0x4D}, {0, 0x9C}},
                                {{kT, 0x4D}, {kT, 0x9C}}},
                      FaultCase{"every_reply_corrupts_byte_3",
                                [](Device& d) { d.fault_every_reply(3, ByteFault::corrupt()); },
                                {{0, 0x4D}, {0, 0x4F}, {0, 0x63}},
                                {{kT, 0x4D}, {kT, 0x4F}, {kT, 0x63}}},
                      FaultCase{"every_reply_delays_byte_2",
                                [](Device& d) { d.fault_every_reply(2, ByteFault::delay(150'000)); },
                                {{0, 0x4D}, {150'000, 0x4F}, {150'000, 0x9C}},
                                {{kT, 0x4D}, {kT + 150'000, 0x4F}, {kT + 150'000, 0x9C}}},
                      FaultCase{"once_drops_reply_byte_2",
                                [](Device& d) { d.fault_once(2, ByteFault::drop()); },
                                {{0, 0x4D}, {0, 0x9C}},
                                kAck1},
                      FaultCase{"once_corrupts_reply_byte_4",
                                [](Device& d) { d.fault_once(4, ByteFault::corrupt(0x01)); },
                                kAck0,
                                {{kT, 0x4C}, {kT, 0x4F}, {kT, 0x9C}}},
                      FaultCase{"once_delays_reply_byte_1",
                                [](Device& d) { d.fault_once(1, ByteFault::delay(30'000)); },
                                {{30'000, 0x4D}, {30'000, 0x4F}, {30'000, 0x9C}},
                                kAck1},
                      FaultCase{"cleared_faults",
                                [](Device& d) {
                                    // Both kinds of fault are armed, so a clear that forgot one of
                                    // them would still lose a byte from the first reply.
                                    d.fault_every_reply(1, ByteFault::drop());
                                    d.fault_once(2, ByteFault::drop());
                                    d.clear_byte_faults();
                                },
                                kAck0, kAck1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SimDevice, CountsOneShotFaultsFromWhenTheyAreArmed) {
    Device d;
    feed(d, kCheckFrame);
    // Three reply bytes have already gone out. Counted from the device's start, byte 3 would be
    // past and nothing would drop; counted from here, it is the check byte of the next reply.
    d.fault_once(3, ByteFault::drop());
    EXPECT_EQ(bytes_of(feed(d, kCheckFrame)), (Bytes{0x4D, 0x4F}));
    EXPECT_EQ(bytes_of(feed(d, kCheckFrame)), kAck);
}

TEST(SimDevice, KeepAnsweringLiftsTheReplyBudget) {
    Device d;
    d.stop_answering_after(0);
    EXPECT_TRUE(feed(d, kCheckFrame).empty());
    // With a budget of 0 the device would otherwise stay silent for good; lifting it must bring
    // back whole replies at once.
    d.keep_answering();
    EXPECT_EQ(bytes_of(feed(d, kCheckFrame)), kAck);
}

TEST(SimDevice, BadFramesAreLoggedButNotAnsweredEvenBySilentDevices) {
    Device d;
    std::vector<std::string> seen;
    // The observer keeps a reference to seen, and must be set before the first frame to match the
    // device's own log.
    d.set_frame_observer([&](const kiwel_sim::Frame& f) { seen.push_back(f.describe()); });
    feed(d, command('R', 64, '0'));
    feed(d, {0x55, 0x4D, 0x53, 0x45, 0x54, 0x00});
    // From here on only the reply is held back; the frame is still logged, shown to the observer
    // and carried out.
    d.set_silent(true);
    feed(d, command('W', 1, 1));
    EXPECT_EQ(seen, (std::vector<std::string>{"read 64", "bad", "write 1=1"}));
    EXPECT_EQ(d.describe(), seen);
    EXPECT_FALSE(d.frames()[2].answered);
    EXPECT_EQ(d.param(1), 1) << "a silent device still carries out the write";
    d.clear_frames();
    EXPECT_TRUE(d.frames().empty());
}

}  // namespace
