// SPDX-License-Identifier: GPL-3.0-or-later
#include "com_names.h"

#include <gtest/gtest.h>

namespace {

// Checks how COM numbers, their Windows device names and the device nodes behind them map to one
// another, and that the folder of those nodes can be changed. The folder is state that outlives a
// test, so the fixture puts it back to /dev both before and after each one. The tests go from
// number to name, then from name to path, and then chain the two to check which numbers count as
// USB ports.
class ComNames : public ::testing::Test {
protected:
    void SetUp() override { com_names::set_device_folder("/dev"); }
    void TearDown() override { com_names::set_device_folder("/dev"); }
};

TEST_F(ComNames, NameOfEveryNumber) {
    EXPECT_EQ(com_names::com_name(7), "\\\\.\\COM7");
    EXPECT_EQ(com_names::com_name(100), "\\\\.\\COM100");
    for (int n = 1; n <= 100; ++n) {
        EXPECT_EQ(com_names::com_number(com_names::com_name(n)), n);
    }
}

TEST_F(ComNames, DevicePaths) {
    struct Case {
        const char* name;
        const char* path;
    };
    // The numbers go to the families in blocks of 32, with both edges of each block listed: COM33
    // is 33 - 33 = 0, so ttyUSB0, and COM64 is ttyUSB31. COM97 and COM100 are valid names without
    // a node and give an empty path, whereas a name that is not recognised comes back unchanged.
    const Case cases[] = {
        {"\\\\.\\COM1", "/dev/ttyS0"},
        {"\\\\.\\COM32", "/dev/ttyS31"},
        {"\\\\.\\COM33", "/dev/ttyUSB0"},
        {"\\\\.\\COM64", "/dev/ttyUSB31"},
        {"\\\\.\\COM65", "/dev/ttyACM0"},
        {"\\\\.\\COM96", "/dev/ttyACM31"},
        {"\\\\.\\COM97", ""},
        {"\\\\.\\COM100", ""},
        // Anything that is not exactly a COM name of 1 to 100 is a path as it stands.
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-cable-if00", "/dev/serial/by-id/usb-cable-if00"},
        {"\\\\.\\COM05", "\\\\.\\COM05"},
        {"\\\\.\\COM0", "\\\\.\\COM0"},
        {"\\\\.\\COM101", "\\\\.\\COM101"},
        {"\\\\.\\COM1000", "\\\\.\\COM1000"},
        {"\\\\.\\COM5 ", "\\\\.\\COM5 "},
        {"\\\\.\\COM", "\\\\.\\COM"},
        // Other spellings of a COM name that Windows takes for the same port.
        {"\\\\.\\com5", "/dev/ttyS4"},
        {"\\\\.\\Com34", "/dev/ttyUSB1"},
        {"COM5", "/dev/ttyS4"},
        {"com5", "/dev/ttyS4"},
        {"cOm65", "/dev/ttyACM0"},
        {"COM05", "COM05"},
        {"COM", "COM"},
        {"CON5", "CON5"},
        {"\\\\?\\COM5", "\\\\?\\COM5"},
        {"\\\\.\\\\.\\COM5", "\\\\.\\\\.\\COM5"},
        {"0", "0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(com_names::device_path(c.name), c.path);
    }
}

TEST_F(ComNames, UsbPortsAreThoseOfTheUsbFamilies) {
    for (int n = com_names::kFirstPort; n <= com_names::kLastPort; ++n) {
        SCOPED_TRACE(n);
        const std::string node = com_names::device_path(com_names::com_name(n));
        const bool usb = node.find("ttyUSB") != std::string::npos || node.find("ttyACM") != std::string::npos;
        EXPECT_EQ(com_names::is_usb_port(n), usb);
    }
    // Numbers just outside the range must answer false.
    EXPECT_FALSE(com_names::is_usb_port(0));
    EXPECT_FALSE(com_names::is_usb_port(101));
}

TEST_F(ComNames, DeviceFolderIsASetting) {
    com_names::set_device_folder("/tmp/ports");
    EXPECT_EQ(com_names::device_path("\\\\.\\COM5"), "/tmp/ports/ttyS4");
    // A folder given with a trailing slash must not put a double slash in the path.
    com_names::set_device_folder("/tmp/ports/");
    EXPECT_EQ(com_names::device_path("\\\\.\\COM34"), "/tmp/ports/ttyUSB1");
    // A hand-written path does not move with the folder.
    EXPECT_EQ(com_names::device_path("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
