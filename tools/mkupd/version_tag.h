// SPDX-License-Identifier: GPL-3.0-or-later
// The version tag: how a firmware image made by kiwel-mkupd tells kiwel-sim which version it carries.
//
// The last 8 bytes of the image (the last data line of the package) are
//     'K' 'W' type hardware major minor crc-high crc-low
// where the CRC-16 (the one block frames carry) covers every byte of the image before it, the tag's own
// first six bytes included. When the simulated device has received a complete image (as many blocks in
// a row as its type holds: 33 for type K, 97 for the others) whose CRC holds and whose tag names its own
// type and hardware code, it reports the tag's version from then on. An image with a block missing,
// twice or out of place fails the CRC. A real device knows nothing of this; it only lets the demo and
// the tests show the version change after an update, and only after an exact one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "crc16.h"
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

// The CRC-16 of `size` bytes.
inline std::uint16_t image_crc(const std::uint8_t* bytes, std::size_t size) {
    std::uint16_t crc = kCrc16Start;
    for (std::size_t i = 0; i < size; ++i) {
        crc = crc16_update(crc, bytes[i]);
    }
    return crc;
}

// Writes the tag into the last kSize bytes of the image of `size` bytes at `image` (size >= kSize),
// its CRC over everything before it last.
inline void seal(std::uint8_t* image, std::size_t size, const Tag& t) {
    std::uint8_t* tag = image + size - kSize;
    const std::array<std::uint8_t, kSize - 2> head = {'K', 'W', t.type, t.hw, t.major, t.minor};
    for (std::size_t i = 0; i < head.size(); ++i) {
        tag[i] = head[i];
    }
    const std::uint16_t crc = image_crc(image, size - 2);
    tag[kSize - 2] = static_cast<std::uint8_t>(crc >> 8);
    tag[kSize - 1] = static_cast<std::uint8_t>(crc & 0xFFU);
}

// The tag of the image of `size` bytes at `image`, if it ends in one and its CRC holds.
inline std::optional<Tag> read(const std::uint8_t* image, std::size_t size) {
    if (size < kSize) {
        return std::nullopt;
    }
    const std::uint8_t* tag = image + size - kSize;
    if (tag[0] != 'K' || tag[1] != 'W') {
        return std::nullopt;
    }
    const std::uint16_t crc = image_crc(image, size - 2);
    if (tag[kSize - 2] != (crc >> 8) || tag[kSize - 1] != (crc & 0xFFU)) {
        return std::nullopt;
    }
    return Tag{tag[2], tag[3], tag[4], tag[5]};
}

// Blocks in a complete image for a device type. A made-up device of a type the program does not know
// (the simulator can be one) holds as many as the program's usual types.
inline constexpr std::size_t kMadeUpTypeBlocks = 97;
inline std::size_t image_blocks(std::uint8_t type) {
    return device_types::image_blocks(type).value_or(kMadeUpTypeBlocks);
}

}  // namespace version_tag
