// SPDX-License-Identifier: GPL-3.0-or-later
// One damaged, lost, stray or late byte in the reply to one firmware block, through the upload that the
// window and kiwel share, on a line paced at 19200 baud. The simulated device stores every block it
// acknowledges, as a device whose block frames carry no number must, and runs the package's version
// only after an exact image. So a block sent again after the device stored it shows: an update may end
// in success only when the device holds exactly the package's blocks; every other end must be a failure
// that says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "com_names.h"
#include "hex_section.h"
#include "package_writer.h"
#include "params.h"
#include "sim_port_os.h"
#include "test_names.h"
#include "upload.h"

namespace {

using kiwel_sim::ByteFault;

enum class Ends { Success, Failure };

struct ReplyFault {
    const char* name;
    bool on_refusal;  // the device refuses block 40 once, and the fault hits that refusal
    int byte;         // 1 to 3: the reply byte that suffers `fault`; 0: the whole reply is lost
    ByteFault fault;
    bool local_echo;  // the cable's echo does not wait behind a late reply
    bool no_echo;     // the cable returns nothing of block 40's frame
    Ends ends;
};

void PrintTo(const ReplyFault& f, std::ostream* os) {
    *os << f.name;
}

constexpr std::size_t kHitBlock = 40;

const ReplyFault kReplyFaults[] = {
    // The acknowledgement of block 40.
    {"ack byte 1 flipped", false, 1, ByteFault::corrupt(0xFF), false, false, Ends::Success},
    {"ack byte 2 flipped", false, 2, ByteFault::corrupt(0x04), false, false, Ends::Success},
    {"ack byte 3 flipped", false, 3, ByteFault::corrupt(0x80), false, false, Ends::Success},
    {"ack code turned into the refusal's", false, 2, ByteFault::corrupt(0x4F ^ 0x21), false, false, Ends::Failure},
    {"ack byte 1 dropped", false, 1, ByteFault::drop(), false, false, Ends::Success},
    {"ack byte 2 dropped", false, 2, ByteFault::drop(), false, false, Ends::Success},
    {"ack byte 3 dropped", false, 3, ByteFault::drop(), false, false, Ends::Success},
    {"a stray byte before the ack", false, 1, ByteFault::junk_before(0x5A), false, false, Ends::Success},
    {"a stray byte inside the ack", false, 2, ByteFault::junk_before(0x5A), false, false, Ends::Success},
    {"ack 150 ms late", false, 1, ByteFault::delay(150'000), false, false, Ends::Success},
    {"ack 400 ms late", false, 1, ByteFault::delay(400'000), false, false, Ends::Success},
    {"ack 700 ms late", false, 1, ByteFault::delay(700'000), false, false, Ends::Success},
    {"ack 700 ms late, local echo", false, 1, ByteFault::delay(700'000), true, false, Ends::Success},
    {"ack 1.5 s late", false, 1, ByteFault::delay(1'500'000), false, false, Ends::Failure},
    {"ack 1.5 s late, local echo", false, 1, ByteFault::delay(1'500'000), true, false, Ends::Failure},
    {"ack later than any wait", false, 1, ByteFault::delay(4'000'000), false, false, Ends::Failure},
    {"ack later than any wait, local echo", false, 1, ByteFault::delay(4'000'000), true, false, Ends::Failure},
    {"no echo of the block", false, 1, ByteFault::corrupt(0), false, true, Ends::Success},
    // Two faults at once: the whole acknowledgement lost. The block goes again and is stored twice;
    // only the version read back can tell, and it does.
    {"the whole ack lost", false, 0, ByteFault::drop(), false, false, Ends::Failure},
    // The refusal of block 40, which is then sent again and taken.
    {"refusal code turned into the ack's", true, 2, ByteFault::corrupt(0x4F ^ 0x21), false, false, Ends::Failure},
    {"refusal byte 3 flipped", true, 3, ByteFault::corrupt(0x01), false, false, Ends::Success},
    {"refusal byte 1 dropped", true, 1, ByteFault::drop(), false, false, Ends::Success},
    {"a stray byte before the refusal", true, 1, ByteFault::junk_before(0x5A), false, false, Ends::Success},
    {"refusal 700 ms late", true, 1, ByteFault::delay(700'000), false, false, Ends::Success},
    {"refusal 700 ms late, local echo", true, 1, ByteFault::delay(700'000), true, false, Ends::Success},
};

class BlockReplyFaults : public ::testing::TestWithParam<ReplyFault> {
protected:
    void SetUp() override {
        kiwel_sim::SimPort& port = sim->add_port(com_names::com_name(5));
        port.cable().set_paced(true);
        kiwel_sim::Device& d = port.device();
        d.set_type('H');
        d.set_hw_code(1);
        d.set_version(1, 5);
        ASSERT_NE(link.com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
    }

    kiwel_sim::SimPort& port() { return sim->port(com_names::com_name(5)); }
    kiwel_sim::Device& device() { return port().device(); }

    // Arms `fault` for the reply to the hit block's first frame.
    void arm(const ReplyFault& fault) {
        port().cable().set_local_echo(fault.local_echo);
        port().cable().set_line_observer([this, fault, blocks = std::size_t{0}](const kiwel_sim::Frame& frame) mutable {
            if (frame.kind != kiwel_sim::FrameKind::Block) {
                return;
            }
            ++blocks;
            if (fault.no_echo) {
                // The echo of the frame after the hit one comes back again.
                port().cable().set_echo_filter(blocks == kHitBlock - 1
                                                   ? [](std::uint8_t) { return std::optional<std::uint8_t>(); }
                                                   : kiwel_sim::Cable::EchoFilter());
                return;
            }
            if (blocks != kHitBlock) {
                return;
            }
            if (fault.on_refusal) {
                device().refuse_blocks(1);
            }
            if (fault.byte == 0) {
                for (int b = 1; b <= 3; ++b) {
                    device().fault_once(b, ByteFault::drop());
                }
            } else {
                device().fault_once(fault.byte, fault.fault);
            }
        });
    }

    kiwel_sim::ScopedSimOs sim;
    Link& link = sim.link();
};

TEST_P(BlockReplyFaults, EndInSuccessOnlyOverTheExactImage) {
    const ReplyFault& fault = GetParam();
    const std::string text = package_writer::sample_package({'H', 1, 6, 1, "faults", true});
    const std::vector<FirmwareBlock> blocks = package::read_hex_section(text).blocks;
    arm(fault);

    const upload::Versions versions{upload::Version{1, 6}, upload::Version{1, 5}};
    const upload::Result sent = upload::send(link, blocks, {}, {}, {}, versions);
    const std::optional<upload::Confirmation> confirmed =
        sent.outcome == upload::Outcome::Completed ? std::optional(upload::confirm_version(link, sent, versions))
                                                   : std::nullopt;
    const bool success = confirmed && confirmed->state == upload::Confirmation::State::Confirmed;

    if (success) {
        EXPECT_EQ(device().image(), blocks) << "a success over anything but the package's blocks";
    }
    EXPECT_EQ(success, fault.ends == Ends::Success) << "outcome " << static_cast<int>(sent.outcome) << ", " << sent.sent
                                                    << " blocks stored, the device holds " << device().image().size();
    if (!success && sent.outcome != upload::Outcome::Completed) {
        // It stopped at the hit block, and knows that something of the package is in the device.
        EXPECT_EQ(sent.sent, kHitBlock - 1);
        EXPECT_TRUE(sent.written());
    }
}

INSTANTIATE_TEST_SUITE_P(Upload, BlockReplyFaults, ::testing::ValuesIn(kReplyFaults), NameOfCase());

TEST(BlockReplies, ADeviceBusyWritingItsFlashIsWaitedFor) {
    // Every block answered 150 ms late, half again the time a command's reply is given: as a slow
    // device, or a loaded machine, does. Each block goes once.
    kiwel_sim::ScopedSimOs sim;
    Link& link = sim.link();
    kiwel_sim::SimPort& port = sim->add_port(com_names::com_name(5));
    port.cable().set_paced(true);
    port.device().set_type('H');
    port.device().set_hw_code(1);
    port.device().set_block_answer_time(150'000);
    ASSERT_NE(link.com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
    const auto blocks = package::read_hex_section(package_writer::sample_package({'H', 1, 6, 1, "", true})).blocks;
    const upload::Versions versions{upload::Version{1, 6}, upload::Version{1, 5}};
    const upload::Result sent = upload::send(link, blocks, {}, {}, {}, versions);
    EXPECT_EQ(sent.outcome, upload::Outcome::Completed);
    EXPECT_EQ(port.device().image(), blocks);
    EXPECT_EQ(upload::confirm_version(link, sent, versions).state, upload::Confirmation::State::Confirmed);
}

TEST(BlockReplies, AGivenUpBlockSaysWhatTheDeviceDid) {
    struct Case {
        const char* name;
        std::function<void(kiwel_sim::SimPort&)> fault;
        upload::Outcome outcome;
        bool written;
    };
    const Case cases[] = {
        {"refused ten times from the first block", [](kiwel_sim::SimPort& p) { p.device().refuse_blocks(10); },
         upload::Outcome::Refused, false},
        // A damaged refusal may have been an acknowledgement: the device may hold the block.
        {"refused ten times from the first block, every refusal damaged",
         [](kiwel_sim::SimPort& p) {
             p.device().refuse_blocks(10);
             p.device().fault_every_reply(3, ByteFault::corrupt(0x01));
         },
         upload::Outcome::Garbled, true},
        {"silent from the third block", [](kiwel_sim::SimPort& p) { p.device().silent_after_blocks(2); },
         upload::Outcome::Silent, true},
        {"the cable pulled in the fifth block", [](kiwel_sim::SimPort& p) { p.cable().unplug_after(77 * 4 + 30); },
         upload::Outcome::PortLost, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiwel_sim::ScopedSimOs sim;
        Link& link = sim.link();
        kiwel_sim::SimPort& port = sim->add_port(com_names::com_name(5));
        ASSERT_NE(link.com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
        c.fault(port);
        const upload::Result sent = upload::send(link, std::vector<FirmwareBlock>(8));
        EXPECT_EQ(static_cast<int>(sent.outcome), static_cast<int>(c.outcome));
        EXPECT_EQ(sent.written(), c.written);
    }
}

}  // namespace

namespace {

// A whole update of 97 blocks to a Kiwel 20 (type H) on a line paced at 19200 baud, with the version
// asked before the last block goes again, as both front ends do.
class WholeUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        kiwel_sim::SimPort& p = sim->add_port(com_names::com_name(5));
        p.cable().set_paced(true);
        p.device().set_type('H');
        p.device().set_hw_code(1);
        p.device().set_version(1, 5);
        ASSERT_NE(link.com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
        blocks = package::read_hex_section(package_writer::sample_package({'H', 1, 6, 1, "whole", true})).blocks;
    }

    kiwel_sim::SimPort& port() { return sim->port(com_names::com_name(5)); }
    kiwel_sim::Device& device() { return port().device(); }

    static constexpr upload::Versions kVersions{upload::Version{1, 6}, upload::Version{1, 5}};
    upload::Result run() { return upload::send(link, blocks, {}, {}, {}, kVersions); }

    // Success means every block went and the device reports the package's version.
    bool succeeded(const upload::Result& r) {
        return r.outcome == upload::Outcome::Completed &&
               upload::confirm_version(link, r, kVersions).state == upload::Confirmation::State::Confirmed;
    }

    std::size_t block_frames() {
        std::size_t n = 0;
        for (const kiwel_sim::Frame& f : port().cable().line_frames()) {
            n += f.kind == kiwel_sim::FrameKind::Block || f.kind == kiwel_sim::FrameKind::BadCrc ? 1 : 0;
        }
        return n;
    }

    kiwel_sim::ScopedSimOs sim;
    Link& link = sim.link();
    std::vector<FirmwareBlock> blocks;
};

constexpr int kFrameBytes = 77;
constexpr kiwel_sim::TimeUs kByte = kiwel_sim::kByteTimeUs;

TEST_F(WholeUpdate, OneStrayByteAnywhereInABlockExchangeCostsAtMostOneResend) {
    // Block 40's exchange: its echo is 77 bytes, its reply follows one byte time after the echo's last.
    struct Position {
        std::string name;
        int host_bytes;              // the stray byte comes after the host's n-th byte of block 40 arrived...
        kiwel_sim::TimeUs delay_us;  // ...this much later
    };
    std::vector<Position> positions;
    for (int at : {1, 2, 3, 20, 38, 60, 75, 76}) {
        positions.push_back({"in the echo after byte " + std::to_string(at), at, 0});
    }
    positions.push_back({"right after the echo", kFrameBytes, kByte / 2});
    positions.push_back({"after the reply's first byte", kFrameBytes, kByte + kByte / 2});
    positions.push_back({"after the reply's second byte", kFrameBytes, 2 * kByte + kByte / 2});
    positions.push_back({"right after the reply", kFrameBytes, 3 * kByte + kByte / 2});
    positions.push_back({"10 ms after the reply", kFrameBytes, 10'000});
    for (const std::uint8_t stray : {std::uint8_t{0x5A}, std::uint8_t{0x4D}, std::uint8_t{0x9C}, std::uint8_t{0xFF}}) {
        for (const Position& p : positions) {
            SCOPED_TRACE(p.name + ", byte " + std::to_string(stray));
            device().clear_image();
            device().set_version(1, 5);
            link.dev_check();  // a new update begins
            port().cable().clear_line_frames();
            port().cable().noise_after(39 * kFrameBytes + p.host_bytes, p.delay_us, {stray});
            const upload::Result r = run();
            EXPECT_TRUE(succeeded(r)) << "outcome " << static_cast<int>(r.outcome) << " after " << r.sent;
            EXPECT_EQ(device().image(), blocks);
            EXPECT_LE(block_frames(), blocks.size() + 1);
        }
    }
}

TEST_F(WholeUpdate, BlocksLeftUnansweredTwiceAskTheDeviceWhetherItIsThere) {
    // What the wire carries from block 3 on: two unanswered frames of a block are followed by one read
    // of the version's major number; only a device that answers it gets the block again.
    struct Case {
        const char* name;
        std::function<void(kiwel_sim::Device&)> fault;  // set once block 2 was taken
        upload::Outcome outcome;
        std::vector<std::string> wire;  // the frames from block 3 on, as far as the test looks
        std::size_t frames;             // every frame of the update
    };
    const std::vector<Case> cases = {
        {"the device gone after block 2",
         [](kiwel_sim::Device& d) { d.set_silent(true); },
         upload::Outcome::Silent,
         {"block", "block", "read 65"},
         5},
        {"the device busy for two frames of block 3",
         [](kiwel_sim::Device& d) { d.ignore_frames(2); },
         upload::Outcome::Completed,
         {"block", "block", "read 65", "block", "block"},
         97 + 3},
        {"block 3 refused ten times", [](kiwel_sim::Device& d) { d.refuse_blocks(10); }, upload::Outcome::Refused,
         std::vector<std::string>(10, "block"), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device().clear_image();
        device().set_version(1, 5);
        device().set_silent(false);
        link.dev_check();
        device().clear_frames();
        device().set_frame_observer([this, &c, n = 0](const kiwel_sim::Frame& f) mutable {
            if (f.kind == kiwel_sim::FrameKind::Block && ++n == 2) {
                c.fault(device());
            }
        });
        const upload::Result r = run();
        device().set_frame_observer({});
        EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(c.outcome));
        const std::vector<std::string> wire = device().describe();
        ASSERT_GE(wire.size(), 2 + c.wire.size());
        EXPECT_EQ(std::vector<std::string>(wire.begin() + 2, wire.begin() + 2 + std::ptrdiff_t(c.wire.size())), c.wire);
        EXPECT_EQ(wire.size(), c.frames);
        if (c.outcome == upload::Outcome::Completed) {
            EXPECT_TRUE(succeeded(r));
            EXPECT_EQ(device().image(), blocks);
        }
    }
}

TEST_F(WholeUpdate, NoiseBurstsAtSetTimesNeverEndInADoubledBlockReportedGood) {
    // Bursts of 1 to 80 bytes at set points of the update. Each ends in the exact image reported good,
    // or in a failure reported; never in success over anything else.
    int good = 0;
    int runs = 0;
    for (const std::size_t burst : {1U, 5U, 20U, 80U}) {
        for (const int at :
             {5 * kFrameBytes + 10, 30 * kFrameBytes + 76, 50 * kFrameBytes + 40, 96 * kFrameBytes + 77}) {
            for (const kiwel_sim::TimeUs delay : {kiwel_sim::TimeUs{0}, 2 * kByte, kiwel_sim::TimeUs{30'000}}) {
                SCOPED_TRACE(std::to_string(burst) + " bytes after host byte " + std::to_string(at) + " + " +
                             std::to_string(delay) + " us");
                device().clear_image();
                device().set_version(1, 5);
                link.dev_check();
                std::vector<std::uint8_t> noise(burst);
                for (std::size_t i = 0; i < burst; ++i) {
                    noise[i] = static_cast<std::uint8_t>(i * 97 + 13);
                }
                port().cable().noise_after(at, delay, noise);
                const upload::Result r = run();
                const bool ok = succeeded(r);
                if (ok) {
                    EXPECT_EQ(device().image(), blocks) << "a success over anything but the package's blocks";
                    ++good;
                }
                ++runs;
            }
        }
    }
    // How many get through is a figure of bench/, not a condition here.
    std::printf("%d of %d updates with a burst got through\n", good, runs);
}

TEST_F(WholeUpdate, TheLastBlocksLostReplyIsSettledByAskingTheVersion) {
    struct Case {
        const char* name;
        bool keeps;  // the device keeps its version once the image was whole
        kiwel_sim::ByteFault fault;
        bool local_echo;
        bool all_three;  // every byte of the reply lost
    };
    const Case cases[] = {
        {"lost, a device that keeps its version", true, kiwel_sim::ByteFault::drop(), false, true},
        {"lost, a device that checks its image again", false, kiwel_sim::ByteFault::drop(), false, true},
        {"1.2 s late, a device that keeps its version", true, kiwel_sim::ByteFault::delay(1'200'000), true, false},
        {"1.2 s late, a device that checks again", false, kiwel_sim::ByteFault::delay(1'200'000), true, false},
        {"1.2 s late on a shared wire, a device that keeps its version", true, kiwel_sim::ByteFault::delay(1'200'000),
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device().clear_image();
        device().set_version(1, 5);
        device().keep_version(c.keeps);
        port().cable().set_local_echo(c.local_echo);
        link.dev_check();
        device().set_frame_observer([&, n = std::size_t{0}](const kiwel_sim::Frame& f) mutable {
            if (f.kind == kiwel_sim::FrameKind::Block && ++n == blocks.size() - 1) {
                // Armed on block 96: the next reply is block 97's.
                for (int b = 1; b <= (c.all_three ? 3 : 1); ++b) {
                    device().fault_once(b, c.fault);
                }
            }
        });
        const upload::Result r = run();
        device().set_frame_observer({});
        EXPECT_TRUE(succeeded(r)) << "outcome " << static_cast<int>(r.outcome);
        EXPECT_EQ(device().image(), blocks) << "block 97 must not go twice";
    }
}

TEST(WholeUpdates, WhatTheDeviceHoldsIsToldTruly) {
    struct Case {
        const char* name;
        std::function<void(kiwel_sim::SimPort&)> fault;
        upload::Outcome outcome;
        upload::Held held;
    };
    const Case cases[] = {
        {"every frame of block 1 refused whole", [](kiwel_sim::SimPort& p) { p.device().refuse_blocks(10); },
         upload::Outcome::Refused, upload::Held::Unchanged},
        {"the cable pulled while block 1's reply is on its way",
         [](kiwel_sim::SimPort& p) { p.cable().unplug_after(kFrameBytes); }, upload::Outcome::PortLost,
         upload::Held::MayHaveChanged},
        {"all ten replies to block 1 lost",
         [](kiwel_sim::SimPort& p) {
             for (int b = 1; b <= 30; ++b) {
                 p.device().fault_once(b, kiwel_sim::ByteFault::drop());
             }
         },
         upload::Outcome::Silent, upload::Held::MayHaveChanged},
        {"block 5 refused ten times",
         [](kiwel_sim::SimPort& p) {
             p.device().set_frame_observer([&p, n = 0](const kiwel_sim::Frame& f) mutable {
                 if (f.kind == kiwel_sim::FrameKind::Block && ++n == 4) {
                     p.device().refuse_blocks(10);
                 }
             });
         },
         upload::Outcome::Refused, upload::Held::Incomplete},
        {"the cable pulled at block 97's reply",
         [](kiwel_sim::SimPort& p) { p.cable().unplug_after(97 * kFrameBytes); }, upload::Outcome::PortLost,
         upload::Held::Unconfirmed},
    };
    const auto blocks = package::read_hex_section(package_writer::sample_package({'H', 1, 6, 1, "whole", true})).blocks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiwel_sim::ScopedSimOs sim;
        Link& link = sim.link();
        kiwel_sim::SimPort& p = sim->add_port(com_names::com_name(5));
        p.cable().set_paced(true);
        p.device().set_type('H');
        p.device().set_hw_code(1);
        ASSERT_NE(link.com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
        c.fault(p);
        const upload::Result r =
            upload::send(link, blocks, {}, {}, {}, upload::Versions{upload::Version{1, 6}, upload::Version{1, 5}});
        EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(c.outcome));
        EXPECT_EQ(static_cast<int>(r.held()), static_cast<int>(c.held));
    }
}

TEST_F(WholeUpdate, AProgramPausedAnywhereInAnExchangeStillGetsThrough) {
    // The program is not run for a while (a busy computer) at chosen points of block 40's exchange, or
    // of every tenth block's; nothing is wrong on the line. Ten whole refusals stay ten refusals.
    using At = kiwel_sim::SimPortOs::PauseAt;
    struct Case {
        std::string name;
        At at;
        int nth;
    };
    std::vector<Case> cases;
    for (int byte : {1, 30, 76}) {
        cases.push_back({"after byte " + std::to_string(byte) + " of the frame went", At::AfterByteWritten,
                         39 * kFrameBytes + byte});
    }
    cases.push_back({"before the frame is written", At::Write, 40});
    for (int byte : {1, 40, 77, 78, 79}) {
        cases.push_back(
            {"after reading byte " + std::to_string(byte) + " back", At::AfterByteRead, 39 * (kFrameBytes + 3) + byte});
    }
    for (int read : {1, 2, 5}) {
        cases.push_back({"before read call " + std::to_string(read) + " of the block", At::Read, 0 - read});
    }
    for (const kiwel_sim::TimeUs pause :
         {kiwel_sim::TimeUs{30'000}, kiwel_sim::TimeUs{300'000}, kiwel_sim::TimeUs{1'500'000}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", " + std::to_string(pause / 1000) + " ms");
            device().clear_image();
            device().set_version(1, 5);
            link.dev_check();
            port().cable().clear_line_frames();
            if (c.nth > 0) {
                sim->pause_program(c.at, c.nth, pause);
            } else {
                // Read calls are counted from block 40's frame on.
                device().set_frame_observer([this, c, pause, n = 0](const kiwel_sim::Frame& f) mutable {
                    if (f.kind == kiwel_sim::FrameKind::Block && ++n == 40) {
                        sim->pause_program(c.at, -c.nth, pause);
                    }
                });
            }
            const int taken = sim->pauses_taken();
            const upload::Result r = run();
            device().set_frame_observer({});
            EXPECT_EQ(sim->pauses_taken(), taken + 1);
            EXPECT_TRUE(succeeded(r)) << "outcome " << static_cast<int>(r.outcome) << " after " << r.sent;
            EXPECT_EQ(device().image(), blocks);
            EXPECT_EQ(block_frames(), blocks.size()) << "no block went twice";
        }
        SCOPED_TRACE("ten whole refusals, paused between every exchange");
        device().clear_image();
        link.dev_check();
        device().refuse_blocks(10);
        for (int n = 1; n <= 10; ++n) {
            sim->pause_program(At::Write, n, pause);
            sim->pause_program(At::AfterByteRead, n * (kFrameBytes + 3) - 1, pause);
        }
        const upload::Result r = run();
        EXPECT_EQ(static_cast<int>(r.outcome), static_cast<int>(upload::Outcome::Refused));
        EXPECT_EQ(static_cast<int>(r.held()), static_cast<int>(upload::Held::Unchanged));
    }
}

}  // namespace
