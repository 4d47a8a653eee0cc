// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, closing and testing the current port, against a port layer whose steps can be made to fail.
#include <gtest/gtest.h>

#include "link.h"
#include "mock/scripted_port.h"

namespace {

// Drives a Link through opening, closing and testing its port on a ScriptedPort, which notes each
// port call as a letter in its trace and can fail the step named in `failing`. Opening is a fixed
// sequence of steps, and the new handle becomes the current one only when they have succeeded. The
// tests read the trace for the order of the steps, and the Link for what it keeps afterwards:
// handle, name, driver's answer and reason of failure.
TEST(ComOpen, SetsTheLineAndTimeOutsThenPurges) {
    ScriptedPort port;
    Link& link = port.link();
    const port_os::Handle h = link.com_open("scripted", 19200);
    ASSERT_NE(h, port_os::kNoHandle);
    EXPECT_EQ(link.handle(), h);
    // The letters stand for open, get settings, set settings, get time-outs, set time-outs and
    // purge, in that order.
    EXPECT_EQ(port.trace, "OgstTP");
    EXPECT_EQ(port.settings.baud, 19200U);
    EXPECT_EQ(port.settings.data_bits, 8);
    EXPECT_EQ(port.settings.parity, port_os::Parity::None);
    EXPECT_EQ(port.settings.stop_bits, port_os::StopBits::One);
    EXPECT_TRUE(port.settings.abort_on_error);
    // With the multipliers at zero, the limit is the constant 100 however many bytes are asked
    // for.
    EXPECT_EQ(port.timeouts.read_interval, 0U);
    EXPECT_EQ(port.timeouts.read_total_multiplier, 0U);
    EXPECT_EQ(port.timeouts.read_total_constant, 100U);
    EXPECT_EQ(port.timeouts.write_total_multiplier, 0U);
    EXPECT_EQ(port.timeouts.write_total_constant, 100U);
    EXPECT_TRUE(link.com_is_open());
    link.com_close();
    EXPECT_EQ(link.handle(), port_os::kNoHandle);
    EXPECT_FALSE(link.com_is_open());
}

TEST(ComOpen, AsksTheDriverForLowLatencyOnceAndKeepsItsAnswerWhileThePortIsOpen) {
    using port_os::LowLatency;
    for (const LowLatency answer : {LowLatency::On, LowLatency::AlreadyOn, LowLatency::NotSupported}) {
        SCOPED_TRACE(static_cast<int>(answer));
        ScriptedPort port;
        Link& link = port.link();
        port.low_latency_answer = answer;
        EXPECT_EQ(link.low_latency(), LowLatency::NotAsked);
        ASSERT_NE(link.com_open("scripted", 19200), port_os::kNoHandle);
        EXPECT_EQ(port.low_latency_requests, 1);
        EXPECT_EQ(link.low_latency(), answer) << "a refusal is no failure: the port is used as it is";
        link.com_close();
        // Closing drops the answer, so it cannot be taken for that of the next port.
        EXPECT_EQ(link.low_latency(), LowLatency::NotAsked);
    }
    // A port that does not open is not asked.
    ScriptedPort port;
    Link& link = port.link();
    // Time-outs are set late in the opening, so no request here shows that the driver is asked
    // only after that step.
    port.failing = "set_timeouts";
    EXPECT_EQ(link.com_open("scripted", 19200), port_os::kNoHandle);
    EXPECT_EQ(port.low_latency_requests, 0);
}

TEST(ComOpen, AFailedStepLeavesNothingOpenAndTheCurrentPortAloneAndSaysWhy) {
    using Kind = ComFailure::Kind;
    using port_os::ErrorKind;
    struct Case {
        const char* failing;
        const char* trace;
        ErrorKind os_kind;  // what the system says
        Kind kind;          // what is kept for the user
    };
    // When the open step fails, the system's own reason is kept, and None becomes Other. Settings
    // that cannot be read, with no system error, mean the thing opened is no serial port; a
    // refusal in a later step is SettingsRefused. The C ending a trace is the close of the
    // half-opened port; a failed open has nothing to close.
    const Case cases[] = {
        {"open", "O", ErrorKind::NoAccess, Kind::NoAccess},
        {"open", "O", ErrorKind::Busy, Kind::Busy},
        {"open", "O", ErrorKind::None, Kind::Other},
        {"get_settings", "OgC", ErrorKind::None, Kind::NotSerial},
        {"get_settings", "OgC", ErrorKind::Other, Kind::Other},
        {"set_settings", "OgsC", ErrorKind::Other, Kind::SettingsRefused},
        {"get_timeouts", "OgstC", ErrorKind::None, Kind::SettingsRefused},
        {"set_timeouts", "OgstTC", ErrorKind::None, Kind::SettingsRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ScriptedPort port;
        Link& link = port.link();
        // This port stays current, so the failing second open has something it must leave alone.
        const port_os::Handle before = link.com_open("scripted", 19200);
        ASSERT_NE(before, port_os::kNoHandle);
        EXPECT_EQ(link.last_failure().kind, Kind::None);
        port.trace.clear();
        port.failing = c.failing;
        port.error = {c.os_kind, 13, "told by the system"};
        EXPECT_EQ(link.com_open("scripted", 19200), port_os::kNoHandle);
        EXPECT_EQ(port.trace, c.trace);
        EXPECT_EQ(link.handle(), before);
        EXPECT_EQ(link.port_name(), "scripted");
        EXPECT_EQ(link.last_failure().kind, c.kind);
        EXPECT_EQ(link.last_failure().name, "scripted");
        EXPECT_EQ(link.last_failure().code, 13);
        EXPECT_EQ(link.last_failure().text, "told by the system");
        link.com_close();
        EXPECT_EQ(link.port_name(), "");
    }
}

TEST(ComOpen, OnlyNineteenThousandTwoHundredBaudIsUsable) {
    ScriptedPort port;
    Link& link = port.link();
    ASSERT_NE(link.com_open("scripted", 9600), port_os::kNoHandle);
    EXPECT_FALSE(link.com_is_open());
    link.com_close();
    ASSERT_NE(link.com_open("scripted", 19200), port_os::kNoHandle);
    EXPECT_TRUE(link.com_is_open());
    // The baud rate is read from the port at each call, not remembered from com_open.
    port.settings.baud = 38400;  // someone changed the line underneath
    EXPECT_FALSE(link.com_is_open());
}

}  // namespace
