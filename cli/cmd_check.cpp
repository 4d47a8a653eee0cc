// SPDX-License-Identifier: GPL-3.0-or-later
// check: firmware packages looked at without a device. No port is opened and no cable is searched for:
// it runs on a computer without the cable, before a package is copied to the bench, or in a script that
// vets downloads.
#include <iostream>
#include <string>
#include <vector>

#include "command_list.h"
#include "common.h"
#include "device_types.h"
#include "exit_status.h"
#include "package.h"
#include "prepare.h"
#include "printable.h"

namespace {

using prepare::Inspected;

// Why an inspected package is damaged or cannot be read, in a few words; "" for an undamaged one.
std::string why_damaged(const Inspected& p) {
    const package::Checked& c = p.checked;
    switch (p.fault) {
        case Inspected::Fault::None:
            return {};
        case Inspected::Fault::CannotOpen:
        case Inspected::Fault::ReadFailed:
        case Inspected::Fault::TooLarge:
            return p.message;
        case Inspected::Fault::TooFewLines:
            return texts::say(texts::check_too_few_lines, {texts::count(p.lines, texts::n_lines)});
        case Inspected::Fault::HeaderDamaged:
            return texts::say(texts::check_header_damaged, {p.message});
        case Inspected::Fault::BadLine:
            return texts::say(texts::check_bad_line, {num(c.bad_line)});
        case Inspected::Fault::NoData:
            return std::string(texts::text(texts::check_no_data));
        case Inspected::Fault::TooManyBlocks:
            return texts::say(texts::check_too_many_blocks,
                              {texts::count(c.blocks.size(), texts::n_blocks),
                               device_types::name(static_cast<std::uint8_t>(c.type)), num(c.image_blocks)});
    }
    return {};
}

// Whether the header could be read: its type, version and hardware code are known.
bool header_read(const Inspected& p) {
    switch (p.fault) {
        case Inspected::Fault::None:
        case Inspected::Fault::BadLine:
        case Inspected::Fault::NoData:
        case Inspected::Fault::TooManyBlocks:
            return true;
        default:
            break;
    }
    return false;
}

std::string model_of(const Inspected& p) {
    const int type = p.checked.type;
    return type >= 0 && type <= 0xFF ? device_types::name(static_cast<std::uint8_t>(type)) : device_types::kUnsupported;
}

// The package's one line.
std::string line_of(const std::string& file, const Inspected& p) {
    const std::string shown = printable(file);
    const package::Checked& c = p.checked;
    if (!header_read(p)) {
        if (p.fault == Inspected::Fault::CannotOpen || p.fault == Inspected::Fault::ReadFailed ||
            p.fault == Inspected::Fault::TooLarge) {
            // The system's words name the file already.
            return printable(p.message);
        }
        return texts::say(texts::check_damaged, {shown, printable(why_damaged(p))});
    }
    const std::string model = model_of(p);
    const std::string type = device_types::type_text(c.type);
    const std::string version = printable(package::utf8_from_cp1251(package::excerpt(c.version)));
    const std::string hw = num(c.hw);
    if (p.damaged()) {
        return texts::say(texts::check_damaged_blocks, {shown, model, type, version, hw, printable(why_damaged(p))});
    }
    const std::string blocks = texts::count(c.blocks.size(), texts::n_blocks);
    if (!p.image_blocks) {
        return texts::say(texts::check_unknown_type, {shown, model, type, version, hw, blocks});
    }
    if (!*p.whole()) {
        return texts::say(texts::check_short, {shown, model, type, version, hw, blocks, num(*p.image_blocks)});
    }
    return texts::say(texts::check_good, {shown, model, type, version, hw, blocks});
}

json::Document document_of(const std::string& file, const Inspected& p) {
    const package::Checked& c = p.checked;
    const bool header = header_read(p);
    const auto or_null = [header](auto value) { return header ? json::Document(value) : json::Document(); };
    const std::optional<bool> whole = p.whole();
    return json::Document{
        {"file", file},
        {"damaged", p.damaged()},
        {"why", why_damaged(p)},
        {"type", header && c.type >= 0x21 && c.type < 0x7F ? json::Document(std::string(1, static_cast<char>(c.type)))
                                                           : json::Document()},
        {"type_code", or_null(c.type)},
        {"model", header ? json::Document(model_of(p)) : json::Document()},
        {"version", header ? json::Document(package::utf8_from_cp1251(c.version)) : json::Document()},
        {"hardware", or_null(c.hw)},
        {"blocks", p.fault == Inspected::Fault::None || p.fault == Inspected::Fault::TooManyBlocks
                       ? json::Document(c.blocks.size())
                       : json::Document()},
        {"image_blocks", header && p.image_blocks ? json::Document(*p.image_blocks) : json::Document()},
        {"whole", whole ? json::Document(*whole) : json::Document()},
    };
}

}  // namespace

void cmd_check(const Options& o, Link& /*link*/) {
    std::size_t damaged = 0;
    json::Document doc = document();
    doc["packages"] = json::Document::array();
    for (const std::string& file : o.args) {
        const Inspected p = prepare::inspect(place_of(file));
        damaged += p.damaged() ? 1 : 0;
        if (o.json) {
            doc["packages"].push_back(document_of(file, p));
        } else {
            std::cout << line_of(file, p) << '\n';
        }
    }
    if (damaged == 0) {
        if (o.json) {
            std::cout << json::text(doc) << '\n';
        }
        return;
    }
    const std::string message =
        texts::say(texts::check_failed, {num(damaged), texts::count(o.args.size(), texts::n_of_packages)});
    if (o.json) {
        // One document for the run: the packages, and the failure they add up to.
        doc["error"] = {{"code", exit_status::kBadPackage},
                        {"kind", exit_status::kind_name(exit_status::kBadPackage)},
                        {"message", message}};
        std::cout << json::text(doc) << '\n';
    }
    throw CommandError(exit_status::kBadPackage, message, o.json);
}
