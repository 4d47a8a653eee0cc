// SPDX-License-Identifier: GPL-3.0-or-later
#include "com_names.h"

namespace com_names {
namespace {

constexpr std::string_view kComPrefix = "\\\\.\\COM";
constexpr std::string_view kDevicePrefix = "\\\\.\\";
constexpr std::string_view kCom = "COM";

}  // namespace

std::string com_name(int n) {
    return std::string(kComPrefix) + std::to_string(n);
}

std::optional<int> com_number(std::string_view name) {
    // Windows takes the device prefix as optional and the letters in any case.
    if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
        name.remove_prefix(kDevicePrefix.size());
    }
    // Keeps the loop below from indexing past a short name such as "CO".
    if (name.size() < kCom.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kCom.size(); ++i) {
        // Clearing bit 0x20 turns a lower-case letter into its capital: 'c' is 0x63 and becomes
        // 0x43, 'C'.
        if ((name[i] & ~0x20) != kCom[i]) {
            return std::nullopt;
        }
    }
    std::string_view digits = name.substr(kCom.size());
    // Three digits at most keep n at 999 or below, so the sum cannot overflow; the test for a
    // leading zero turns away "COM0" and "COM05".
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

std::string device_path(std::string_view name) {
    const std::optional<int> n = com_number(name);
    // "COM97" has a number, so node_of's answer stands even when it is empty; "COM101" has none
    // and comes back unchanged.
    return n ? node_of(*n) : std::string(name);
}

}  // namespace com_names
