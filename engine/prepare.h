// SPDX-License-Identifier: GPL-3.0-or-later
// A package made ready for an update: loaded, checked whole against the attached device, and held to
// the device type's whole image. What the window's update button and `kiwel flash` both do before the
// first block goes out; each front end words the faults its own way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files.h"
#include "package_check.h"

namespace prepare {

struct Prepared {
    enum class Fault {
        None,           // `checked.blocks` may go to the device
        CannotOpen,     // missing, unreadable, a folder or a device; `message` says which
        ReadFailed,     // a read failed part-way
        TooLarge,       // more than package::kMaxPackageBytes: `size`
        HeaderDamaged,  // no line 2, or a header number that is none: `message` (the file has `lines`)
        NotForDevice,   // too few lines, or made for another type or hardware code
        BadLine,        // `checked.bad_line` of a block is no hex data
        NoData,         // no complete block
        NotWholeImage,  // fewer blocks than the device type's whole image (`checked.image_blocks`)
        TooManyBlocks,  // more blocks than the device type's whole image: the device cannot hold them
    };
    Fault fault = Fault::None;
    std::string message;  // CannotOpen, ReadFailed, TooLarge, HeaderDamaged: the error's text
    std::uintmax_t size = 0;
    std::size_t lines = 0;  // lines of the file, as the header counts them
    package::Checked checked;
};

// Whether a package shorter than the device type's whole image is a fault (the front end may then ask,
// or need to be told, before it sends it all the same), or may go. A package longer than the whole
// image is refused under either rule: the device has no room for the rest.
enum class WholeImage { Required, NotRequired };

// Loads the package at `place` and checks it for the device of type `type` and hardware code `hw`.
Prepared prepare(const files::Place& place, std::uint8_t type, std::uint8_t hw, WholeImage rule);

// A package looked at on its own, with no device: what its header says, its blocks, whether they make a
// whole image of the type its header names, and what is damaged in it, by the rules prepare() holds a
// package to. What is damaged here is refused for every device; what is undamaged may still be made for
// another device than the one attached.
struct Inspected {
    enum class Fault {
        None,           // undamaged: `checked` holds its header and blocks
        CannotOpen,     // missing, unreadable, a folder or a device; `message` says which
        ReadFailed,     // a read failed part-way
        TooLarge,       // more than package::kMaxPackageBytes: `size`
        TooFewLines,    // fewer lines (`lines`) than a package has: no package at all
        HeaderDamaged,  // a header number that is none, a version that is no two numbers: `message`
        BadLine,        // `checked.bad_line` of a block is no hex data
        NoData,         // no complete block
        TooManyBlocks,  // more blocks than a whole image of its type: no device of the type can hold them
    };
    Fault fault = Fault::None;
    std::string message;
    std::uintmax_t size = 0;
    std::size_t lines = 0;
    // The header's type, hardware code and version; the blocks when the hex section is undamaged.
    package::Checked checked;
    // Blocks in a whole image of the header's type; nothing for a type the program does not know.
    std::optional<std::size_t> image_blocks;

    bool damaged() const { return fault != Fault::None; }
    // Whether the blocks make a whole image of the header's type; nothing when that cannot be told (a
    // type the program does not know, or a package too damaged to count its blocks).
    std::optional<bool> whole() const;
};
Inspected inspect(const files::Place& place);

}  // namespace prepare
