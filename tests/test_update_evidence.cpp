// SPDX-License-Identifier: GPL-3.0-or-later
// What the end of an update proves. The version read after the last block proves the package's image
// only where the device reported another version before it; where it already ran the package's version,
// the version proves nothing, and only whole replies to every block do. Through the engine's steps that
// the window and the web page run (monitor::send_image, judged by the version the device state held),
// against devices of both kinds: one that keeps a new version once its image was whole, and one that goes
// on reporting its old version until an image is whole and exact. A lost, damaged or late reply may end
// in a failure said, or in "cannot be confirmed"; never in a good update over anything but the exact
// image.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "com_names.h"
#include "hex_section.h"
#include "monitor.h"
#include "package_writer.h"
#include "sim_port_os.h"
#include "test_names.h"
#include "upload.h"

namespace {

using kiwel_sim::ByteFault;
using State = upload::Confirmation::State;

constexpr std::size_t kBlocks = 97;
constexpr std::size_t kMiddle = 41;

// A fault armed for the reply to the `block`-th block frame (from 1).
struct Fault {
    const char* name;
    std::size_t block;  // 0: none
    std::function<void(kiwel_sim::Device&)> arm;
};

void drop_reply(kiwel_sim::Device& d) {
    for (int b = 1; b <= 3; ++b) {
        d.fault_once(b, ByteFault::drop());
    }
}

const Fault kFaults[] = {
    {"no fault", 0, {}},
    {"a middle reply lost", kMiddle, drop_reply},
    {"a middle reply damaged", kMiddle, [](kiwel_sim::Device& d) { d.fault_once(2, ByteFault::corrupt(0x04)); }},
    {"a middle reply 700 ms late", kMiddle, [](kiwel_sim::Device& d) { d.fault_once(1, ByteFault::delay(700'000)); }},
    {"the last reply lost", kBlocks, drop_reply},
    {"the last block refused and the refusal lost", kBlocks,
     [](kiwel_sim::Device& d) {
         d.refuse_blocks(1);
         drop_reply(d);
     }},
    {"the last block's refusal damaged", kBlocks,
     [](kiwel_sim::Device& d) {
         d.refuse_blocks(1);
         d.fault_once(3, ByteFault::corrupt(0x01));
     }},
};

enum class Device { KeepsNewVersion, OldVersionUntilWhole };
enum class Ends { Good, NotGood };

struct Case {
    std::string name;
    bool same_version;  // the device runs the package's version before the update
    Device device;
    const Fault* fault;
    Ends ends;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// How each fault must end. With another version before, the version read at the end tells, and every
// fault the blocks get over ends good, except a reply lost in the middle, whose block went twice: a
// failure said. With the same version before, only the update without a fault is good.
Ends expected(bool same_version, const Fault& fault) {
    if (fault.block == 0) {
        return Ends::Good;
    }
    if (same_version) {
        return Ends::NotGood;
    }
    return std::string(fault.name) == "a middle reply lost" ? Ends::NotGood : Ends::Good;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const bool same : {true, false}) {
        for (const Device device : {Device::KeepsNewVersion, Device::OldVersionUntilWhole}) {
            for (const Fault& f : kFaults) {
                out.push_back({std::string(same ? "same version" : "older version") +
                                   (device == Device::KeepsNewVersion ? ", keeps a new version, "
                                                                      : ", old version until whole, ") +
                                   f.name,
                               same, device, &f, expected(same, f)});
            }
        }
    }
    return out;
}

class UpdateEvidence : public ::testing::TestWithParam<Case> {
protected:
    // A Kiwel 20 (type H, hardware 1) at `major`.`minor` on a line paced at 19200 baud, identified.
    void attach(std::uint8_t major, std::uint8_t minor, Device kind) {
        kiwel_sim::SimPort& p = sim->add_port(com_names::com_name(5));
        p.cable().set_paced(true);
        kiwel_sim::Device& d = p.device();
        d.set_type('H');
        d.set_hw_code(1);
        d.set_version(major, minor);
        d.keep_version(kind == Device::KeepsNewVersion);
        d.keep_old_version(kind == Device::OldVersionUntilWhole);
        ASSERT_NE(link.com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
        ASSERT_TRUE(monitor::look(link, known).identity.has_value());
    }

    kiwel_sim::Device& device() { return sim->port(com_names::com_name(5)).device(); }

    // Arms `fault` for the reply to its block's frame.
    void arm(const Fault& fault) {
        if (fault.block == 0) {
            return;
        }
        device().set_frame_observer([this, &fault, n = std::size_t{0}](const kiwel_sim::Frame& f) mutable {
            if (f.kind == kiwel_sim::FrameKind::Block && ++n == fault.block - 1) {
                fault.arm(device());
            }
        });
    }

    monitor::Sent update(const std::vector<FirmwareBlock>& blocks, int major, int minor) {
        device().clear_image();
        return monitor::send_image(link, blocks, monitor::versions(known, major, minor));
    }

    kiwel_sim::ScopedSimOs sim;
    Link& link = sim.link();
    DeviceState known;
};

TEST_P(UpdateEvidence, IsGoodOnlyOverTheExactImageAndSaysWhenItCannotBeConfirmed) {
    const Case& c = GetParam();
    attach(c.same_version ? 2 : 1, c.same_version ? 0 : 2, c.device);
    const std::vector<FirmwareBlock> blocks =
        package::read_hex_section(package_writer::sample_package({'H', 2, 0, 1, "evidence", true})).blocks;
    ASSERT_EQ(blocks.size(), kBlocks);
    arm(*c.fault);

    const monitor::Sent sent = update(blocks, 2, 0);
    const std::size_t held = device().image().size();
    SCOPED_TRACE("outcome " + std::to_string(static_cast<int>(sent.result.outcome)) + ", " +
                 std::to_string(sent.result.guessed) + " guessed, the device holds " + std::to_string(held) +
                 " blocks");
    if (sent.good()) {
        EXPECT_EQ(device().image(), blocks) << "a good update over anything but the package's blocks";
    }
    EXPECT_EQ(sent.good(), c.ends == Ends::Good);
    if (sent.confirmed && sent.confirmed->reported == upload::Version{2, 0} && !sent.good()) {
        // The device reports the package's version, which it did before: the update says it cannot be
        // confirmed, whether or not the image came out exact.
        EXPECT_EQ(static_cast<int>(sent.confirmed->state), static_cast<int>(State::Unprovable));
    }
    if (c.same_version) {
        // Where the version cannot tell, the device is not asked for it between the blocks.
        const std::vector<std::string> wire = device().describe();
        const auto first = std::find(wire.begin(), wire.end(), "block");
        const auto last = std::find(wire.rbegin(), wire.rend(), "block").base();
        EXPECT_EQ(std::count(first, last, "read 66"), 0) << "a version question that cannot tell";
    }
}

INSTANTIATE_TEST_SUITE_P(Update, UpdateEvidence, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return test_name(test.param.name.c_str()); });

TEST_F(UpdateEvidence, ALastBlockRefusedWhoseRefusalWasLostGoesOnceMoreAfterTheOldVersionIsHeard) {
    // A device that reports 1.2 until its image is whole: after the last block's reply is lost, 1.2 says
    // that block is not stored. It goes once more, and the update ends exact and good.
    attach(1, 2, Device::OldVersionUntilWhole);
    const std::vector<FirmwareBlock> blocks =
        package::read_hex_section(package_writer::sample_package({'H', 2, 0, 1, "evidence", true})).blocks;
    arm(kFaults[5]);
    device().clear_frames();
    const monitor::Sent sent = update(blocks, 2, 0);
    EXPECT_TRUE(sent.good()) << static_cast<int>(sent.result.outcome);
    EXPECT_EQ(device().image(), blocks);
    std::vector<std::string> wire = device().describe();
    ASSERT_GE(wire.size(), kBlocks + 4);
    EXPECT_EQ(std::vector<std::string>(wire.begin() + kBlocks - 1, wire.begin() + kBlocks + 4),
              (std::vector<std::string>{"block", "read 65", "read 66", "block", "read 65"}));
}

TEST_F(UpdateEvidence, AStrayAcknowledgementWhileNoBlocksReplyIsOwedIsPassedOver) {
    // The reply to the presence check of before the update comes a second late, in the middle of the
    // blocks; and bytes shaped like an acknowledgement come between two frames whose replies came whole.
    // Neither answers a block: each block goes once, and the update is good.
    struct Stray {
        const char* name;
        std::function<void(kiwel_sim::SimPort&, Link&)> make;
    };
    const Stray strays[] = {
        // On a cable that returns the frames on a path of their own, it comes while blocks go.
        {"a presence reply a second late",
         [](kiwel_sim::SimPort& p, Link& l) {
             p.cable().set_local_echo(true);
             p.device().fault_once(1, ByteFault::delay(1'000'000));
             l.dev_check();
         }},
        {"an acknowledgement's bytes between two frames",
         [](kiwel_sim::SimPort& p, Link&) {
             p.cable().noise_after(30 * 77, 8'000, {0x4D, 0x4F, 0x9C});
         }},
    };
    attach(1, 2, Device::KeepsNewVersion);
    const std::vector<FirmwareBlock> blocks =
        package::read_hex_section(package_writer::sample_package({'H', 2, 0, 1, "evidence", true})).blocks;
    for (const Stray& s : strays) {
        SCOPED_TRACE(s.name);
        kiwel_sim::SimPort& p = sim->port(com_names::com_name(5));
        p.cable().set_local_echo(false);
        p.device().set_version(1, 2);
        link.dev_check();
        known.fw_major = 1;
        known.fw_minor = 2;
        p.cable().clear_line_frames();
        s.make(p, link);
        const monitor::Sent sent = update(blocks, 2, 0);
        EXPECT_TRUE(sent.good()) << static_cast<int>(sent.result.outcome) << " after " << sent.result.sent;
        EXPECT_EQ(device().image(), blocks);
        std::size_t frames = 0;
        for (const kiwel_sim::Frame& f : p.cable().line_frames()) {
            frames += f.kind == kiwel_sim::FrameKind::Block ? 1 : 0;
        }
        EXPECT_EQ(frames, kBlocks);
    }
}

TEST(UpdateChange, SaysWhetherAPackageIsNewerTheSameOrOlder) {
    using upload::Change;
    struct Row {
        std::optional<upload::Version> package;
        std::optional<upload::Version> before;
        Change change;
        bool version_tells;
    };
    const Row rows[] = {
        {upload::Version{2, 0}, upload::Version{1, 2}, Change::Newer, true},
        {upload::Version{1, 10}, upload::Version{1, 9}, Change::Newer, true},
        {upload::Version{2, 0}, upload::Version{2, 0}, Change::Same, false},
        {upload::Version{1, 2}, upload::Version{2, 0}, Change::Older, true},
        {upload::Version{1, 9}, upload::Version{1, 10}, Change::Older, true},
        // A device without firmware gets a newer one, whatever the package's.
        {upload::Version{0, 5}, upload::Version{0, 0}, Change::Newer, true},
        {upload::Version{2, 0}, std::nullopt, Change::Unknown, false},
        {std::nullopt, upload::Version{2, 0}, Change::Unknown, false},
    };
    for (const Row& r : rows) {
        const upload::Versions v{r.package, r.before};
        EXPECT_EQ(static_cast<int>(upload::change(v)), static_cast<int>(r.change));
        EXPECT_EQ(v.version_tells(), r.version_tells);
    }
}

}  // namespace
