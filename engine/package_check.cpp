// SPDX-License-Identifier: GPL-3.0-or-later
#include "package_check.h"

#include <tuple>

#include "device_types.h"
#include "package.h"
#include "texts.h"

namespace package {

Checked check(const std::string& content, int type, int hw) {
    Checked c;
    const std::vector<std::string> lines = split_lines(content);
    if (lines.size() < 3) {
        throw AppError(std::string(texts::text(texts::package_no_version_line)));
    }
    std::tie(c.major, c.minor) = package_text([&] { return version_numbers(lines[2]); });
    c.version = header_value(lines[2]);
    if (lines.size() < kMinLines) {
        c.fault = Checked::Fault::NotForDevice;
        return c;
    }
    c.type = package_text([&] { return to_int(header_value(lines[1])); });
    c.hw = package_text([&] { return to_int(header_value(lines[3])); });
    if (c.type != type || c.hw != hw) {
        c.fault = Checked::Fault::NotForDevice;
        return c;
    }
    // The whole hex section is checked before anything is sent: a device flashed with a part of its
    // firmware, or with bytes the package never defined, may not start again.
    HexSection hex = read_hex_section(content);
    if (hex.bad_line != 0) {
        c.fault = Checked::Fault::BadLine;
        c.bad_line = hex.bad_line;
    } else if (hex.blocks.empty()) {
        c.fault = Checked::Fault::NoData;
    } else {
        c.blocks = std::move(hex.blocks);
        c.image_blocks = device_types::image_blocks(static_cast<std::uint8_t>(type)).value_or(0);
    }
    return c;
}

}  // namespace package
