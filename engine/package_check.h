// SPDX-License-Identifier: GPL-3.0-or-later
// A package checked whole before anything is sent: its header against the attached device and every
// block of its hex section.
#pragma once

#include <string>
#include <vector>

#include "hex_section.h"

namespace package {

struct Checked {
    enum class Fault {
        None,          // `blocks` may go to the device
        NotForDevice,  // too few lines, or made for another device type or hardware code
        BadLine,       // line `bad_line` of a block is no hex data
        NoData,        // no complete block
    };
    Fault fault = Fault::None;
    int bad_line = 0;
    int type = 0;  // the header's device type and hardware code (when the header has them)
    int hw = 0;
    std::string version;  // the header's version text (Windows-1251)
    int major = 0;        // its two numbers: what the device must report after the update
    int minor = 0;
    std::vector<FirmwareBlock> blocks;
    // Blocks in a whole image for the device's type; 0 for a type the program does not know.
    std::size_t image_blocks = 0;

    // A package with fewer blocks than a whole image (a download that broke off, say), or with more
    // (two packages run together, a damaged file). Sent, it would leave the device with firmware that
    // is not its image.
    bool short_image() const { return fault == Fault::None && blocks.size() < image_blocks; }
    bool long_image() const { return fault == Fault::None && image_blocks != 0 && blocks.size() > image_blocks; }
    bool not_whole_image() const { return short_image() || long_image(); }
};

// Checks the package `content` for the device of type `type` and hardware code `hw`, in the order the
// upload has always checked: a package without a line 2 throws AppError("List index out of bounds (2)"),
// a version line without two numbers and a type or hardware code that is no number throw AppError
// (the package's text decoded from Windows-1251), each in the run's language; every other fault comes
// back in `fault`.
Checked check(const std::string& content, int type, int hw);

}  // namespace package
