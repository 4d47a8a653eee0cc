// SPDX-License-Identifier: GPL-3.0-or-later
#include "update_words.h"

#include "device_types.h"
#include "package.h"
#include "texts.h"

namespace update_words {
namespace {

std::string n(std::size_t value) {
    return std::to_string(value);
}

// The place quoted as the front end's language quotes a name: «Режим» → «Прошивка», or kiwel's
// command as it is typed.
std::string place_text(const Place& place) {
    if (place.front == Front::Kiwel) {
        return place.path.empty() ? std::string() : place.path.front();
    }
    std::string out;
    for (const std::string& step : place.path) {
        if (!out.empty()) {
            out += " → ";
        }
        out += texts::say(texts::upd_quoted, {step});
    }
    return out;
}

const Text& by_front(Front front, const Text& window, const Text& page, const Text& kiwel) {
    switch (front) {
        case Front::Window:
            return window;
        case Front::Page:
            return page;
        case Front::Kiwel:
            break;
    }
    return kiwel;
}

std::string again(const Place& place) {
    return texts::say(by_front(place.front, texts::upd_again_window, texts::upd_again_page, texts::upd_again_kiwel),
                      {place_text(place)});
}

std::string plug_again(const Place& place) {
    return std::string(
        texts::text(by_front(place.front, texts::upd_plug_window, texts::upd_plug_page, texts::upd_plug_kiwel)));
}

std::string joined(std::initializer_list<std::string_view> parts, std::string_view between) {
    std::string out;
    for (const std::string_view part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += between;
        }
        out += part;
    }
    return out;
}

const Text& held_text(upload::Held held) {
    switch (held) {
        case upload::Held::Unchanged:
            return texts::upd_held_unchanged;
        case upload::Held::MayHaveChanged:
            return texts::upd_held_may_have_changed;
        case upload::Held::Unconfirmed:
            return texts::upd_held_unconfirmed;
        case upload::Held::Incomplete:
            break;
    }
    return texts::upd_held_incomplete;
}

// A refusal's words: its title and why, then that nothing went.
Words refusal(const Text& title, std::string what) {
    Words w;
    w.title = texts::text(title);
    w.what = std::move(what);
    w.holds = texts::text(texts::pkg_nothing_sent);
    w.warning = true;
    return w;
}

std::string model_of(long long type) {
    return type >= 0 && type <= 0xFF ? device_types::name(static_cast<std::uint8_t>(type)) : device_types::kUnsupported;
}

// The faults a package has whatever device it goes to, alike for both kinds of check.
Words damage(std::string_view name, const std::string& message, std::uintmax_t size, std::size_t lines,
             bool cannot_open, bool read_failed, bool too_large, bool header) {
    if (cannot_open) {
        // The system's words, which name the file.
        return refusal(texts::pkg_title_not_opened, message);
    }
    if (read_failed) {
        return refusal(texts::pkg_title_not_opened, texts::say(texts::pkg_cannot_open, {name}));
    }
    if (too_large) {
        return refusal(texts::pkg_title_not_update,
                       texts::say(texts::pkg_too_large, {name, texts::count(size, texts::n_bytes)}));
    }
    if (header) {
        return refusal(texts::pkg_title_damaged, texts::say(texts::pkg_header_damaged, {name, message}));
    }
    return refusal(texts::pkg_title_not_update,
                   texts::say(texts::pkg_too_few_lines, {name, texts::count(lines, texts::n_lines)}));
}

Words bad_line(std::string_view name, const package::Checked& c) {
    return refusal(texts::pkg_title_damaged, texts::say(texts::pkg_bad_line, {name, std::to_string(c.bad_line)}));
}

Words no_data(std::string_view name) {
    return refusal(texts::pkg_title_damaged, texts::say(texts::pkg_no_data, {name}));
}

Words too_many_blocks(std::string_view name, const package::Checked& c) {
    return refusal(
        texts::pkg_title_not_fit,
        texts::say(texts::pkg_too_many_blocks, {name, texts::count(c.blocks.size(), texts::n_firmware_blocks),
                                                model_of(c.type), texts::count(c.image_blocks, texts::n_of_blocks)}));
}

}  // namespace

