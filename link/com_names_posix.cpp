// SPDX-License-Identifier: GPL-3.0-or-later
// The COM names on Linux: a fixed table of device nodes.
#include <array>
#include <cstdlib>
#include <string_view>

#include "com_names.h"

namespace com_names {
namespace {

// Built-in serial ports, USB serial ports, USB modem-class ports: 32 nodes each.
constexpr int kNodesPerFamily = 32;
constexpr std::array<std::string_view, 3> kFamilies = {"ttyS", "ttyUSB", "ttyACM"};

std::string& folder_setting() {
    // A folder of one's own in place of /dev, for tests and for trying the program with simulated
    // cables: the environment variable KIWEL_DEVICE_DIR.
    static std::string folder = [] {
        const char* own = std::getenv("KIWEL_DEVICE_DIR");
        return std::string(own != nullptr && *own != '\0' ? own : "/dev");
    }();
    return folder;
}

}  // namespace

bool is_usb_port(int n) {
    const int family = (n - 1) / kNodesPerFamily;
    return n >= kFirstPort && family >= 1 && family < static_cast<int>(kFamilies.size());
}

void set_device_folder(std::string folder) {
    folder_setting() = std::move(folder);
}

const std::string& device_folder() {
    return folder_setting();
}

std::string node_of(int n) {
    const int index = n - 1;
    const auto family = static_cast<std::size_t>(index / kNodesPerFamily);
    if (index < 0 || family >= kFamilies.size()) {
        return {};
    }
    std::string path = device_folder();
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += kFamilies[family];
    path += std::to_string(index % kNodesPerFamily);
    return path;
}

std::optional<int> com_number_of_node(std::string_view node) {
    for (std::size_t family = 0; family < kFamilies.size(); ++family) {
        if (node.substr(0, kFamilies[family].size()) != kFamilies[family]) {
            continue;
        }
        const std::string_view digits = node.substr(kFamilies[family].size());
        int index = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            index = index * 10 + (c - '0');
            if (index >= kNodesPerFamily) {
                return std::nullopt;
            }
        }
        if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
            return std::nullopt;
        }
        return static_cast<int>(family) * kNodesPerFamily + index + 1;
    }
    return std::nullopt;
}

}  // namespace com_names
