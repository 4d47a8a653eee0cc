// SPDX-License-Identifier: GPL-3.0-or-later
// The session log against the in-process simulated device: what a user hands to support must show each
// frame, what came back, how the link judged it, and what the upload decided.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cable_search.h"
#include "com_names.h"
#include "session_log.h"
#include "sim_port_os.h"
#include "upload.h"

namespace {

using kiwel_sim::ByteFault;
using session_log::Level;

// "    1234 text" without its time, which is not what is tested.
std::string without_time(const std::string& line) {
    return line.substr(line.find(' ', line.find_first_not_of(' ')) + 1);
}

struct Line {
    Level level;
    std::string text;  // without its time
};

class SessionLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        kiwel_sim::SimPort& port = sim->add_port(com_names::com_name(5));
        port.device().set_type('H');
        port.device().set_hw_code(1);
        port.device().set_version(1, 5);
        sim.link().set_observer(&log);
    }
    void TearDown() override { sim.link().set_observer(nullptr); }

    kiwel_sim::Device& device() { return sim->port(com_names::com_name(5)).device(); }
    void open() { ASSERT_NE(sim.link().com_open(com_names::com_name(5), kCableBaud), port_os::kNoHandle); }

    // How many lines are exactly `text`.
    long count(const std::string& text) const {
        return std::count_if(lines.begin(), lines.end(), [&text](const Line& l) { return l.text == text; });
    }
    // Whether some line of `level` begins with `start`.
    bool has(Level level, const std::string& start) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const Line& l) { return l.level == level && l.text.rfind(start, 0) == 0; });
    }
    std::string all() const {
        std::string out;
        for (const Line& l : lines) {
            out += (l.level == Level::Summary ? "S " : "B ") + l.text + "\n";
        }
        return out;
    }

    kiwel_sim::ScopedSimOs sim;
    std::vector<Line> lines;
    session_log::SessionLog log{[this](Level level, const std::string& line) {
                                    lines.push_back({level, without_time(line)});
                                },
                                "test"};
};

// A block of 72 zero bytes: its frame ends in F2 DA.
const std::string kZeroFrame = "55 4D 46 " + [] {
    std::string zeros;
    for (int i = 0; i < 72; ++i) {
        zeros += "00 ";
    }
    return zeros;
}() + "F2 DA";

TEST_F(SessionLogTest, FirstLineSaysWhenTheLogBegan) {
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().text.find("test session log, started 20"), std::string::npos) << lines.front().text;
    EXPECT_NE(lines.front().text.find(" UTC"), std::string::npos);
}

TEST_F(SessionLogTest, ARefusedBlockShowsEveryAttemptItsRefusalAndTheGiveUp) {
    open();
    device().refuse_blocks(upload::kAttemptsPerBlock + 5);
    const upload::Result r = upload::send(sim.link(), std::vector<FirmwareBlock>(2));
    ASSERT_EQ(r.outcome, upload::Outcome::Refused);
    SCOPED_TRACE(all());
    EXPECT_EQ(count("upload: 2 blocks to send"), 1);
    for (int n = 1; n <= upload::kAttemptsPerBlock; ++n) {
        EXPECT_EQ(count("block 1 of 2, attempt " + std::to_string(n) + " of 10" + (n > 1 ? ", sent again" : "") +
                        ": seen: refused"),
                  1)
            << n;
    }
    EXPECT_EQ(count("block frame: refused"), upload::kAttemptsPerBlock);
    EXPECT_EQ(count("  out     " + kZeroFrame), upload::kAttemptsPerBlock);
    EXPECT_EQ(count("  in      echo " + kZeroFrame + " | reply 4D 21 6E"), upload::kAttemptsPerBlock);
    EXPECT_EQ(count("upload given up at block 1 of 2: the device refused the block every time"), 1);
    EXPECT_FALSE(has(Level::Summary, "block 2 of 2"));
    EXPECT_FALSE(has(Level::Summary, "counted as stored"));
}