std::string Words::box() const {
    return joined({headline, what, holds, todo}, "\n");
}

std::string Words::line() const {
    std::string out;
    for (const std::string& part : {what, holds, todo}) {
        if (part.empty()) {
            continue;
        }
        // A part in the system's words may end without a full stop: the next sentence gets one.
        if (!out.empty()) {
            out += std::string_view(".!?").find(out.back()) == std::string_view::npos ? ". " : " ";
        }
        out += part;
    }
    for (char& c : out) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return out;
}

std::string version_text(const upload::Version& v) {
    return n(v.major) + "." + n(v.minor);
}

Words block_failure(const upload::Result& r, std::size_t total, const Place& place) {
    // The block that failed, in the form its sentence takes.
    const auto block = [&](const Text& form) { return texts::say(form, {n(r.sent + 1), n(total)}); };
    const std::string times = texts::count(upload::kAttemptsPerBlock, texts::n_times);
    Words w;
    w.headline = texts::text(texts::upd_connection_error);
    w.holds = texts::text(held_text(r.held()));
    w.todo = again(place);
    switch (r.outcome) {
        case upload::Outcome::Refused:
            w.title = texts::text(texts::upd_title_refused);
            w.what = texts::say(texts::upd_refused, {times, block(texts::upd_block_to)});
            if (!r.written()) {
                w.todo = joined({w.todo, texts::text(texts::upd_refused_again)}, " ");
            }
            return w;
        case upload::Outcome::Garbled:
            w.title = texts::text(texts::upd_title_garbled);
            w.what = texts::say(texts::upd_garbled, {block(texts::upd_block_to), times});
            w.todo = joined({texts::text(texts::upd_check_plugs), w.todo}, " ");
            return w;
        case upload::Outcome::Silent:
            w.title = texts::text(texts::upd_title_silent);
            w.what = texts::say(texts::upd_silent, {block(texts::upd_block_to)});
            w.todo = joined({texts::text(texts::upd_check_power), w.todo}, " ");
            return w;
        case upload::Outcome::PortLost:
            w.title = texts::text(texts::upd_title_port_lost);
            if (r.held() == upload::Held::Unconfirmed) {
                w.what = texts::say(texts::upd_port_lost_unconfirmed, {block(texts::upd_block_to)});
                w.todo = texts::say(by_front(place.front, texts::upd_plug_and_look_window,
                                             texts::upd_plug_and_look_page, texts::upd_plug_and_look_kiwel),
                                    {place_text(place)});
                return w;
            }
            w.what = texts::say(texts::upd_port_lost, {block(texts::upd_block_at)});
            w.todo = joined({plug_again(place), w.todo}, " ");
            return w;
        case upload::Outcome::Unclear:
            w.title = texts::text(texts::upd_title_unclear);
            w.what = texts::say(texts::upd_unclear, {block(texts::upd_block_to)});
            return w;
        case upload::Outcome::OtherVersion:
            w.title = texts::text(texts::upd_title_other_version);
            w.what = texts::say(texts::upd_other_version, {block(texts::upd_block_after), version_text(r.reported)});
            return w;
        case upload::Outcome::Completed:
        case upload::Outcome::Stopped:
            break;
    }
    w.title = texts::text(texts::upd_title_failed);
    return w;
}

