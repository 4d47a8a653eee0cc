// SPDX-License-Identifier: GPL-3.0-or-later
// The serial ports of a Linux system, from sysfs: /sys/class/tty/NAME is there for every terminal, and
// has a "device" link for those that a driver made for hardware. For a USB adapter, one of the folders
// above the device is the USB device, with its ids, names and serial number.
#include <algorithm>
#include <fstream>

#include "com_names.h"
#include "port_list.h"

namespace port_list {
namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs file, "" when there is none.
std::string attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

std::optional<std::uint16_t> hex16(const std::string& text) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

Port describe(const fs::directory_entry& tty, const fs::path& dev) {
    Port p;
    const std::string node = tty.path().filename().string();
    p.path = (dev / node).string();
    const std::optional<int> n = com_names::com_number_of_node(node);
    p.name = n ? com_names::com_name(*n) : p.path;
    std::error_code ec;
    const fs::path device = fs::canonical(tty.path() / "device", ec);
    if (ec) {
        return p;
    }
    p.driver = fs::canonical(device / "driver", ec).filename().string();
    // The USB device: the nearest folder above with a vendor id (an adapter's interface and port sit below it).
    for (fs::path up = device; !up.empty() && up != up.root_path(); up = up.parent_path()) {
        if (fs::exists(up / "idVendor", ec)) {
            p.vid = hex16(attribute(up / "idVendor"));
            p.pid = hex16(attribute(up / "idProduct"));
            p.maker = attribute(up / "manufacturer");
            p.product = attribute(up / "product");
            p.serial = attribute(up / "serial");
            break;
        }
    }
    return p;
}

// Whether the terminal `tty` is a serial port: made by a driver for hardware, and for a built-in UART
// one with a chip behind it.
bool is_serial_port(const fs::directory_entry& tty) {
    std::error_code ec;
    if (!fs::exists(tty.path() / "device", ec)) {
        return false;
    }
    const fs::path type = tty.path() / "type";
    return !fs::exists(type, ec) || attribute(type) != "0";
}

// The ports of a device folder other than /dev: a folder of links to terminals, for tests and for
// simulated cables; only the COM names mean anything there.
std::vector<Port> ports_of_folder() {
    std::vector<Port> out;
    for (int n = com_names::kFirstPort; n <= com_names::kLastPort; ++n) {
        const std::string path = com_names::node_of(n);
        std::error_code ec;
        if (!path.empty() && fs::is_character_file(path, ec)) {
            out.push_back(Port{com_names::com_name(n), path, {}, {}, {}, {}, {}, {}});
        }
    }
    return out;
}

}  // namespace

std::vector<Port> ports_in(const fs::path& sys_class_tty, const fs::path& dev) {
    std::vector<Port> out;
    std::error_code ec;
    for (const fs::directory_entry& tty : fs::directory_iterator(sys_class_tty, ec)) {
        if (is_serial_port(tty)) {
            out.push_back(describe(tty, dev));
        }
    }
    // COM names in their order, then the other ports by path.
    std::sort(out.begin(), out.end(), [](const Port& a, const Port& b) {
        const auto na = com_names::com_number(a.name);
        const auto nb = com_names::com_number(b.name);
        if (na.has_value() != nb.has_value()) {
            return na.has_value();
        }
        return na ? *na < *nb : a.path < b.path;
    });
    return out;
}

std::vector<Port> ports() {
    if (fs::path(com_names::device_folder()) != fs::path("/dev")) {
        return ports_of_folder();
    }
    return ports_in("/sys/class/tty", "/dev");
}

}  // namespace port_list
