// SPDX-License-Identifier: GPL-3.0-or-later
#include "prepare.h"

#include "package.h"

namespace prepare {

Prepared prepare(const std::string& path, std::uint8_t type, std::uint8_t hw, WholeImage rule) {
    Prepared p;
    std::string content;
    try {
        content = package::load_content(path);
    } catch (const package::ReadError& e) {
        p.fault = Prepared::Fault::ReadFailed;
        p.message = e.what();
        return p;
    } catch (const package::TooLarge& e) {
        p.fault = Prepared::Fault::TooLarge;
        p.message = e.what();
        p.size = e.size();
        return p;
    } catch (const AppError& e) {
        p.fault = Prepared::Fault::CannotOpen;
        p.message = e.what();
        return p;
    }
    p.lines = package::split_lines(content).size();
    try {
        p.checked = package::check(content, type, hw);
    } catch (const AppError& e) {
        p.fault = Prepared::Fault::HeaderDamaged;
        p.message = e.what();
        return p;
    }
    switch (p.checked.fault) {
        case package::Checked::Fault::None:
            break;
        case package::Checked::Fault::NotForDevice:
            p.fault = Prepared::Fault::NotForDevice;
            return p;
        case package::Checked::Fault::BadLine:
            p.fault = Prepared::Fault::BadLine;
            return p;
        case package::Checked::Fault::NoData:
            p.fault = Prepared::Fault::NoData;
            return p;
    }
    if (p.checked.long_image()) {
        p.fault = Prepared::Fault::TooManyBlocks;
    } else if (rule == WholeImage::Required && p.checked.short_image()) {
        p.fault = Prepared::Fault::NotWholeImage;
    }
    return p;
}

}  // namespace prepare
