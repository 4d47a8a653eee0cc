// SPDX-License-Identifier: GPL-3.0-or-later
// One damaged, lost, stray or late byte in the reply to one firmware block, through the upload that the
// window and kiwel share, on a line paced at 19200 baud. The simulated device stores every block it
// acknowledges, as a device whose block frames carry no number must, and runs the package's version
// only after an exact image. So a block sent again after the device stored it shows: an update may end
// in success only when the device holds exactly the package's blocks; every other end must be a failure
// that says so.
#include <gtest/gtest.h>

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
        ASSERT_NE(com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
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
};

TEST_P(BlockReplyFaults, EndInSuccessOnlyOverTheExactImage) {
    const ReplyFault& fault = GetParam();
    const std::string text = package_writer::sample_package({'H', 1, 6, 1, "faults", true});
    const std::vector<FirmwareBlock> blocks = package::read_hex_section(text).blocks;
    arm(fault);

    const upload::Result sent = upload::send(blocks);
    const std::optional<upload::Confirmation> confirmed =
        sent.outcome == upload::Outcome::Completed ? std::optional(upload::confirm_version(1, 6)) : std::nullopt;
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
    kiwel_sim::SimPort& port = sim->add_port(com_names::com_name(5));
    port.cable().set_paced(true);
    port.device().set_type('H');
    port.device().set_hw_code(1);
    port.device().set_block_answer_time(150'000);
    ASSERT_NE(com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
    const auto blocks = package::read_hex_section(package_writer::sample_package({'H', 1, 6, 1, "", true})).blocks;
    const upload::Result sent = upload::send(blocks);
    EXPECT_EQ(sent.outcome, upload::Outcome::Completed);
    EXPECT_EQ(port.device().image(), blocks);
    EXPECT_EQ(upload::confirm_version(1, 6).state, upload::Confirmation::State::Confirmed);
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
        kiwel_sim::SimPort& port = sim->add_port(com_names::com_name(5));
        ASSERT_NE(com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
        c.fault(port);
        const upload::Result sent = upload::send(std::vector<FirmwareBlock>(8));
        EXPECT_EQ(static_cast<int>(sent.outcome), static_cast<int>(c.outcome));
        EXPECT_EQ(sent.written(), c.written);
    }
}

}  // namespace
