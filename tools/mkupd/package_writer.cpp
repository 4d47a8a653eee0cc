// SPDX-License-Identifier: GPL-3.0-or-later
#include "package_writer.h"

#include <cstdio>
#include <stdexcept>

#include "protocol.h"

namespace package_writer {

namespace {
// Builds the firmware image and the text of the package around it. make_image() pads the firmware
// to whole blocks and seals the version tag into the end, and package_text() writes a header and
// the image as hex lines. sample_package() chains the two over generated bytes. Nothing here keeps
// state, so equal arguments give equal text, and input that doesn't fit is refused with
// std::invalid_argument.
constexpr std::size_t kBlock = kBlockSize;
constexpr std::size_t kLine = 8;
}  // namespace

std::vector<std::uint8_t> make_image(const std::vector<std::uint8_t>& firmware, std::size_t blocks,
                                     const version_tag::Tag& tag) {
    // Also protects the subtraction below: with a size of 0, taking off the tag's size would wrap
    // round to a huge limit.
    if (blocks == 0) {
        throw std::invalid_argument("an image needs at least one block");
    }
    const std::size_t size = blocks * kBlock;
    if (firmware.size() > size - version_tag::kSize) {
        throw std::invalid_argument("the firmware (" + std::to_string(firmware.size()) + " bytes) does not fit in " +
                                    std::to_string(blocks) + " blocks with the version tag (" +
                                    std::to_string(size - version_tag::kSize) + " bytes)");
    }
    std::vector<std::uint8_t> image(size, 0xFF);
    std::copy(firmware.begin(), firmware.end(), image.begin());
    // The size check above has kept the firmware clear of the tag's bytes. With 97 blocks the
    // image has 6984 bytes, of which 6976 can be firmware.
    version_tag::seal(image.data(), image.size(), tag);
    return image;
}

std::vector<std::uint8_t> sample_firmware(std::size_t bytes, std::uint32_t variant) {
    std::vector<std::uint8_t> out(bytes);
    // The variant changes the starting state, and with it the sequence. The length plays no part,
    // so a shorter result is the beginning of a longer one.
    std::uint32_t x = 0x9E3779B9u ^ variant;
    for (auto& b : out) {
        // xorshift32: cheap, and the same on every machine.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

std::string package_text(const Header& header, const std::vector<std::uint8_t>& image) {
    // Whole blocks also mean whole lines, 72 / 8 = 9 for each block, so the loop below never reads
    // past the image.
    if (image.empty() || image.size() % kBlock != 0) {
        throw std::invalid_argument("an image is a whole number of 72-byte blocks");
    }
    for (char c : header.comment) {
        // Refuses line breaks, which would start a new header line. Bytes above 127 fail too,
        // whether char is signed (below the space) or unsigned (above the tilde).
        if (c < ' ' || c > '~') {
            throw std::invalid_argument("the comment must be one line of plain ASCII");
        }
    }
    const std::string eol = header.crlf ? "\r\n" : "\n";
    std::string text;
    text.reserve(image.size() / kLine * (2 * kLine + eol.size()) + 200);
    text += "Tervan Kiwel firmware package" + eol;
    text += "Device=" + std::to_string(header.type) + eol;
    text += "Version=" + std::to_string(header.major) + "." + std::to_string(header.minor) + eol;
    text += "Hardware=" + std::to_string(header.hw) + eol;
    text += "Comment=" + header.comment + eol;
    text += "[Hex]" + eol;
    for (std::size_t i = 0; i < image.size(); i += kLine) {
        // Room for 16 digits and a terminator. Each snprintf ends its pair with a zero that the
        // next pair overwrites; the last one lands in the 17th place and is not appended.
        char digits[2 * kLine + 1];
        for (std::size_t k = 0; k < kLine; ++k) {
            std::snprintf(digits + 2 * k, 3, "%02X", image[i + k]);
        }
        text.append(digits, 2 * kLine);
        text += eol;
    }
    return text;
}

std::string sample_package(const Header& header, std::size_t blocks) {
    if (blocks == 0) {
        blocks = version_tag::image_blocks(header.type);
    }
    const version_tag::Tag tag{header.type, header.hw, header.major, header.minor};
    // Packs the four header values into separate bytes, so changing one of them changes the seed:
    // type 72, hardware 1, version 1.0 gives 0x48010100.
    const std::uint32_t variant = (std::uint32_t{header.type} << 24) | (std::uint32_t{header.hw} << 16) |
                                  (std::uint32_t{header.major} << 8) | header.minor;
    // Three quarters of the space is "code", the rest stays erased, as in a real image.
    const std::size_t used = blocks * kBlock * 3 / 4;
    return package_text(header, make_image(sample_firmware(used, variant), blocks, tag));
}

}  // namespace package_writer
