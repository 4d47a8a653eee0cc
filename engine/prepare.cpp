// SPDX-License-Identifier: GPL-3.0-or-later
#include "prepare.h"

#include "device_types.h"
#include "package.h"

namespace prepare {
namespace {

// The content of the package at `place`, or nothing with the fault in `fault` and its words in `message`.
template <typename Result>
std::optional<std::string> load(const files::Place& place, Result& r) {
    using Fault = typename Result::Fault;
    try {
        return package::load_content(place);
    } catch (const package::ReadError& e) {
        r.fault = Fault::ReadFailed;
        r.message = e.what();
    } catch (const package::TooLarge& e) {
        r.fault = Fault::TooLarge;
        r.message = e.what();
        r.size = e.size();
    } catch (const AppError& e) {
        r.fault = Fault::CannotOpen;
        r.message = e.what();
    }
    return std::nullopt;
}

// What package::check() found wrong with `r.checked`, and a package longer than a whole image, as
// `Result`'s faults, `not_for_device` standing for a package made for another device. False when there
// is such a fault.
template <typename Result>
bool undamaged(Result& r, typename Result::Fault not_for_device) {
    using Fault = typename Result::Fault;
    switch (r.checked.fault) {
        case package::Checked::Fault::None:
            break;
        case package::Checked::Fault::NotForDevice:
            r.fault = not_for_device;
            return false;
        case package::Checked::Fault::BadLine:
            r.fault = Fault::BadLine;
            return false;
        case package::Checked::Fault::NoData:
            r.fault = Fault::NoData;
            return false;
    }
    if (r.checked.long_image()) {
        r.fault = Fault::TooManyBlocks;
        return false;
    }
    return true;
}

}  // namespace

Prepared prepare(const files::Place& place, std::uint8_t type, std::uint8_t hw, WholeImage rule) {
    Prepared p;
    const std::optional<std::string> loaded = load(place, p);
    if (!loaded) {
        return p;
    }
    const std::string& content = *loaded;
    p.lines = package::split_lines(content).size();
    try {
        p.checked = package::check(content, type, hw);
    } catch (const AppError& e) {
        p.fault = Prepared::Fault::HeaderDamaged;
        p.message = e.what();
        return p;
    }
    if (undamaged(p, Prepared::Fault::NotForDevice) && rule == WholeImage::Required && p.checked.short_image()) {
        p.fault = Prepared::Fault::NotWholeImage;
    }
    return p;
}

std::optional<bool> Inspected::whole() const {
    if (!image_blocks || (fault != Fault::None && fault != Fault::TooManyBlocks)) {
        return std::nullopt;
    }
    return checked.blocks.size() == *image_blocks;
}

Inspected inspect(const files::Place& place) {
    Inspected p;
    const std::optional<std::string> loaded = load(place, p);
    if (!loaded) {
        return p;
    }
    const std::string& content = *loaded;
    const std::vector<std::string> lines = package::split_lines(content);
    p.lines = lines.size();
    if (p.lines < package::kMinLines) {
        p.fault = Inspected::Fault::TooFewLines;
        return p;
    }
    try {
        // The package's own type and hardware code: checked against them, it fits by its header.
        const int type = package::package_text([&] { return package::to_int(package::header_value(lines[1])); });
        p.checked.type = type;
        const int hw = package::package_text([&] { return package::to_int(package::header_value(lines[3])); });
        p.checked.hw = hw;
        p.checked = package::check(content, type, hw);
    } catch (const AppError& e) {
        p.fault = Inspected::Fault::HeaderDamaged;
        p.message = e.what();
        return p;
    }
    // A number beyond a byte is no type a device reports: no type the program knows.
    if (p.checked.type >= 0 && p.checked.type <= 0xFF) {
        p.image_blocks = device_types::image_blocks(static_cast<std::uint8_t>(p.checked.type));
    }
    p.checked.image_blocks = p.image_blocks.value_or(0);
    // Checked against its own header, a package can be made for another device only by having too few
    // lines, which was looked at above.
    undamaged(p, Inspected::Fault::TooFewLines);
    return p;
}

}  // namespace prepare
