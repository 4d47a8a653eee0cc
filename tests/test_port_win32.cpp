// SPDX-License-Identifier: GPL-3.0-or-later
// The Win32 backend of the port layer, under Wine, against kiwel-sim: the test script points COM
// ports of the Wine prefix at the simulator's pseudo-terminals and names them in the environment.
//   KIWEL_TEST_PORT     a cable with a Kiwel 20 (type H, hardware 1) on it
//   KIWEL_TEST_UNPLUG   a cable that comes out after 20 bytes from the program
// Without them these tests are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "com_names.h"
#include "link.h"
#include "link_calls.h"
#include "params.h"
#include "port_list.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class Win32Port : public ::testing::Test {
protected:
    void SetUp() override {
        port = env("KIWEL_TEST_PORT");
        if (port.empty()) {
            GTEST_SKIP() << "KIWEL_TEST_PORT names no simulated port";
        }
    }
    void TearDown() override { link.com_close(); }

    std::string port;
    Link link;
};

TEST(Win32Names, ComNamesAreOpenedAsWindowsTakesThem) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"\\\\.\\COM5", "\\\\.\\COM5"}, {"\\\\.\\com5", "\\\\.\\COM5"},   {"COM5", "\\\\.\\COM5"},
        {"com12", "\\\\.\\COM12"},      {"\\\\.\\COM97", "\\\\.\\COM97"}, {"C:\\ports\\x", "C:\\ports\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(com_names::device_path(c.name), c.path);
    }
}

TEST(Win32PortList, IdsAndSerialNumbersFromTheDeviceRecords) {
    struct Case {
        const wchar_t* hardware_id;
        const char* ids;
    };
    const Case ids[] = {
        {L"USB\\VID_0403&PID_6001&REV_0600", "0403:6001"},
        {L"FTDIBUS\\COMPORT&VID_0403&PID_6015", "0403:6015"},
        {L"USB\\VID_10C4&PID_EA60", "10c4:ea60"},
        {L"ACPI\\PNP0501", ""},
        {L"USB\\VID_04&PID_6001", ""},
    };
    for (const Case& c : ids) {
        port_list::Port p;
        port_list::read_hardware_id(c.hardware_id, p);
        EXPECT_EQ(port_list::usb_ids(p), c.ids);
    }
    EXPECT_EQ(port_list::serial_of_instance(L"USB\\VID_0403&PID_6001\\A50285BI"), "A50285BI");
    // Windows makes up an id with "&" for a device without a serial number.
    EXPECT_EQ(port_list::serial_of_instance(L"USB\\VID_2341&PID_0043\\5&1C2B3A4&0&2"), "");
    EXPECT_EQ(port_list::serial_of_instance(L"ACPI\\PNP0501\\1"), "");
}

TEST_F(Win32Port, OpensAtNineteenThousandTwoHundredEightNOneWithTheTimeouts) {
    ASSERT_NE(link.com_open(port, 19200), port_os::kNoHandle) << link.last_failure().text;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(reinterpret_cast<HANDLE>(link.handle()), &dcb));
    EXPECT_EQ(dcb.BaudRate, 19200U);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    COMMTIMEOUTS t{};
    ASSERT_TRUE(GetCommTimeouts(reinterpret_cast<HANDLE>(link.handle()), &t));
    EXPECT_EQ(t.ReadIntervalTimeout, 0U);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0U);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 100U);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0U);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 100U);
    EXPECT_TRUE(link.com_is_open());
}