TEST_F(SessionLogTest, ADamagedReplyShowsItsBytesAndWhatItWasReadAs) {
    open();
    // The code byte of the first block's acknowledgement arrives with one bit flipped: "M" "K" 9C.
    device().fault_once(2, ByteFault::corrupt(0x04));
    const upload::Result r = upload::send(sim.link(), std::vector<FirmwareBlock>(2));
    ASSERT_EQ(r.outcome, upload::Outcome::Completed);
    SCOPED_TRACE(all());
    EXPECT_EQ(count("  in      echo " + kZeroFrame + " | reply 4D 4B 9C"), 1);
    // What came, and what was made of it, apart: a guess is said to be one.
    EXPECT_EQ(count("block frame: a damaged reply, nearer the acknowledgement"), 1);
    EXPECT_EQ(count("block 1 of 2, attempt 1 of 10: seen: a damaged reply, nearer the acknowledgement"), 1);
    EXPECT_EQ(count("block 1 of 2: decided: counted as stored, on a guess: no whole acknowledgement came"), 1);
    EXPECT_EQ(count("block 2 of 2, attempt 1 of 10: seen: acknowledged"), 1);
    EXPECT_EQ(count("block 2 of 2: decided: counted as stored, as acknowledged"), 1);
    EXPECT_EQ(count("upload: all 2 blocks went; 1 of the frames got no whole reply, so what the device holds was "
                    "guessed"),
              1);
    EXPECT_FALSE(has(Level::Summary, "block 1 of 2, attempt 2"));
}

