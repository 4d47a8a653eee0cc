// SPDX-License-Identifier: GPL-3.0-or-later
// flash: a firmware update from a package, reported good only when the device runs the package's
// version afterwards.
#include <iostream>
#include <string>
#include <vector>

#include "command_list.h"
#include "device_types.h"
#include "exit_status.h"
#include "package.h"
#include "prepare.h"
#include "printable.h"
#include "session.h"
#include "stop_signal.h"
#include "terminal.h"
#include "upload.h"

namespace {

// Shows how far an update is: a bar on a terminal, a line for every tenth otherwise, nothing when quiet.
class Progress {
public:
    Progress(std::size_t total, bool quiet) : m_total(total), m_terminal(stderr_is_terminal()), m_quiet(quiet) {}
    void operator()(std::size_t done) {
        if (m_quiet) {
            return;
        }
        if (m_terminal) {
            constexpr std::size_t kWidth = 40;
            const std::size_t filled = m_total == 0 ? kWidth : done * kWidth / m_total;
            std::cerr << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done << "/"
                      << m_total << (done == m_total ? "\n" : "") << std::flush;
            return;
        }
        const std::size_t tenth = m_total == 0 ? 10 : done * 10 / m_total;
        if (tenth > m_tenth) {
            m_tenth = tenth;
            std::cerr << texts::say(texts::flash_progress, {num(tenth * 10), num(done), num(m_total)}) << '\n';
        }
    }
    void end_line() {
        if (m_terminal && !m_quiet) {
            std::cerr << '\n';
        }
    }

private:
    std::size_t m_total;
    bool m_terminal;
    bool m_quiet;
    std::size_t m_tenth = 0;
};

// Ends the command when the package cannot go to this device; nothing has been sent then.
void refuse_unfit(const prepare::Prepared& prepared, const std::string& file, const Identity& id) {
    const package::Checked& checked = prepared.checked;
    const std::string shown = printable(file);
    const auto not_a_package = [&] {
        if (prepared.lines < package::kMinLines) {
            fail(exit_status::kBadPackage, texts::say(texts::flash_no_package, {shown, num(prepared.lines)}));
        }
    };
    switch (prepared.fault) {
        case prepare::Prepared::Fault::None:
            return;
        case prepare::Prepared::Fault::CannotOpen:
        case prepare::Prepared::Fault::ReadFailed:
        case prepare::Prepared::Fault::TooLarge:
            fail(exit_status::kBadPackage, printable(prepared.message));
        case prepare::Prepared::Fault::HeaderDamaged:
            not_a_package();
            fail(exit_status::kBadPackage,
                 texts::say(texts::flash_header_damaged, {shown, printable(prepared.message)}));
        case prepare::Prepared::Fault::NotForDevice:
            not_a_package();
            fail(exit_status::kWrongDevice,
                 texts::say(texts::flash_wrong_device,
                            {shown, device_types::name(static_cast<std::uint8_t>(checked.type)), num(checked.type),
                             num(checked.hw), id.model(), num(id.type), num(id.hw)}));
        case prepare::Prepared::Fault::BadLine:
            fail(exit_status::kBadPackage, texts::say(texts::flash_bad_line, {shown, num(checked.bad_line)}));
        case prepare::Prepared::Fault::NoData:
            fail(exit_status::kBadPackage, texts::say(texts::flash_no_data, {shown}));
        case prepare::Prepared::Fault::NotWholeImage:
            fail(exit_status::kBadPackage, texts::say(texts::flash_not_whole, {shown, num(checked.blocks.size()),
                                                                               id.model(), num(checked.image_blocks)}));
        case prepare::Prepared::Fault::TooManyBlocks:
            fail(exit_status::kBadPackage,
                 texts::say(texts::flash_too_many_blocks,
                            {shown, num(checked.blocks.size()), id.model(), num(checked.image_blocks)}));
    }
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
        fail(128 + request,
             result.written()
                 ? texts::say(texts::flash_stopped_incomplete, {signal, num(result.sent), num(total), printable(file)})
                 : texts::say(texts::flash_stopped_nothing, {signal, num(result.sent), num(total)}));
    }
    const std::string at = texts::say(texts::flash_at_block, {num(result.sent + 1), num(total)});
    const std::string times = num(upload::kAttemptsPerBlock);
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
                 texts::say(texts::flash_other_version,
                            {at, num(result.reported.major) + "." + num(result.reported.minor)}));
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

void cmd_flash(const Options& o, Link& link) {
    const std::string file = o.args.front();
    const Identity id = connect(o, link);

    // The whole package is checked before anything is sent.
    const prepare::Prepared prepared = prepare::prepare(
        file, id.type, id.hw, o.force ? prepare::WholeImage::NotRequired : prepare::WholeImage::Required);
    refuse_unfit(prepared, file, id);
    const package::Checked& checked = prepared.checked;
    const std::vector<FirmwareBlock>& blocks = checked.blocks;

    const std::string version = printable(package::utf8_from_cp1251(package::excerpt(checked.version)));
    if (!o.quiet) {
        std::cerr << texts::say(texts::flash_starting, {printable(file), version, num(blocks.size()), id.model(),
                                                        id.version(), port_text(id.port)})
                  << '\n';
    }
    Progress progress(blocks.size(), o.quiet);
    // A request to stop lets the block in flight finish: the device is then told nothing half.
    stop_signal::set_flashing(true);
    const upload::Result result = upload::send(
        link, blocks, [&progress](std::size_t done) { progress(done); }, {},
        [] { return stop_signal::requested() != 0; }, upload::version_of(checked.major, checked.minor));
    if (result.outcome != upload::Outcome::Completed) {
        progress.end_line();
        upload_failed(result, blocks.size(), file);
    }
    // Every block was stored: the update is good only when the device now runs the package's version.
    const upload::Confirmation confirmed = upload::confirm_version(link, checked.major, checked.minor);
    const std::string reported = num(confirmed.reported.major) + "." + num(confirmed.reported.minor);
    switch (confirmed.state) {
        case upload::Confirmation::State::Confirmed:
            break;
        case upload::Confirmation::State::Differs:
            fail(exit_status::kNotConfirmed, texts::say(texts::flash_version_differs, {reported, version}));
        case upload::Confirmation::State::NoAnswer:
            fail(exit_status::kNotConfirmed, std::string(texts::text(texts::flash_version_no_answer)));
        case upload::Confirmation::State::PortLost:
            fail(exit_status::kNoCable, std::string(texts::text(texts::flash_version_port_lost)));
    }
    std::cout << texts::say(texts::flash_done, {printable(file), id.model(), reported}) << '\n';
}