Words version_failure(const upload::Result& r, const upload::Confirmation& c, std::string_view wanted,
                      const Place& place) {
    Words w;
    w.headline = texts::text(texts::upd_update_error);
    w.todo = again(place);
    switch (c.state) {
        case upload::Confirmation::State::Unprovable:
            // Nothing is known to be wrong: the version proves nothing, and a reply was guessed.
            w.title = texts::text(texts::update_unprovable_title);
            w.headline.clear();
            w.what = texts::say(texts::update_unprovable,
                                {version_text(c.reported), texts::count(r.guessed, texts::n_replies)});
            w.todo = joined({texts::text(texts::upd_check_plugs), w.todo}, " ");
            w.warning = true;
            return w;
        case upload::Confirmation::State::Differs:
            w.title = texts::text(texts::upd_title_differs);
            w.what = texts::say(texts::upd_differs, {version_text(c.reported), wanted});
            return w;
        case upload::Confirmation::State::PortLost:
            w.title = texts::text(texts::upd_title_port_lost);
            w.what = texts::text(texts::upd_lost_before_version);
            w.todo = joined({plug_again(place), w.todo}, " ");
            return w;
        case upload::Confirmation::State::NoAnswer:
        case upload::Confirmation::State::Confirmed:
            break;
    }
    w.title = texts::text(texts::upd_title_unconfirmed);
    w.what = texts::text(texts::upd_no_version);
    w.todo = joined({texts::text(texts::upd_check_power), w.todo}, " ");
    return w;
}

Words package_refusal(const prepare::Prepared& p, std::string_view name, std::uint8_t type, std::uint8_t hw,
                      Front front) {
    using Fault = prepare::Prepared::Fault;
    const package::Checked& c = p.checked;
    switch (p.fault) {
        case Fault::None:
            break;
        case Fault::CannotOpen:
        case Fault::ReadFailed:
        case Fault::TooLarge:
        case Fault::HeaderDamaged:
            return damage(name, p.message, p.size, p.lines, p.fault == Fault::CannotOpen, p.fault == Fault::ReadFailed,
                          p.fault == Fault::TooLarge, p.fault == Fault::HeaderDamaged);
        case Fault::NotForDevice:
            if (p.lines < package::kMinLines) {
                return damage(name, p.message, p.size, p.lines, false, false, false, false);
            }
            return refusal(texts::pkg_title_not_fit,
                           texts::say(texts::pkg_not_for_device,
                                      {name, model_of(c.type), device_types::type_text(c.type), std::to_string(c.hw),
                                       model_of(type), device_types::type_text(type), n(hw)}));
        case Fault::BadLine:
            return bad_line(name, c);
        case Fault::NoData:
            return no_data(name);
        case Fault::TooManyBlocks:
            return too_many_blocks(name, c);
        case Fault::NotWholeImage: {
            Words w =
                refusal(texts::pkg_title_not_fit,
                        texts::say(texts::pkg_not_whole, {name, texts::count(c.blocks.size(), texts::n_firmware_blocks),
                                                          texts::count(c.image_blocks, texts::n_blocks)}));
            if (front == Front::Kiwel) {
                w.todo = texts::text(texts::pkg_force_kiwel);
            }
            return w;
        }
    }
    return {};
}

Words package_refusal(const prepare::Inspected& p, std::string_view name) {
    using Fault = prepare::Inspected::Fault;
    const package::Checked& c = p.checked;
    switch (p.fault) {
        case Fault::None:
            break;
        case Fault::CannotOpen:
        case Fault::ReadFailed:
        case Fault::TooLarge:
        case Fault::HeaderDamaged:
        case Fault::TooFewLines:
            return damage(name, p.message, p.size, p.lines, p.fault == Fault::CannotOpen, p.fault == Fault::ReadFailed,
                          p.fault == Fault::TooLarge, p.fault == Fault::HeaderDamaged);
        case Fault::BadLine:
            return bad_line(name, c);
        case Fault::NoData:
            return no_data(name);
        case Fault::TooManyBlocks:
            return too_many_blocks(name, c);
    }
    return {};
}

std::string short_package_question(const package::Checked& c) {
    return texts::say(texts::pkg_short, {texts::count(c.blocks.size(), texts::n_firmware_blocks),
                                         texts::count(c.image_blocks, texts::n_blocks)}) +
           "\n" + std::string(texts::text(texts::pkg_not_whole_risk)) + "\n\n" +
           std::string(texts::text(texts::pkg_write_anyway));
}

}  // namespace update_words
