// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports of a Linux system as sysfs describes them, on a small copy of sysfs: USB adapters
// with their ids, names and driver, built-in ports with and without a chip, and terminals that are no
// serial port at all.
#include <gtest/gtest.h>

#include <fstream>

#include "port_list.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class PortList : public ::testing::Test {
protected:
    fs::path sys() const { return dir.path() / "sys"; }

    void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << '\n';
    }
    // /sys/class/tty/NAME, its device at `device` (below /sys/devices) driven by `driver`.
    void tty(const std::string& name, const std::string& device, const std::string& driver) {
        const fs::path entry = sys() / "class/tty" / name;
        fs::create_directories(entry);
        if (device.empty()) {
            return;
        }
        const fs::path target = sys() / "devices" / device;
        fs::create_directories(target);
        fs::create_directories(sys() / "bus/drivers" / driver);
        fs::create_symlink(fs::relative(target, entry), entry / "device");
        fs::create_symlink(fs::relative(sys() / "bus/drivers" / driver, target), target / "driver");
    }
    void usb_device(const std::string& folder, const char* vid, const char* pid, const char* maker, const char* product,
                    const char* serial) {
        const fs::path d = sys() / "devices" / folder;
        write(d / "idVendor", vid);
        write(d / "idProduct", pid);
        if (maker != nullptr) {
            write(d / "manufacturer", maker);
        }
        write(d / "product", product);
        if (serial != nullptr) {
            write(d / "serial", serial);
        }
    }

    TempDir dir;
};

TEST_F(PortList, WhatSysfsTellsOfEachPort) {
    // An FTDI cable: the tty below the adapter's interface, below the USB device.
    tty("ttyUSB0", "pci0/usb1/1-2/1-2:1.0/ttyUSB0", "ftdi_sio");
    usb_device("pci0/usb1/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
    // A board with a modem-class port, without a serial number.
    tty("ttyACM0", "pci0/usb1/1-3/1-3:1.0", "cdc_acm");
    usb_device("pci0/usb1/1-3", "2341", "0043", "Arduino (www.arduino.cc)", "Arduino Uno", nullptr);
    // Built-in ports: one with a chip (type 4, a 16550A), one a placeholder (type 0).
    tty("ttyS0", "platform/serial8250/tty/ttyS0", "serial8250");
    write(sys() / "class/tty/ttyS0/type", "4");
    tty("ttyS1", "platform/serial8250/tty/ttyS1", "serial8250");
    write(sys() / "class/tty/ttyS1/type", "0");
    // A serial port without a COM name, and terminals that are no serial ports.
    tty("ttyAMA0", "platform/uart0/tty/ttyAMA0", "uart-pl011");
    tty("tty0", "", "");
    tty("console", "", "");
    tty("ptmx", "", "");

    const std::vector<port_list::Port> ports = port_list::ports_in(sys() / "class/tty", "/dev");
    ASSERT_EQ(ports.size(), 4U);

    EXPECT_EQ(ports[0].name, "\\\\.\\COM1");
    EXPECT_EQ(ports[0].path, "/dev/ttyS0");
    EXPECT_EQ(ports[0].driver, "serial8250");
    EXPECT_EQ(port_list::usb_ids(ports[0]), "");

    EXPECT_EQ(ports[1].name, "\\\\.\\COM33");
    EXPECT_EQ(ports[1].path, "/dev/ttyUSB0");
    EXPECT_EQ(port_list::usb_ids(ports[1]), "0403:6001");
    EXPECT_EQ(ports[1].maker, "FTDI");
    EXPECT_EQ(ports[1].product, "FT232R USB UART");
    EXPECT_EQ(ports[1].serial, "A50285BI");
    EXPECT_EQ(ports[1].driver, "ftdi_sio");

    EXPECT_EQ(ports[2].name, "\\\\.\\COM65");
    EXPECT_EQ(port_list::usb_ids(ports[2]), "2341:0043");
    EXPECT_EQ(ports[2].product, "Arduino Uno");
    EXPECT_EQ(ports[2].serial, "");
    EXPECT_EQ(ports[2].driver, "cdc_acm");

    EXPECT_EQ(ports[3].name, "/dev/ttyAMA0");
    EXPECT_EQ(ports[3].path, "/dev/ttyAMA0");
}

TEST_F(PortList, NoSysfsNoPorts) {
    EXPECT_TRUE(port_list::ports_in(sys() / "class/tty", "/dev").empty());
}

}  // namespace
