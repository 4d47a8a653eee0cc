// SPDX-License-Identifier: GPL-3.0-or-later
// The one identification sequence, at the engine's boundary, against the simulated device: the reads
// on the wire in their order, the values from the device, and what a read that fails leaves.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "com_names.h"
#include "identify.h"
#include "sim_port_os.h"

namespace {

using Frames = std::vector<std::string>;

class Identify : public ::testing::Test {
protected:
    void SetUp() override {
        kiwel_sim::Device& d = device();
        d.set_type('H');
        d.set_version(1, 5);
        d.set_hw_code(3);
        ASSERT_NE(link.com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
        d.clear_frames();
    }
    kiwel_sim::Device& device() { return sim->add_port(com_names::com_name(5)).device(); }

    kiwel_sim::ScopedSimOs sim;
    Link& link = sim.link();
};

TEST_F(Identify, TheSequenceOnTheWire) {
    const auto g = identify::glance(link);
    ASSERT_TRUE(g.value);
    EXPECT_EQ(g.value->type, 'H');
    EXPECT_EQ(g.value->major, 1);
    EXPECT_EQ(g.value->minor, 5);
    EXPECT_EQ(device().describe(), (Frames{"read 64", "read 65", "read 66"}));

    device().clear_frames();
    const auto id = identify::identify(link, 'H');
    ASSERT_TRUE(id.value);
    EXPECT_EQ(id.value->hw, 3);
    EXPECT_EQ(device().describe(), (Frames{"read 65", "read 66", "read 69", "read 70", "read 71"}));

    device().clear_frames();
    const auto whole = identify::read_identity(link);
    ASSERT_TRUE(whole.value);
    EXPECT_EQ(whole.value->type, 'H');
    EXPECT_EQ(whole.value->major, 1);
    EXPECT_EQ(whole.value->minor, 5);
    EXPECT_EQ(whole.value->hw, 3);
    EXPECT_EQ(device().describe(),
              (Frames{"read 64", "read 65", "read 66", "read 65", "read 66", "read 69", "read 70", "read 71"}));
}

TEST_F(Identify, PresenceDoesNotCountChecksTheCableDidNotReturn) {
    struct Case {
        const char* name;
        std::function<void(kiwel_sim::SimPort&)> fault;
        bool present;
        std::size_t checks;  // on the line
        // Why it was not there: the cable's echo came, or not even that.
        identify::Absence absence = identify::Absence::NoDevice;
    };
    const auto no_echo = [](kiwel_sim::SimPort& p) {
        p.cable().set_echo_filter([](std::uint8_t) { return std::optional<std::uint8_t>(); });
    };
    const Case cases[] = {
        {"answered at once", nullptr, true, 1},
        {"the reply lost", [](kiwel_sim::SimPort& p) { p.device().fault_once(1, kiwel_sim::ByteFault::drop()); }, true,
         2},
        // The echoes of the next two checks come back behind the late reply, too late to tell anything; the
        // check after them, once the line is quiet, is answered.
        {"the reply 1.5 s late",
         [](kiwel_sim::SimPort& p) { p.device().fault_once(1, kiwel_sim::ByteFault::delay(1'500'000)); }, true, 4},
        {"the reply 2 s late",
         [](kiwel_sim::SimPort& p) { p.device().fault_once(1, kiwel_sim::ByteFault::delay(2'000'000)); }, true, 5},
        {"a silent device", [](kiwel_sim::SimPort& p) { p.device().set_silent(true); }, false, 3},
        {"no device on the cable", [](kiwel_sim::SimPort& p) { p.cable().detach(); }, false, 3},
        // Three checks that the cable did not return are asked again, then they count: it ends all the same.
        {"a cable that returns nothing", no_echo, false, 6, identify::Absence::NoEcho},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kiwel_sim::SimPort& p = sim->port(com_names::com_name(5));
        if (c.fault) {
            c.fault(p);
        }
        p.cable().clear_line_frames();
        EXPECT_EQ(identify::present(link, identify::Presence::Expected), c.present);
        EXPECT_EQ(p.cable().line_frames().size(), c.checks);
        if (!c.present) {
            EXPECT_EQ(static_cast<int>(identify::absence(link)), static_cast<int>(c.absence));
            // The monitor's single look tells the same.
            EXPECT_FALSE(identify::present(link, identify::Presence::Looking));
            EXPECT_EQ(static_cast<int>(identify::absence(link)), static_cast<int>(c.absence));
        }
        // As it was, and a quiet line for the next case.
        p.cable().set_echo_filter(nullptr);
        p.cable().attach();
        p.device().set_silent(false);
        sim->advance(3'000'000);
        EXPECT_TRUE(identify::present(link, identify::Presence::Looking));
    }
}

TEST_F(Identify, AReadThatFailsIsNamedAndNoValueIsGuessed) {
    struct Case {
        const char* name;
        int replies;  // replies the device sends before it falls silent
        std::uint8_t failed;
    };
    const Case cases[] = {
        {"silent at once", 0, 64},
        {"silent after the type", 1, 65},
        {"silent after the glance", 3, 65},
        {"silent after 66 of the identification", 5, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device().stop_answering_after(c.replies);
        const auto id = identify::read_identity(link);
        EXPECT_FALSE(id.value);
        EXPECT_EQ(id.failed, c.failed);
        device().keep_answering();
    }
    // The reads whose answers are not used are tried once, and their failure fails nothing: the whole
    // reply to 69 (the sixth reply, bytes 16 to 18) is lost.
    for (int byte = 16; byte <= 18; ++byte) {
        device().fault_once(byte, kiwel_sim::ByteFault::drop());
    }
    device().clear_frames();
    EXPECT_TRUE(identify::read_identity(link).value);
    EXPECT_EQ(device().describe(),
              (Frames{"read 64", "read 65", "read 66", "read 65", "read 66", "read 69", "read 70", "read 71"}));
}

}  // namespace
