// SPDX-License-Identifier: GPL-3.0-or-later
// The in-process port layer, driven through the program's own port and device functions: opening,
// settings, the virtual clock's read time-outs, purge, unplugging and the wire log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_names.h"
#include "link.h"
#include "link_calls.h"
#include "sim_port_os.h"

namespace {

using kiwel_sim::kByteTimeUs;
using kiwel_sim::ScopedSimOs;
using kiwel_sim::SimPort;
using kiwel_sim::SimPortOs;
using kiwel_sim::TimeUs;
using Bytes = std::vector<std::uint8_t>;

const std::string kPort = "\\\\.\\COM5";
// The exchange test expects these six bytes at the start of the wire log; the purge test writes
// them one at a time, without the link.
const Bytes kCheckFrame = {0x55, 0x4D, 0x53, 0x45, 0x54, 0x39};
// In microseconds of the virtual clock. A read that gets nothing moves the clock on by exactly
// this much, so the tests compare times exactly and never really wait.
constexpr TimeUs kReadTimeoutUs = 100'000;

class SimPortOsTest : public ::testing::Test {
protected:
    SimPortOsTest() : port(sim->add_port(kPort)) {}

    // Declared first because members are initialised in declaration order: the link and the port
    // below are both taken from this object.
    ScopedSimOs sim;

