// SPDX-License-Identifier: GPL-3.0-or-later
#include "flashing.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "device_types.h"
#include "exit_status.h"
#include "monitor.h"
#include "package.h"
#include "printable.h"
#include "protocol.h"
#include "stop_signal.h"

namespace flashing {
namespace {

// "4.3": one decimal.
std::string one_decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

const Text& held_text(upload::Held held) {
    switch (held) {
        case upload::Held::Unchanged:
            return texts::flash_held_nothing;
        case upload::Held::MayHaveChanged:
            return texts::flash_held_may_have_changed;
        case upload::Held::Unconfirmed:
            return texts::flash_held_unconfirmed;
        case upload::Held::Incomplete:
            break;
    }
    return texts::flash_held_incomplete;
}

// Ends the command for an upload that did not store every block.
[[noreturn]] void upload_failed(const upload::Result& result, std::size_t total, const std::string& file) {
    if (result.outcome == upload::Outcome::Stopped) {
        const int request = stop_signal::requested();
        const std::string signal = stop_signal::name(request);
        fail(exit_status::kSignalBase + request,
             result.written()
                 ? texts::say(texts::flash_stopped_incomplete, {signal, num(result.sent), num(total), printable(file)})
                 : texts::say(texts::flash_stopped_nothing, {signal, num(result.sent), num(total)}));
    }
    const std::string at = texts::say(texts::flash_at_block, {num(result.sent + 1), num(total)});
    const std::string times = texts::count(upload::kAttemptsPerBlock, texts::n_times);
    const std::string held(texts::text(held_text(result.held())));
    switch (result.outcome) {
        case upload::Outcome::Refused:
            fail(exit_status::kRefused, texts::say(texts::flash_refused, {at, times, held}));
        case upload::Outcome::Garbled:
            fail(exit_status::kUnclear, texts::say(texts::flash_garbled, {at, times, held}));
        case upload::Outcome::Unclear:
            fail(exit_status::kUnclear, texts::say(texts::flash_unclear, {at, held}));
        case upload::Outcome::Silent:
            fail(exit_status::kStopped, texts::say(texts::flash_silent, {at, held}));
        case upload::Outcome::OtherVersion:
            fail(exit_status::kNotConfirmed,
                 texts::say(texts::flash_other_version, {at, version_text(result.reported)}));
        case upload::Outcome::PortLost:
        case upload::Outcome::Completed:
        case upload::Outcome::Stopped:
            break;
    }
    if (result.held() == upload::Held::Unconfirmed) {
        fail(exit_status::kNoCable, texts::say(texts::flash_port_lost_unconfirmed, {at, printable(file)}));
    }
    fail(exit_status::kNoCable, texts::say(texts::flash_port_lost, {at, held}));
}

}  // namespace

package::Checked prepared(const files::Place& place, const Identity& id, prepare::WholeImage rule) {
    const prepare::Prepared p = prepare::prepare(place, id.type, id.hw, rule);
    const package::Checked& checked = p.checked;
    const std::string shown = printable(place.shown);
    const auto not_a_package = [&] {
        if (p.lines < package::kMinLines) {
            fail(exit_status::kBadPackage,
                 texts::say(texts::flash_no_package, {shown, texts::count(p.lines, texts::n_lines)}));
        }
    };
    switch (p.fault) {
        case prepare::Prepared::Fault::None:
            return checked;
        case prepare::Prepared::Fault::CannotOpen:
        case prepare::Prepared::Fault::ReadFailed:
        case prepare::Prepared::Fault::TooLarge:
            fail(exit_status::kBadPackage, printable(p.message));
        case prepare::Prepared::Fault::HeaderDamaged:
            not_a_package();
            fail(exit_status::kBadPackage, texts::say(texts::flash_header_damaged, {shown, printable(p.message)}));
        case prepare::Prepared::Fault::NotForDevice:
            not_a_package();
            fail(exit_status::kWrongDevice,
                 texts::say(texts::flash_wrong_device,
                            {shown, device_types::name(static_cast<std::uint8_t>(checked.type)),
                             device_types::type_text(checked.type), num(checked.hw), id.model(),
                             device_types::type_text(id.type), num(id.hw)}));
        case prepare::Prepared::Fault::BadLine:
            fail(exit_status::kBadPackage, texts::say(texts::flash_bad_line, {shown, num(checked.bad_line)}));
        case prepare::Prepared::Fault::NoData:
            fail(exit_status::kBadPackage, texts::say(texts::flash_no_data, {shown}));
        case prepare::Prepared::Fault::NotWholeImage:
            fail(exit_status::kBadPackage,
                 texts::say(texts::flash_not_whole,
                            {shown, texts::count(checked.blocks.size(), texts::n_firmware_blocks), id.model(),
                             num(checked.image_blocks)}));
        case prepare::Prepared::Fault::TooManyBlocks:
            fail(exit_status::kBadPackage,
                 texts::say(texts::flash_too_many_blocks,
                            {shown, texts::count(checked.blocks.size(), texts::n_firmware_blocks), id.model(),
                             num(checked.image_blocks)}));
    }
    return checked;
}

upload::Change version_allowed(const package::Checked& checked, const Identity& id, bool any_version,
                               const std::string& file) {
    const upload::Change change =
        upload::change({upload::version_of(checked.major, checked.minor), upload::Version{id.major, id.minor}});
    if (any_version) {
        return change;
    }
    if (change == upload::Change::Same) {
        fail(exit_status::kUsage, texts::say(texts::flash_same_version, {id.model(), id.version(), printable(file)}));
    }
    if (change == upload::Change::Older) {
        fail(exit_status::kUsage, texts::say(texts::flash_older_version,
                                             {printable(file), package_version(checked), id.version(), id.model()}));
    }
    return change;
}

void send(Link& link, const package::Checked& checked, const std::string& file, upload::Version before, Report& report,
          const std::function<void(std::size_t)>& progress, const std::function<bool()>& stop) {
    report.total = checked.blocks.size();
    const auto start = std::chrono::steady_clock::now();
    const upload::Versions versions{upload::version_of(checked.major, checked.minor), before};
    const monitor::Sent sent = monitor::send_image(
        link, checked.blocks, versions,
        [&report, &progress](std::size_t done) {
            report.sent = done;
            if (progress) {
                progress(done);
            }
        },
        {}, stop);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const upload::Result& result = sent.result;
    if (result.outcome != upload::Outcome::Completed) {
        if (result.outcome == upload::Outcome::OtherVersion) {
            report.version = result.reported;
        }
        upload_failed(result, checked.blocks.size(), file);
    }
    // Every block counts as stored: the update is good only when the device now runs the package's
    // version, and that tells.
    const upload::Confirmation& confirmed = *sent.confirmed;
    switch (confirmed.state) {
        case upload::Confirmation::State::Confirmed:
            report.version = confirmed.reported;
            return;
        case upload::Confirmation::State::Differs:
            report.version = confirmed.reported;
            fail(exit_status::kNotConfirmed, texts::say(texts::flash_version_differs,
                                                        {version_text(confirmed.reported), package_version(checked)}));
        case upload::Confirmation::State::Unprovable:
            report.version = confirmed.reported;
            fail(
                exit_status::kUnprovable,
                texts::say(texts::flash_unprovable, {version_text(confirmed.reported),
                                                     texts::count(result.guessed, texts::n_replies), printable(file)}));
        case upload::Confirmation::State::NoAnswer:
            fail(exit_status::kNotConfirmed, std::string(texts::text(texts::flash_version_no_answer)));
        case upload::Confirmation::State::PortLost:
            fail(exit_status::kNoCable, std::string(texts::text(texts::flash_version_port_lost)));
    }
}

std::string version_text(const upload::Version& v) {
    return num(v.major) + "." + num(v.minor);
}

std::string package_version(const package::Checked& checked) {
    return printable(package::utf8_from_cp1251(package::excerpt(checked.version)));
}

double rounded_seconds(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

std::string seconds_text(double seconds) {
    // A tenth of a second, as a person reads it; below one second, a hundredth, so that a short run
    // does not read as none.
    if (seconds < 1) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", seconds);
        return text;
    }
    return one_decimal(seconds);
}

std::string rate_text(std::size_t blocks, double seconds) {
    // A run too short for the clock still gets a rate, not a division by zero.
    const double s = seconds > 0.001 ? seconds : 0.001;
    const double per_second = static_cast<double>(blocks) / s;
    const double kilobytes = per_second * static_cast<double>(kBlockSize) / 1000;
    return texts::say(texts::flash_rate, {texts::count(blocks, texts::n_blocks), seconds_text(seconds),
                                          one_decimal(per_second), one_decimal(kilobytes)});
}

}  // namespace flashing
