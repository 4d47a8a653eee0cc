// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated cable: echo with and without the device, the echo filter, the plug, line pacing and the
// queue towards the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cable.h"

namespace {

using kiwel_sim::Cable;
using kiwel_sim::kByteTimeUs;
using kiwel_sim::TimeUs;
using Bytes = std::vector<std::uint8_t>;

const Bytes kCheckFrame = {0x55, 0x4D, 0x53, 0x45, 0x54, 0x39};

// For a plugged-in cable only: a byte that the cable does not take fails the test. Tests of an
// unplugged cable call send themselves.
void send_all(Cable& c, const Bytes& bytes, TimeUs at = 0) {
    for (std::uint8_t b : bytes) {
        EXPECT_TRUE(c.send(b, at));
    }
}

// Everything due by `now`, in order.
Bytes drain(Cable& c, TimeUs now) {
    Bytes out;
    // take_due hands over one byte at a time and nothing once the next is not yet due, so later
    // bytes stay queued for another call.
    while (const auto b = c.take_due(now)) {
        out.push_back(*b);
    }
    return out;
}

// Takes its own copy of the frame, so the shared constant is left as it is when the reply is
// added.
Bytes with_ack(Bytes frame) {
    frame.insert(frame.end(), {0x4D, 0x4F, 0x9C});
    return frame;
}

TEST(SimCable, EchoesEveryByteThenCarriesTheReply) {
    Cable c;
    send_all(c, kCheckFrame);
    // Without pacing or an answer time everything is due at 0, so only the queue's order puts the
    // echo ahead of the reply.
    EXPECT_EQ(drain(c, 0), with_ack(kCheckFrame));
}

TEST(SimCable, EchoesWithoutADeviceAndTheDeviceHearsNothing) {
    Cable c;
    c.detach();
    send_all(c, kCheckFrame);
    send_all(c, {'M', 's'});
    EXPECT_EQ(drain(c, 0), (Bytes{0x55, 0x4D, 0x53, 0x45, 0x54, 0x39, 'M', 's'}));
    // The echo comes from the cable, so getting one's own bytes back does not prove that a device
    // is there.
    EXPECT_TRUE(c.device().frames().empty());
    c.attach();
    send_all(c, kCheckFrame);
    EXPECT_EQ(drain(c, 0), with_ack(kCheckFrame));
}

TEST(SimCable, TheLineLogHasEveryFrameTheHostSentDeviceOrNot) {
    Cable c;
    std::vector<std::string> observed;
    c.set_line_observer([&](const kiwel_sim::Frame& f) { observed.push_back(f.describe()); });
    send_all(c, kCheckFrame, 0);
    c.detach();
    send_all(c, kCheckFrame, 100'000);
    c.unplug();
    for (std::uint8_t b : kCheckFrame) {
        // A byte refused by an unplugged cable never reaches the line, so this third check must be
        // missing from the line log.
        EXPECT_FALSE(c.send(b, 200'000));
    }
    c.plug();
    c.attach();
    send_all(c, {0x55, 0x4D, 0x52, 0x40, 0x30, 0x0F}, 300'000);
    const std::vector<std::string> expected = {"check", "check", "read 64"};
    EXPECT_EQ(observed, expected);
    ASSERT_EQ(c.line_frames().size(), 3U);
    EXPECT_EQ(c.line_frames()[1].time_us, 100'000);
    // The device heard only what came while it was attached.
    EXPECT_EQ(c.device().describe(), (std::vector<std::string>{"check", "read 64"}));
}

TEST(SimCable, EchoFilterShapesOnlyTheEcho) {
    struct Case {
        const char* name;
        // Gives the byte to echo, which may differ from the one sent, or std::nullopt for none. An
        // empty filter means the plain echo. The device hears the sent byte in either case, as the
        // case without an echo shows by its reply.
        Cable::EchoFilter filter;
        Bytes sent;
        Bytes back;
    };
    const Case cases[] = {
        {"echoes_M_but_not_s",
         [](std::uint8_t b) { return b == 's' ? std::nullopt : std::optional<std::uint8_t>(b); },
         {'M', 's'},
         {'M'}},
        {"echoes_nothing", [](std::uint8_t) { return std::optional<std::uint8_t>(); }, {'M', 's'}, {}},
        {"echoes_something_else",
         [](std::uint8_t) { return std::optional<std::uint8_t>('x'); },
         {'M', 's'},
         {'x', 'x'}},
        {"no_echo_device_still_answers",
         [](std::uint8_t) { return std::optional<std::uint8_t>(); },
         kCheckFrame,
         {0x4D, 0x4F, 0x9C}},
        {"plain_again", Cable::EchoFilter{}, {'M', 's'}, {'M', 's'}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Cable c;
        c.set_echo_filter(k.filter);
        send_all(c, k.sent);
        EXPECT_EQ(drain(c, 0), k.back);
    }
}

TEST(SimCable, UnpluggedTakesNothingAndLosesWhatWasOnTheWay) {
    Cable c;
    // Puts the reply 50 ms ahead, so that it is still on its way when the cable is pulled.
    c.device().set_answer_time(50'000);
    send_all(c, kCheckFrame);
    c.unplug();
    EXPECT_FALSE(c.plugged());
    // The echo was already due but not yet taken, and it is lost along with the reply.
    EXPECT_EQ(c.queued(), 0U);
    EXPECT_FALSE(c.send('M', 60'000));
    // Asked long after the reply's time, so the empty result means the bytes are gone and not just
    // late.
    EXPECT_FALSE(c.take_due(1'000'000).has_value());
    c.plug();
    send_all(c, kCheckFrame, 2'000'000);
    EXPECT_EQ(drain(c, 2'050'000), with_ack(kCheckFrame));
    EXPECT_EQ(c.unplug_count(), 1);
}

TEST(SimCable, UnplugsItselfAfterTheGivenNumberOfBytes) {
    Cable c;
    c.unplug_after(3);
    EXPECT_TRUE(c.send('a', 0));
    EXPECT_TRUE(c.send('b', 0));
    EXPECT_TRUE(c.plugged());
    // The third byte is still taken, and the cable unplugs after it: the limit counts bytes
    // carried, not the first one refused.
    EXPECT_TRUE(c.send('c', 0));
    EXPECT_FALSE(c.plugged());
    EXPECT_FALSE(c.send('d', 0));
    // Plugged back, the fault is spent.
    c.plug();
    // Four bytes are more than the old limit of three, so a counter that started again would
    // unplug the cable here.
    send_all(c, {'e', 'f', 'g', 'h'});
    EXPECT_TRUE(c.plugged());
}

TEST(SimCable, DetachingLosesReplyBytesStillOnTheWayButNotTheEcho) {
    Cable c;
    c.device().set_answer_time(10'000);
    send_all(c, kCheckFrame, 0);
    // Comes before the answer time of 10 ms has passed. The echo is the cable's own and stays in
    // the queue.
    c.detach();
    EXPECT_EQ(drain(c, 1'000'000), kCheckFrame);
}

TEST(SimCable, PacedLineSpacesBytesBothWays) {
    Cable c;
    c.set_paced(true);
    // The host hands over all six bytes at once; they still arrive one byte time apart.
    send_all(c, kCheckFrame, 0);
    // The check is complete only when its sixth byte has crossed the line, even though all were
    // sent at 0.
    EXPECT_EQ(c.device().frames().at(0).time_us, 6 * kByteTimeUs);
    std::vector<TimeUs> due;
    while (const auto next = c.peek()) {
        // Asks for the due time first and then takes the byte at exactly that time, so the pacing
        // is seen without guessing at a clock.
        due.push_back(next->due_us);
        c.take_due(next->due_us);
    }
    ASSERT_EQ(due.size(), 9U);
    for (std::size_t i = 0; i < due.size(); ++i) {
        SCOPED_TRACE(i);
        // Six echo bytes and three reply bytes share one line: the echo is due at byte times 1 to
        // 6 and the reply follows without a gap at 7 to 9.
        EXPECT_EQ(due[i], static_cast<TimeUs>(i + 1) * kByteTimeUs);
    }
}

TEST(SimCable, AUsbAdapterHoldsWhatComesOffTheLineUntilItsTimerRunsOut) {
    struct Case {
        const char* name;
        TimeUs timer;
        bool low_latency;
        TimeUs last_due;  // when the reply's last byte reaches the host
    };
    // The check's echo and reply (9 bytes, the last off the line at 9 byte times) go together.
    const Case cases[] = {
        {"no adapter: as they arrive", 0, false, 9 * kByteTimeUs},
        {"16 ms timer", 16'000, false, 1 * kByteTimeUs + 16'000},
        {"16 ms timer, low latency", 16'000, true, 9 * kByteTimeUs + 1'000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Cable c;
        c.set_paced(true);
        c.set_latency_timer(k.timer);
        c.set_low_latency(k.low_latency);
        send_all(c, kCheckFrame, 0);
        std::vector<TimeUs> due;
        Bytes bytes;
        while (const auto next = c.peek()) {
            due.push_back(next->due_us);
            // Taking at the time peek has just reported always yields a byte, which is why the
            // result is used without a check.
            bytes.push_back(*c.take_due(next->due_us));
        }
        EXPECT_EQ(bytes, with_ack(kCheckFrame)) << "nothing lost, nothing reordered";
        ASSERT_EQ(due.size(), 9U);
        EXPECT_EQ(due.back(), k.last_due);
        EXPECT_TRUE(std::is_sorted(due.begin(), due.end()));
    }
}

TEST(SimCable, UnpacedBytesAreDueAtOnceAndStayInLineOrder) {
    Cable c;
    // Delaying the first reply byte holds the other two behind it, so the whole reply is due at
    // 40'000.
    c.device().fault_every_reply(1, kiwel_sim::ByteFault::delay(40'000));
    send_all(c, kCheckFrame, 0);
    send_all(c, {'x'}, 1'000);
    // The echo of 'x' cannot overtake the reply still on the line before it.
    EXPECT_EQ(drain(c, 39'999), kCheckFrame);
    EXPECT_EQ(drain(c, 40'000), (Bytes{0x4D, 0x4F, 0x9C, 'x'}));
}

TEST(SimCable, DropArrivedKeepsBytesStillOnTheWay) {
    Cable c;
    c.device().set_answer_time(30'000);
    send_all(c, kCheckFrame, 0);
    // Throws away the six echo bytes, due at 0, and leaves the three reply bytes, due at 30'000. A
    // host that clears its input can therefore still receive an older reply afterwards.
    c.drop_arrived(0);
    EXPECT_EQ(c.queued(), 3U);
    EXPECT_FALSE(c.take_due(29'999).has_value());
    EXPECT_EQ(drain(c, 30'000), (Bytes{0x4D, 0x4F, 0x9C}));
}

}  // namespace