    Link& link = sim.link();
    SimPort& port;
};

TEST_F(SimPortOsTest, OpenSetsTheLineAndKeepsThePortExclusive) {
    // The baud before opening differs from the one asked for, so the 19200 read afterwards must
    // have been set by com_open.
    EXPECT_EQ(port.settings().baud, 9600U);
    const port_os::Handle h = link.com_open(kPort, 19200);
    ASSERT_NE(h, port_os::kNoHandle);
    EXPECT_EQ(port.settings().baud, 19200U);
    EXPECT_TRUE(port.settings().abort_on_error);
    EXPECT_TRUE(link.com_is_open());

    // A second open of the same port fails and leaves the current one alone.
    EXPECT_EQ(link.com_open(kPort, 19200), port_os::kNoHandle);
    EXPECT_EQ(link.handle(), h);
    EXPECT_TRUE(link.com_is_open());
    EXPECT_EQ(port.open_handles(), 1);

    link.com_close();
    EXPECT_FALSE(port.is_open());
    const port_os::Handle again = link.com_open(kPort, 19200);
    EXPECT_NE(again, port_os::kNoHandle);
    EXPECT_NE(again, h) << "a closed handle is never given out again";
    // Three calls to com_open were made, but the refused one in the middle is not counted.
    EXPECT_EQ(port.opens(), 2);
}

TEST_F(SimPortOsTest, AUsbAdapterGrantsLowLatencyAtOpenAndGetsItsModeBackAtClose) {
    using port_os::LowLatency;
    // A port without an adapter's timer has no such mode.
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    EXPECT_EQ(link.low_latency(), LowLatency::NotSupported);
    link.com_close();

    // Setting a latency timer is what gives the simulated cable the mode; the first open, made
    // without it, reported NotSupported.
    port.cable().set_latency_timer(16'000);
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    EXPECT_EQ(link.low_latency(), LowLatency::On);
    EXPECT_TRUE(port.cable().low_latency());
    link.com_close();
    EXPECT_FALSE(port.cable().low_latency()) << "put back as found";

    // Already on: left on.
    port.cable().set_low_latency(true);
    // The link must remember how it found the mode: On is undone at close, AlreadyOn is not.
    // Switching it off in both cases would pass the check above and fail here.
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    EXPECT_EQ(link.low_latency(), LowLatency::AlreadyOn);
    link.com_close();
    EXPECT_TRUE(port.cable().low_latency());
}

TEST_F(SimPortOsTest, OpenFailsForMissingUnpluggedAndRefusingPorts) {
    struct Case {
        const char* name;
        void (*arrange)(SimPort&);
        std::string port_name;
    };
    // The first two cases fail because there is no port to open. The last three refuse one setup
    // step each, so com_open has to give back whatever it had opened by then.
    const Case cases[] = {
        {"unknown_name", [](SimPort&) {}, "\\\\.\\COM6"},
        {"unplugged", [](SimPort& p) { p.cable().unplug(); }, kPort},
        {"refuses_get_settings", [](SimPort& p) { p.refuse({.get_settings = true}); }, kPort},
        {"refuses_set_settings", [](SimPort& p) { p.refuse({.set_settings = true}); }, kPort},
        {"refuses_timeouts", [](SimPort& p) { p.refuse({.timeouts = true}); }, kPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulated system for each case, so that an unplugged cable or a refusal does not
        // carry over to the next one.
        ScopedSimOs os;
        Link& other = os.link();
        SimPort& p = os->add_port(kPort);
        c.arrange(p);
        EXPECT_EQ(other.com_open(c.port_name, 19200), port_os::kNoHandle);
        EXPECT_EQ(other.handle(), port_os::kNoHandle);
        EXPECT_FALSE(p.is_open()) << "a failed open leaves nothing open";
    }
}

TEST_F(SimPortOsTest, ExchangesGoOverTheWireAndAreLogged) {
    port.device().set_param(1, 3);
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    EXPECT_TRUE(link.dev_check());
    EXPECT_EQ(read_param(link, 64), 'G');
    EXPECT_EQ(read_param(link, 1), 3);
    EXPECT_TRUE(link.dev_write_param(2, 0));
    EXPECT_EQ(port.device().describe(), (std::vector<std::string>{"check", "read 64", "read 1", "write 2=0"}));
    const Bytes first(port.wire().begin(), port.wire().begin() + 6);
    EXPECT_EQ(first, kCheckFrame);
    // The wire log holds only what the program sent: four requests of six bytes each. Echoes and
    // replies are not in it.
    EXPECT_EQ(port.wire().size(), 24U);
    // Each exchange reads back its six-byte echo and a three-byte reply, so 9 bytes, and 36 for
    // the four.
    EXPECT_EQ(port.bytes_read(), 4 * 9);
    EXPECT_EQ(port.timeouts(), 0);
    EXPECT_EQ(sim->now(), 0) << "an unpaced line with an instant device takes no time";
}

TEST_F(SimPortOsTest, AReadWithNothingComingWaitsItsWholeTimeOut) {
    // Detaching takes away the device but leaves the cable echoing, so the six echo bytes arrive
    // at once and the seventh read is the one that times out. The link gives up there: one
    // time-out, not one for each missing reply byte.
    port.cable().detach();
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    EXPECT_FALSE(link.dev_check());
    EXPECT_EQ(port.bytes_read(), 6) << "the echo comes back without a device";
    EXPECT_EQ(port.timeouts(), 1);
    EXPECT_EQ(sim->now(), kReadTimeoutUs);
}

TEST_F(SimPortOsTest, AReadWaitsForABytesArrivalWithinTheTimeOut) {
    struct Case {
        TimeUs answer_us;
        bool answered;
        TimeUs clock_after;
    };
    // The limit is inclusive: a byte due at exactly 100,000 us is still read, one due a
    // microsecond later is not. On success the clock stops at the byte's arrival, on failure at
    // the end of the time-out. The echo takes no time on an unpaced line, so the wait for the
    // reply starts at 0.
    const Case cases[] = {
        {99'000, true, 99'000},
        {100'000, true, 100'000},
        {100'001, false, kReadTimeoutUs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer_us);
        ScopedSimOs os;
        Link& other = os.link();
        SimPort& p = os->add_port(kPort);
        p.device().set_answer_time(c.answer_us);
        ASSERT_NE(other.com_open(kPort, 19200), port_os::kNoHandle);
        EXPECT_EQ(other.dev_check(), c.answered);
        EXPECT_EQ(os->now(), c.clock_after);
    }
}

TEST_F(SimPortOsTest, PurgeDropsWhatHasArrivedButNotWhatIsStillOnTheWay) {
    port.device().set_answer_time(150'000);
    const port_os::Handle h = link.com_open(kPort, 19200);
    ASSERT_NE(h, port_os::kNoHandle);
    SimPortOs& os = sim.os();
    // Written through the port layer itself, because dev_check would read the echo before the test
    // could purge it.
    for (std::uint8_t b : kCheckFrame) {
        ASSERT_TRUE(os.write_byte(h, b));
    }
    os.advance(10'000);
    os.purge(h);
    std::uint8_t b = 0;
    // The read starts at 10 ms and waits its full 100 ms, which ends at 110 ms, before the reply
    // is due at 150 ms.
    EXPECT_EQ(os.read_byte(h, b), port_os::ReadResult::TimedOut)
        << "the echo was purged, the reply is still 140 ms away";
    EXPECT_EQ(os.now(), 110'000);
    ASSERT_EQ(os.read_byte(h, b), port_os::ReadResult::Byte);
    // This value also occurs in the request, so the clock check below matters: arrival at 150 ms
    // shows that it is the reply and not a leftover of the echo.
    EXPECT_EQ(b, 0x4D);
    EXPECT_EQ(os.now(), 150'000);
}

TEST_F(SimPortOsTest, APacedLineTakesItsByteTimes) {
    port.cable().set_paced(true);
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    EXPECT_EQ(read_param(link, 65), 1);
    // Six bytes out, their echo and a three-byte reply back, one wire each way.
    EXPECT_EQ(sim->now(), 9 * kByteTimeUs);
}

TEST_F(SimPortOsTest, UnpluggingKillsTheHandleEvenAfterPluggingBack) {
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    port.cable().unplug();
    EXPECT_FALSE(link.com_is_open());
    const std::size_t wire_before = port.wire().size();
    EXPECT_FALSE(link.dev_check());
    EXPECT_EQ(port.wire().size(), wire_before) << "nothing is sent on an unplugged cable";
    // With the clock still at 0, the failed check cannot have waited for a time-out.
    EXPECT_EQ(sim->now(), 0) << "reads on a vanished port fail at once";

    port.cable().plug();
    EXPECT_FALSE(link.com_is_open()) << "the old handle belongs to the device that went away";
    // The dead handle is closed before the port is opened again; only the handle from the new open
    // reaches the device.
    link.com_close();
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    EXPECT_TRUE(link.dev_check());
}

TEST_F(SimPortOsTest, CableUnplugsItselfInTheMiddleOfAnExchange) {
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    // The cable lets three bytes through and then goes, so the wire log must end in the middle of
    // the six-byte request.
    port.cable().unplug_after(3);
    EXPECT_FALSE(link.dev_check());
    EXPECT_EQ(port.wire(), Bytes(kCheckFrame.begin(), kCheckFrame.begin() + 3));
    EXPECT_FALSE(link.com_is_open());
}

TEST_F(SimPortOsTest, AFirmwareImageArrivesByteForByte) {
    std::vector<FirmwareBlock> package(4);
    for (std::size_t i = 0; i < package.size(); ++i) {
        // The pattern depends on both block and position, so swapped blocks or shifted bytes would
        // show. Block 1, for example, starts at 31 and its byte 2 is 31 + 14 = 45.
        for (std::size_t j = 0; j < kBlockSize; ++j) {
            package[i][j] = static_cast<std::uint8_t>(i * 31 + j * 7);
        }
    }
    port.device().refuse_blocks(1);
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    // The refused block must not be stored. The loop below sends block 0 again, and the image must
    // then hold four blocks, not five.
    EXPECT_FALSE(send_block(link, package[0]));
    for (const FirmwareBlock& b : package) {
        EXPECT_TRUE(send_block(link, b));
    }
    EXPECT_EQ(port.device().image(), package);
}

TEST_F(SimPortOsTest, AStuckReplyByteFailsTheExchangeAndTheNextOnesStayInStep) {
    ASSERT_NE(link.com_open(kPort, 19200), port_os::kNoHandle);
    // A delay of 250 ms is longer than the 100 ms read time-out, so the check fails while the rest
    // of its reply is still to come.
    port.device().fault_once(2, kiwel_sim::ByteFault::delay(250'000));
    EXPECT_FALSE(link.dev_check());
    // The late bytes hold up the echo of the next request; it is found behind them, and its reply too.
    EXPECT_EQ(link.dev_read_param(64), std::optional<std::uint8_t>('G'));
    EXPECT_EQ(link.dev_read_param(65), std::optional<std::uint8_t>(1));
    // A long pause lets anything still under way arrive, so a stray byte left over from the
    // earlier exchanges would upset this last read.
    sim->advance(1'000'000);
    EXPECT_EQ(link.dev_read_param(66), std::optional<std::uint8_t>(5));
}

}  // namespace

namespace {

TEST(Links, TwoCablesAtOnceEachWithItsOwnDevice) {
    // Two links over one simulated system.
    kiwel_sim::SimPortOs os;
    // The two types differ from each other and from the 'G' that the tests above read from an
    // unchanged device, so each answer shows which device gave it.
    os.add_port(com_names::com_name(5)).device().set_type('H');
    os.add_port(com_names::com_name(6)).device().set_type('K');
    Link first(os);
    Link second(os);
    ASSERT_NE(first.com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle);
    ASSERT_NE(second.com_open(com_names::com_name(6), kCableBaud), port_os::kNoHandle);
    EXPECT_EQ(first.read_value(64), std::optional<std::uint8_t>('H'));
    EXPECT_EQ(second.read_value(64), std::optional<std::uint8_t>('K'));
    EXPECT_EQ(first.port_name(), com_names::com_name(5));
    EXPECT_EQ(second.port_name(), com_names::com_name(6));

    // One cable pulled: its link knows at the failed read, the other goes on.
    os.port(com_names::com_name(6)).cable().unplug();
    EXPECT_FALSE(second.dev_check());
    // NoPort sets a vanished port apart from a device that merely did not answer.
    EXPECT_EQ(second.last_exchange(), DevExchange::NoPort);
    EXPECT_TRUE(first.dev_check());
    EXPECT_EQ(first.last_exchange(), DevExchange::Ok);
}

}  // namespace
