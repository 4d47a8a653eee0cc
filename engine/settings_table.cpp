#include "settings_table.h"

#include <array>

#include "params.h"

namespace settings_table {
namespace {

// The custom cutoff voltage, in tenths of a volt: 5.5 V to 18.0 V.
constexpr int kLowestVoltage = 55;
constexpr int kHighestVoltage = 180;

std::vector<std::string> voltage_entries() {
    std::vector<std::string> entries;
    for (int tenths = kLowestVoltage; tenths <= kHighestVoltage; ++tenths) {
        entries.push_back(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
    }
    return entries;
}

const std::array<Setting, 5>& table() {
    static const std::array<Setting, 5> settings = {{
        {"cutoff", param::kCutoffMode, 0, {"6-12 NiXX ", "1-4 LiFePo", "1-4 LiPo", "в вольтах ->"}},
        {"voltage", param::kCutoffVoltage, kLowestVoltage, voltage_entries()},
        {"brake", param::kBrake, 0, {"Выключен", "Мягкий", "Жесткий"}},
        {"timing", param::kTiming, 0, {"7 градусов", "15 градусов", "22 градуса"}},
        {"direction", param::kDirection, 0, {"Вперед", "Назад"}},
    }};
    return settings;
}

}  // namespace

std::optional<int> Setting::entry_of(int value) const {
    if (value < low() || value > high()) {
        return std::nullopt;
    }
    return value - offset;
}

std::span<const Setting> all() {
    return table();
}

const Setting& cutoff() {
    return table()[0];
}
const Setting& voltage() {
    return table()[1];
}
const Setting& brake() {
    return table()[2];
}
const Setting& timing() {
    return table()[3];
}
const Setting& direction() {
    return table()[4];
}

const Setting* at(std::uint8_t address) {
    for (const Setting& s : table()) {
        if (s.address == address) {
            return &s;
        }
    }
    return nullptr;
}

const Setting* named(const std::string& name) {
    for (const Setting& s : table()) {
        if (name == s.name) {
            return &s;
        }
    }
    return nullptr;
}

}  // namespace settings_table
