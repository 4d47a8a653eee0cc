#include "com_names.h"

#include <cstdlib>

namespace com_names {
namespace {

constexpr std::string_view kComPrefix = "\\\\.\\COM";
constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kCom = "COM";
constexpr int kNodesPerFamily = 32;
constexpr int kFamilies = 3;  // built-in serial ports, USB serial ports, USB modem-class ports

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

std::string com_name(int n) {
    return std::string(kComPrefix) + std::to_string(n);
}

std::optional<int> com_number(std::string_view name) {
    // Windows takes the device prefix as optional and the letters in any case.
    if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
        name.remove_prefix(kDevicePrefix.size());
    }
    if (name.size() < kCom.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kCom.size(); ++i) {
        if ((name[i] & ~0x20) != kCom[i]) {
            return std::nullopt;
        }
    }
    std::string_view digits = name.substr(kCom.size());
    if (digits.empty() || digits.size() > 3 || digits.front() == '0') {
        return std::nullopt;
    }
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    if (n < kFirstPort || n > kLastPort) {
        return std::nullopt;
    }
    return n;
}

bool is_usb_port(int n) {
    const int family = (n - 1) / kNodesPerFamily;
    return n >= kFirstPort && family >= 1 && family < kFamilies;
}

std::string device_path(std::string_view name) {
    const std::optional<int> n = com_number(name);
    return n ? node_of(*n) : std::string(name);
}

void set_device_folder(std::string folder) {
    folder_setting() = std::move(folder);
}

const std::string& device_folder() {
    return folder_setting();
}

}  // namespace com_names
