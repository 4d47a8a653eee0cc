// SPDX-License-Identifier: GPL-3.0-or-later
// Writes firmware package files (*.upd): a header with the device type, version and hardware code, then
// the firmware image as lines of 16 hex digits under "[Hex]", nine lines to a 72-byte block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "version_tag.h"

namespace package_writer {

struct Header {
    std::uint8_t type = 'H';  // device type code, written as its decimal character code
    std::uint8_t major = 1;
    std::uint8_t minor = 0;
    std::uint8_t hw = 1;  // hardware code
    std::string comment;  // one line of plain ASCII; may be empty
    bool crlf = true;     // line ends as the maker's tools write them
};

// An image of `blocks` 72-byte blocks: `firmware` first, then 0xFF up to the version tag in the last 8
// bytes. Throws std::invalid_argument when `blocks` is 0 or `firmware` does not fit before the tag.
std::vector<std::uint8_t> make_image(const std::vector<std::uint8_t>& firmware, std::size_t blocks,
                                     const version_tag::Tag& tag);

// Made-up firmware bytes, the same for the same `bytes` and `variant` every time.
std::vector<std::uint8_t> sample_firmware(std::size_t bytes, std::uint32_t variant);

// The package text for `image`, whose size must be a multiple of 72 (std::invalid_argument otherwise,
// or when the comment is not printable ASCII).
std::string package_text(const Header& header, const std::vector<std::uint8_t>& image);

// A whole package in one call: sample firmware for the header's device, with its version tag, in as
// many blocks as the device type holds (or `blocks` when not 0).
std::string sample_package(const Header& header, std::size_t blocks = 0);

}  // namespace package_writer