TEST_F(SessionLogTest, ASilentDeviceShowsTheEchoAloneForEveryExchange) {
    open();
    device().set_silent(true);
    struct Case {
        const char* name;
        std::function<void(Link&)> exchange;
        std::string summary;
        std::string out;
    };
    const Case cases[] = {
        {"check", [](Link& l) { l.dev_check(); }, "check: no reply", "55 4D 53 45 54 39"},
        {"read", [](Link& l) { l.dev_read_param(1); }, "read 1: no reply", "55 4D 52 01 30 D0"},
        {"write", [](Link& l) { l.dev_write_param(2, 1); }, "write 2=1: no reply", "55 4D 57 02 01 A7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        c.exchange(sim.link());
        SCOPED_TRACE(all());
        EXPECT_EQ(count(c.summary), 1);
        EXPECT_EQ(count("  out     " + c.out), 1);
        EXPECT_EQ(count("  in      echo " + c.out + " | reply -"), 1);
    }

    lines.clear();
    const upload::Result r = upload::send(sim.link(), std::vector<FirmwareBlock>(1));
    ASSERT_EQ(r.outcome, upload::Outcome::Silent);
    SCOPED_TRACE(all());
    // Two frames unanswered, then one question whether the device is there, unanswered too: the end.
    EXPECT_EQ(count("block frame: no reply"), upload::kUnseenBeforeAsking);
    EXPECT_EQ(count("block 1 of 1, attempt 2 of 10, sent again: seen: no reply"), 1);
    EXPECT_FALSE(has(Level::Summary, "not taken in")) << "no reply says nothing of what the device did";
    EXPECT_EQ(count("block 1 of 1: unanswered twice; the device does not answer"), 1);
    EXPECT_EQ(count("read 65: no reply"), 1);
    EXPECT_EQ(count("upload given up at block 1 of 1: the device stopped answering"), 1);
}

TEST_F(SessionLogTest, TheLastBlocksMissingReplyShowsTheVersionAsked) {
    open();
    // The device falls silent after the first block's acknowledgement: the last block's reply is missing.
    device().stop_answering_after(1);
    upload::send(sim.link(), std::vector<FirmwareBlock>(2), {}, {}, {},
                 upload::Versions{upload::Version{1, 6}, upload::Version{1, 5}});
    SCOPED_TRACE(all());
    // The device is asked for its version before the block goes again; the reads show, and their end.
    // That question, unanswered, is not asked again: with the second frame unanswered too, it settles
    // that the device is gone, and no other question follows.
    EXPECT_EQ(count("block 2 of 2: its reply leaves it open; asking the device for its version"), 1);
    EXPECT_EQ(count("read 65: no reply"), kReadTries);
    EXPECT_EQ(count("version: no answer"), 1);
    EXPECT_EQ(count("block 2 of 2: unanswered twice; the device does not answer"), 1);
    EXPECT_EQ(count("upload given up at block 2 of 2: the device stopped answering"), 1);
}

// A port that another program's lock keeps: the log names the lock file and, when it says, its process.
// The port layer tells these as values; the words are the log's.
TEST_F(SessionLogTest, APortKeptByALockNamesTheLockAndItsProcess) {
    struct Case {
        const char* name;
        int holder;
        std::string line;
    };
    const Case cases[] = {
        {"a lock that names its process", 4242,
         "open /dev/ttyUSB0: held by another program (error 16: busy), locked by process 4242 "
         "(/run/lock/LCK..ttyUSB0)"},
        {"a lock that cannot be read", 0,
         "open /dev/ttyUSB0: held by another program (error 16: busy), locked by another program (its lock "
         "/run/lock/LCK..ttyUSB0 cannot be read as one)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        ComFailure failure;
        failure.kind = ComFailure::Kind::Busy;
        failure.name = "/dev/ttyUSB0";
        failure.code = 16;
        failure.text = "busy";
        failure.holder = c.holder;
        failure.lock = "/run/lock/LCK..ttyUSB0";
        PortSeen seen;
        seen.kind = PortSeen::Kind::OpenFailed;
        seen.name = failure.name;
        seen.failure = &failure;
        log.port(seen);
        EXPECT_EQ(count(c.line), 1) << all();
    }
}

TEST_F(SessionLogTest, ThePortsStepsAndTheSearchAreLogged) {
    struct Case {
        const char* name;
        std::function<void(Link&)> step;
        std::vector<std::string> summary;  // lines that must be there, in this order
        std::string bytes;                 // a line of the bytes level that must be there; "" for none
    };
    const Case cases[] = {
        {"open and close",
         [](Link& l) {
             l.com_open(com_names::com_name(5), kCableBaud);
             l.com_close();
         },
         {"open " + com_names::com_name(5) + ": ok", "close " + com_names::com_name(5)},
         ""},
        {"a pulled cable",
         [this](Link& l) {
             l.com_open(com_names::com_name(5), kCableBaud);
             sim->port(com_names::com_name(5)).cable().unplug();
             l.com_is_open();
             l.dev_check();
             l.com_close();
             sim->port(com_names::com_name(5)).cable().plug();
         },
         {"open " + com_names::com_name(5) + ": ok", "port " + com_names::com_name(5) + " no longer works",
          "check: port not working"},
         ""},
        {"open of a port that is not there",
         [](Link& l) { l.com_open(com_names::com_name(7), kCableBaud); },
         {"open " + com_names::com_name(7)},
         ""},
        {"an exchange without a port",
         [](Link& l) { l.dev_check(); },
         {"check: port not working"},
         "  out     55 4D 53 45 54 39 (not sent)"},
        {"search",
         [](Link& l) { com_find_cable(l); },
         {"search for the cable: trying the ports from the highest number down",
          "search: the cable echoes on " + com_names::com_name(5) + ", port open"},
         "  search: " + com_names::com_name(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.link().com_close();
        lines.clear();
        c.step(sim.link());
        SCOPED_TRACE(all());
        auto at = lines.begin();
        for (const std::string& want : c.summary) {
            at = std::find_if(at, lines.end(), [&want](const Line& l) {
                return l.level == Level::Summary && l.text.rfind(want, 0) == 0;
            });
            EXPECT_NE(at, lines.end()) << want;
        }
        if (!c.bytes.empty()) {
            EXPECT_TRUE(has(Level::Bytes, c.bytes));
        }
    }
}

}  // namespace