TEST_F(Win32Port, ThePortGoesBackAsItWasFound) {
    // Another program left the port at 9600 baud, 7E1, with time-outs of its own.
    const auto open_raw = [this] {
        return CreateFileA(com_names::device_path(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    };
    HANDLE raw = open_raw();
    ASSERT_NE(raw, INVALID_HANDLE_VALUE);
    DCB before{};
    before.DCBlength = sizeof before;
    ASSERT_TRUE(GetCommState(raw, &before));
    before.BaudRate = 9600;
    before.ByteSize = 7;
    before.Parity = EVENPARITY;
    ASSERT_TRUE(SetCommState(raw, &before));
    COMMTIMEOUTS theirs{};
    theirs.ReadIntervalTimeout = 7;
    theirs.ReadTotalTimeoutConstant = 321;
    ASSERT_TRUE(SetCommTimeouts(raw, &theirs));
    CloseHandle(raw);

    ASSERT_NE(link.com_open(port, 19200), port_os::kNoHandle) << link.last_failure().text;
    link.com_close();

    raw = open_raw();
    ASSERT_NE(raw, INVALID_HANDLE_VALUE);
    DCB after{};
    after.DCBlength = sizeof after;
    EXPECT_TRUE(GetCommState(raw, &after));
    CloseHandle(raw);
    // Under Wine, a port keeps its speed from one handle to the next, but not its character format, and
    // its time-outs belong to each handle: the speed is what shows the state put back.
    EXPECT_EQ(after.BaudRate, 9600U);
}

TEST_F(Win32Port, HeldExclusively) {
    ASSERT_NE(link.com_open(port, 19200), port_os::kNoHandle);
    const port_os::Handle first = link.handle();
    EXPECT_EQ(link.com_open(port, 19200), port_os::kNoHandle);
    EXPECT_EQ(link.last_failure().kind, ComFailure::Kind::Busy) << link.last_failure().text;
    EXPECT_FALSE(link.last_failure().text.empty());
    EXPECT_EQ(link.handle(), first);
}

TEST_F(Win32Port, AMissingPortIsNotFound) {
    EXPECT_EQ(link.com_open("\\\\.\\COM77", 19200), port_os::kNoHandle);
    EXPECT_EQ(link.last_failure().kind, ComFailure::Kind::NotFound) << link.last_failure().text;
}

TEST_F(Win32Port, AReadWaitsAHundredMillisecondsForNothing) {
    ASSERT_NE(link.com_open(port, 19200), port_os::kNoHandle);
    const auto start = Clock::now();
    EXPECT_EQ(read_byte(link), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, 80);
    EXPECT_LT(waited, 1000);
}

TEST_F(Win32Port, PurgeDropsWhatHasArrived) {
    ASSERT_NE(link.com_open(port, 19200), port_os::kNoHandle);
    write_byte(link, 'M');
    write_byte(link, 's');
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    link.com_purge();
    const auto start = Clock::now();
    EXPECT_EQ(read_byte(link), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80)) << "a byte was left after the purge";
}

TEST_F(Win32Port, TheDeviceAnswersAndABadByteCostsOneExchange) {
    ASSERT_NE(link.com_open(port, 19200), port_os::kNoHandle);
    EXPECT_TRUE(link.dev_check());
    EXPECT_EQ(link.read_value(param::kType), std::optional<std::uint8_t>('H'));
    EXPECT_EQ(link.read_value(param::kHwCode), std::optional<std::uint8_t>(1));
    FirmwareBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 3);
    }
    EXPECT_TRUE(send_block(link, block));
    // A value the device does not take: the negative reply, read whole, and the next exchange in step.
    EXPECT_FALSE(link.dev_write_param(param::kBrake, 9));
    EXPECT_EQ(link.dev_read_param(param::kType), std::optional<std::uint8_t>('H'));
}

TEST_F(Win32Port, APulledCableLeavesThePortUnusable) {
    const std::string unplugging = env("KIWEL_TEST_UNPLUG");
    if (unplugging.empty()) {
        GTEST_SKIP() << "KIWEL_TEST_UNPLUG names no port";
    }
    ASSERT_NE(link.com_open(unplugging, 19200), port_os::kNoHandle);
    EXPECT_TRUE(link.dev_check());
    EXPECT_TRUE(link.read_value(param::kType).has_value());
    // The cable comes out during this exchange.
    EXPECT_FALSE(send_block(link, FirmwareBlock{}));
    EXPECT_EQ(link.last_exchange(), DevExchange::NoPort);
    EXPECT_FALSE(link.com_is_open());
}

}  // namespace
