// SPDX-License-Identifier: GPL-3.0-or-later
// The kiwel-sim program as the demo and developers use it: options, commands on standard input, and the
// device on its pseudo-terminal reached through the program's own serial code.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hex_section.h"
#include "link.h"
#include "link_calls.h"
#include "package_writer.h"
#include "params.h"
#include "sim_program.h"

namespace {

TEST(SimProgramTest, ServesTheDeviceItIsToldOfAndTakesCommands) {
    Link link;
    SimProgram sim({"--type", "H", "--version", "1.2", "--hw", "1", "--param", "2=0", "--silent-after-blocks", "2"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    ASSERT_NE(link.com_open(path, kCableBaud), port_os::kNoHandle);
    EXPECT_TRUE(link.dev_check());
    EXPECT_EQ(read_param(link, param::kType), 'H');
    EXPECT_EQ(read_param(link, param::kFwMajor), 1);
    EXPECT_EQ(read_param(link, param::kFwMinor), 2);
    EXPECT_EQ(read_param(link, param::kHwCode), 1);
    EXPECT_EQ(read_param(link, 2), 0);

    // It falls silent after two blocks; a command brings it back.
    const auto blocks = package::read_hex_section(package_writer::sample_package({'H', 2, 0, 1, "", true})).blocks;
    ASSERT_EQ(blocks.size(), 97U);
    EXPECT_TRUE(send_block(link, blocks[0]));
    EXPECT_TRUE(send_block(link, blocks[1]));
    EXPECT_FALSE(send_block(link, blocks[2]));
    EXPECT_FALSE(link.dev_check());
    EXPECT_EQ(sim.command("silent off"), "ok");
    EXPECT_TRUE(link.dev_check());
    // The third was heard, not answered; the blocks stored overwrote the firmware it ran.
    EXPECT_EQ(sim.command("image"), "image 3 version 0.0");

    // A whole image for this device: from the next command on it reports the image's version.
    for (const auto& b : blocks) {
        ASSERT_TRUE(send_block(link, b));
    }
    EXPECT_EQ(read_param(link, param::kFwMajor), 2);
    EXPECT_EQ(read_param(link, param::kFwMinor), 0);
    EXPECT_EQ(sim.command("image"), "image 100 version 2.0");

    EXPECT_EQ(sim.command("refuse 1"), "ok");
    EXPECT_FALSE(send_block(link, blocks[0]));
    EXPECT_TRUE(send_block(link, blocks[0]));
    EXPECT_EQ(sim.command("silent after 1"), "ok");
    EXPECT_TRUE(send_block(link, blocks[0]));
    EXPECT_FALSE(link.dev_check());
    EXPECT_EQ(sim.command("silent off"), "ok");
    EXPECT_EQ(sim.command("detach"), "ok");
    EXPECT_FALSE(link.dev_check());
    EXPECT_EQ(sim.command("attach"), "ok");
    EXPECT_EQ(sim.command("set 2 1"), "ok");
    EXPECT_EQ(read_param(link, 2), 1);

    // The adapter's low-latency mode, as a driver sets it, changes nothing on a cable without an adapter.
    EXPECT_EQ(sim.command("low-latency on"), "ok");
    EXPECT_EQ(read_param(link, 2), 1);
    EXPECT_EQ(sim.command("low-latency off"), "ok");

    // A setting the device keeps: the write is refused and the value stays, until it takes writes again.
    EXPECT_EQ(sim.command("keep 2 on"), "ok");
    EXPECT_FALSE(link.dev_write_param(2, 0));
    EXPECT_EQ(read_param(link, 2), 1);
    EXPECT_TRUE(link.dev_write_param(3, 2)) << "only the parameter named is kept";
    EXPECT_EQ(sim.command("keep 2 off"), "ok");
    EXPECT_TRUE(link.dev_write_param(2, 0));
    EXPECT_EQ(read_param(link, 2), 0);

    for (const char* bad : {"silent after x", "silent maybe", "refuse -1", "set 2", "keep 2", "keep 2 maybe",
                            "keep x on", "jump", "low-latency maybe"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim.command(bad).rfind("error: ", 0), 0U);
    }
    link.com_close();
    EXPECT_EQ(sim.command("quit"), "");
    EXPECT_EQ(sim.wait_exit(), 0);
}

TEST(SimProgramTest, OneDamagedReplyOnARealTerminalCostsOneExchange) {
    Link link;
    // At the real 19200 baud, through the termios backend: the next reply is hit, the block goes again
    // until it is taken, and every exchange after it is in step at its first try.
    SimProgram sim({"--paced", "--type", "H", "--version", "1.2", "--hw", "1"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    ASSERT_NE(link.com_open(path, kCableBaud), port_os::kNoHandle);
    const auto blocks = package::read_hex_section(package_writer::sample_package({'H', 2, 0, 1, "", true})).blocks;
    for (const char* fault : {"fault 1 drop", "fault 2 corrupt", "fault 3 drop", "fault 1 junk", "fault 1 delay 150",
                              "fault 1 delay 300"}) {
        SCOPED_TRACE(fault);
        ASSERT_EQ(sim.command(fault), "ok");
        int tries = 1;
        while (!send_block(link, blocks[0]) && tries < 10) {
            ++tries;
        }
        EXPECT_LE(tries, 3);
        for (std::uint8_t address : {param::kType, param::kFwMajor, param::kFwMinor, param::kHwCode}) {
            EXPECT_TRUE(link.dev_read_param(address).has_value()) << int{address};
        }
        EXPECT_EQ(link.dev_read_param(param::kType), std::optional<std::uint8_t>('H'));
    }
    // A cable that stops echoing: the exchange stops waiting for the echo at its first missing byte,
    // not after 77 time-outs, and takes what came back for the device's reply.
    ASSERT_EQ(sim.command("echo off"), "ok");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(send_block(link, blocks[0]));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(sim.command("echo on"), "ok");
    // A cable that echoes locally, and a block reply later than the wait for it: the late reply is read
    // while the line settles, and the block does not go again.
    ASSERT_EQ(sim.command("echo local"), "ok");
    ASSERT_EQ(sim.command("fault 1 delay 700"), "ok");
    EXPECT_EQ(link.dev_send_block(blocks[1]).fate, BlockFate::Unseen);
    EXPECT_EQ(link.dev_send_block(blocks[1]).fate, BlockFate::Stored);
    ASSERT_EQ(sim.command("echo line"), "ok");
    EXPECT_TRUE(send_block(link, blocks[0]));
    EXPECT_EQ(link.dev_read_param(param::kHwCode), std::optional<std::uint8_t>(1));
    EXPECT_EQ(sim.command("image").rfind("image 9 ", 0), 0U) << "each block stored once";
    for (const char* bad : {"fault 0 drop", "fault 1 bend", "fault 1 delay", "echo maybe"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(sim.command(bad).rfind("error: ", 0), 0U);
    }
    link.com_close();
}

TEST(SimProgramTest, RefusesBadOptions) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--version", "1"},
                                                                                      {"--silent-after-blocks", "0"},
                                                                                      {"--type", "300"},
                                                                                      {"--latency-timer", "0"},
                                                                                      {"--what"}}) {
        SCOPED_TRACE(args.front());
        SimProgram sim(args);
        EXPECT_EQ(sim.line(), "");
        EXPECT_EQ(sim.wait_exit(), 2);
    }
}

}  // namespace
