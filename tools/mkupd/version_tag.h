// The version tag: how a firmware image made by kiwel-mkupd tells kiwel-sim which version it carries.
//
// The last 8 bytes of the image (the last data line of the package) are
//     'K' 'W' 'V' type hardware major minor check
// where `check` makes the eight bytes add up to 0 modulo 256. When the simulated device has received a
// complete image (as many blocks in a row as its type holds: 33 for type K, 97 for the others) whose
// tag names its own type and hardware code, it reports the tag's version from then on. A real device
// knows nothing of this; it only lets the demo and the tests show the version change after an update.
#pragma once

#include <array>
#include <cstdint>
#include <numeric>
#include <optional>

#include "device_types.h"

namespace version_tag {

inline constexpr std::size_t kSize = 8;

struct Tag {
    std::uint8_t type = 0;
    std::uint8_t hw = 0;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;

    bool operator==(const Tag&) const = default;
};

inline std::array<std::uint8_t, kSize> encode(const Tag& t) {
    std::array<std::uint8_t, kSize> b = {'K', 'W', 'V', t.type, t.hw, t.major, t.minor, 0};
    const unsigned sum = std::accumulate(b.begin(), b.end() - 1, 0u);
    b[kSize - 1] = static_cast<std::uint8_t>(0x100u - (sum & 0xFFu));
    return b;
}

// The tag in the eight bytes at `bytes`, if they hold one.
inline std::optional<Tag> decode(const std::uint8_t* bytes) {
    if (bytes[0] != 'K' || bytes[1] != 'W' || bytes[2] != 'V') {
        return std::nullopt;
    }
    const unsigned sum = std::accumulate(bytes, bytes + kSize, 0u);
    if ((sum & 0xFFu) != 0) {
        return std::nullopt;
    }
    return Tag{bytes[3], bytes[4], bytes[5], bytes[6]};
}

// Blocks in a complete image for a device type.
inline std::size_t image_blocks(std::uint8_t type) {
    return device_types::image_blocks(type);
}

}  // namespace version_tag
