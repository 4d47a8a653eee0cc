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
#include "update_words.h"

namespace flashing {
namespace {

// "4.3": one decimal.
std::string one_decimal(double value) {
    // snprintf cuts a text that is too long for the buffer instead of writing past it. The value
    // is rounded, not cut: 22.558 gives "22.6".
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

update_words::Place again_place(const std::string& file) {
    // The file name is made printable because this command line becomes part of a message.
    return {update_words::Front::Kiwel, {"kiwel flash " + printable(file)}};
}

int block_failure_status(const upload::Result& result) {
    switch (result.outcome) {
        case upload::Outcome::Refused:
            return exit_status::kRefused;
        case upload::Outcome::Garbled:
        case upload::Outcome::Unclear:
            return exit_status::kUnclear;
        case upload::Outcome::Silent:
            return exit_status::kStopped;
        case upload::Outcome::OtherVersion:
            return exit_status::kNotConfirmed;
        case upload::Outcome::PortLost:
        case upload::Outcome::Completed:
        case upload::Outcome::Stopped:
            // Only PortLost gets this far in practice: upload_failed deals with Stopped first, and
            // send does not call it for Completed. The two are listed so that the switch names
            // them.
            break;
    }
    return exit_status::kNoCable;
}

int version_failure_status(upload::Confirmation::State state) {
    switch (state) {
        case upload::Confirmation::State::Unprovable:
            return exit_status::kUnprovable;
        case upload::Confirmation::State::PortLost:
            return exit_status::kNoCable;
        case upload::Confirmation::State::Differs:
        case upload::Confirmation::State::NoAnswer:
        case upload::Confirmation::State::Confirmed:
            // Differs and NoAnswer share the "not confirmed" status; Confirmed is not a failure,
            // and send does not ask for its status.
            break;
    }
    return exit_status::kNotConfirmed;
}

// Ends the command for an upload that did not store every block.
[[noreturn]] void upload_failed(const upload::Result& result, std::size_t total, const std::string& file) {
    if (result.outcome == upload::Outcome::Stopped) {
        // The status comes from the recorded signal, not from the `stop` callback: SIGINT, number
        // 2, ends with 128 + 2 = 130. The message depends on result.written(), which decides
        // whether the user is told of an incomplete flash or that nothing was changed.
        const int request = stop_signal::requested();
        const std::string signal = stop_signal::name(request);
        fail(exit_status::kSignalBase + request,
             result.written()
                 ? texts::say(texts::flash_stopped_incomplete, {signal, num(result.sent), num(total), printable(file)})
                 : texts::say(texts::flash_stopped_nothing, {signal, num(result.sent), num(total)}));
    }
    fail(block_failure_status(result), update_words::block_failure(result, total, again_place(file)).line());
}

}  // namespace

package::Checked prepared(const files::Place& place, const Identity& id, prepare::WholeImage rule) {
    const prepare::Prepared p = prepare::prepare(place, id.type, id.hw, rule);
    const package::Checked& checked = p.checked;
    if (p.fault == prepare::Prepared::Fault::None) {
        return checked;
    }
    // Blaming the device takes both the NotForDevice fault and at least kMinLines lines. A shorter
    // file with the same fault is reported as a bad package, as is every other fault.
    const bool wrong_device = p.fault == prepare::Prepared::Fault::NotForDevice && p.lines >= package::kMinLines;
    fail(wrong_device ? exit_status::kWrongDevice : exit_status::kBadPackage,
         printable(update_words::package_refusal(p, place.shown, id.type, id.hw, update_words::Front::Kiwel).line()));
}

upload::Change version_allowed(const package::Checked& checked, const Identity& id, bool any_version,
                               const std::string& file) {
    const upload::Change change =
        upload::change({upload::version_of(checked.major, checked.minor), upload::Version{id.major, id.minor}});
    // Returns before the checks, so the caller still learns that the version is the same or older
    // and can act on it.
    if (any_version) {
        return change;
    }
    if (change == upload::Change::Same) {
        // A version that is not allowed counts as a wrong command line, since another option would
        // have let it through. Nothing is sent by this function.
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
    // The total is set before the first block, and `sent` and `seconds` are filled in before any
    // failure is thrown, so a caller that catches CommandError finds in `report` how far the
    // update came.
    report.total = checked.blocks.size();
    const auto start = std::chrono::steady_clock::now();
    const upload::Versions versions{upload::version_of(checked.major, checked.minor), before};
    const monitor::Sent sent = monitor::send_image(
        link, checked.blocks, versions,
        [&report, &progress](std::size_t done) {
            // Recorded before `progress` is called, so the report is already up to date if the
            // callback looks at it or throws. An empty `progress` is allowed.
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
            // This outcome carries a version the device reported, which is kept for the caller
            // although the command fails next.
            report.version = result.reported;
        }
        upload_failed(result, checked.blocks.size(), file);
    }
    // Every block counts as stored: the update is good only when the device now runs the package's
    // version, and that tells.
    const upload::Confirmation& confirmed = *sent.confirmed;
    // `confirmed` is read only after a Completed upload, the one outcome that gets past the check
    // above. NoAnswer and PortLost brought no version, so report.version stays empty; a differing
    // or unprovable one is stored before the failure below is thrown.
    if (confirmed.state != upload::Confirmation::State::NoAnswer &&
        confirmed.state != upload::Confirmation::State::PortLost) {
        report.version = confirmed.reported;
    }
    if (confirmed.state != upload::Confirmation::State::Confirmed) {
        fail(version_failure_status(confirmed.state),
             update_words::version_failure(result, confirmed, package_version(checked), again_place(file)).line());
    }
}

std::string version_text(const upload::Version& v) {
    return update_words::version_text(v);
}

std::string package_version(const package::Checked& checked) {
    // The order matters: the excerpt is taken from the header's own bytes, then converted from
    // CP1251 to UTF-8, and only the converted text is made printable.
    return printable(package::utf8_from_cp1251(package::excerpt(checked.version)));
}

double rounded_seconds(double seconds) {
    // Scaling by 1000 makes the rounding fall on milliseconds: 4.25671 becomes 4257, then 4.257.
    return std::round(seconds * 1000) / 1000;
}

std::string seconds_text(double seconds) {
    // A tenth of a second, as a person reads it; below one second, a hundredth, so that a short run
    // does not read as none.
    if (seconds < 1) {
        // The branch goes by the value before rounding, so 0.996 is written "1.00" while 1.0 is
        // written "1.0".
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", seconds);
        return text;
    }
    return one_decimal(seconds);
}

std::string rate_text(std::size_t blocks, double seconds) {
    // A run too short for the clock still gets a rate, not a division by zero.
    const double s = seconds > 0.001 ? seconds : 0.001;
    // With 97 blocks in 4.3 s this is 22.558, shown as "22.6". With 5 blocks in 0 s the floor of
    // 0.001 gives 5000.0 blocks/s, while the time shown stays "0.00" because the text uses
    // `seconds` itself.
    const double per_second = static_cast<double>(blocks) / s;
    // A kilobyte is 1000 bytes here, not 1024.
    const double kilobytes = per_second * static_cast<double>(kBlockSize) / 1000;
    return texts::say(texts::flash_rate, {texts::count(blocks, texts::n_blocks), seconds_text(seconds),
                                          one_decimal(per_second), one_decimal(kilobytes)});
}

}  // namespace flashing
