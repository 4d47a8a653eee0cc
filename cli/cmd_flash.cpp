// SPDX-License-Identifier: GPL-3.0-or-later
// flash: a firmware update from a package, reported good only when the device runs the package's
// version afterwards.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_list.h"
#include "common.h"
#include "device_types.h"
#include "exit_status.h"
#include "flashing.h"
#include "json.h"
#include "prepare.h"
#include "printable.h"
#include "stop_signal.h"
#include "terminal.h"
#include "update_words.h"
#include "upload.h"

namespace {

// Shows how far an update is: a bar on a terminal, a line for every tenth otherwise, nothing when quiet.
// With the session log on standard error (-v) lines too: the log's lines would break into the bar.
class Progress {
public:
    Progress(std::size_t total, bool quiet, bool log_shown)
        : m_total(total), m_terminal(stderr_is_terminal() && !log_shown), m_quiet(quiet) {}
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
            std::cerr << texts::say(texts::flash_progress,
                                    {num(tenth * 10), num(done), texts::count(m_total, texts::n_of_blocks)})
                      << '\n';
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

// One line of flash --json on standard output, at once: a script follows the update as it goes.
void put_json(const json::Document& doc) {
    std::cout << json::text(doc) << std::endl;
}

// Ends the command when the package is damaged whatever device it goes to, in the words used once the
// device is known.
void refuse_damaged(const prepare::Inspected& p, const std::string& file) {
    if (p.damaged()) {
        fail(exit_status::kBadPackage, printable(update_words::package_refusal(p, file).line()));
    }
}

}  // namespace

void cmd_flash(const Options& o, Link& link) {
    const std::string file = o.args.front();
    flashing::Report report;
    std::optional<Identity> id;
    // With --json, a script gets a result document however the command ends: the failure's line goes to
    // standard error as always, and its status into the document.
    const auto result_document = [&](int status, const std::string& message) {
        json::Document doc = document();
        doc.update(json::Document{
            {"event", "result"},
            {"outcome", status == exit_status::kOk ? "flashed" : exit_status::kind_name(status)},
            {"file", file},
            {"sent", report.sent},
            {"total", report.total},
            {"version", report.version ? json::Document(flashing::version_text(*report.version)) : json::Document()},
            {"seconds", flashing::rounded_seconds(report.seconds)},
            {"exit_status", status},
            {"message", message},
            {"lock_file", lock_file_name(link.lock_file())}});
        put_json(doc);
    };
    try {
        // A package damaged for every device is refused before the cable is looked for: without a cable,
        // the user learns first what is wrong with the file.
        // The package's folder is opened once: what is checked is what goes.
        const files::Place place = place_of(file);
        refuse_damaged(prepare::inspect(place), file);
        id = connect(o, link);
        need_lock_for_update(link, o.quiet);
        // Until a block goes, the device keeps the firmware it has.
        report.version = upload::Version{id->major, id->minor};
        // The whole package is checked before anything is sent.
        const package::Checked checked =
            flashing::prepared(place, *id, o.force ? prepare::WholeImage::NotRequired : prepare::WholeImage::Required);
        report.total = checked.blocks.size();
        const upload::Change change = flashing::version_allowed(checked, *id, o.any_version, file);
        if (!o.quiet && change == upload::Change::Same) {
            std::cerr << texts::text(texts::update_same_note) << '\n';
        }
        if (!o.quiet) {
            std::cerr << texts::say(texts::flash_starting, {printable(file), flashing::package_version(checked),
                                                            texts::count(checked.blocks.size(), texts::n_blocks),
                                                            id->model(), id->version(), port_text(id->port)})
                      << '\n';
        }
        Progress progress(checked.blocks.size(), o.quiet || o.json, o.verbose > 0);
        const std::size_t total = checked.blocks.size();
        // A request to stop lets the block in flight finish: the device is then told nothing half.
        stop_signal::set_flashing(true);
        // From the first block on, only what the device reports at the end tells.
        report.version.reset();
        try {
            flashing::send(
                link, checked, file, upload::Version{id->major, id->minor}, report,
                [&](std::size_t done) {
                    progress(done);
                    if (o.json) {
                        json::Document step = document();
                        step.update(json::Document{{"event", "progress"}, {"sent", done}, {"total", total}});
                        put_json(step);
                    }
                },
                [] { return stop_signal::requested() != 0; });
        } catch (const CommandError&) {
            progress.end_line();
            throw;
        }
    } catch (const CommandError& e) {
        if (o.json) {
            result_document(e.status(), printable(e.what()));
            // The result document has told of it: no second document follows.
            throw CommandError(e.status(), e.what(), true);
        }
        throw;
    }
    if (o.json) {
        result_document(exit_status::kOk, {});
        if (!o.quiet) {
            std::cerr << flashing::rate_text(report.sent, report.seconds) << '\n';
        }
        return;
    }
    std::cout << texts::say(texts::flash_done, {printable(file), id->model(), flashing::version_text(*report.version)})
              << '\n'
              << flashing::rate_text(report.sent, report.seconds) << '\n';
}
