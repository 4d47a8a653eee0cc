// The COM names on Linux: a fixed table of device nodes.
#include <array>
#include <string_view>

#include "com_names.h"

namespace com_names {

std::string node_of(int n) {
    constexpr int kNodesPerFamily = 32;
    constexpr std::array<std::string_view, 3> kFamilies = {"ttyS", "ttyUSB", "ttyACM"};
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

}  // namespace com_names
