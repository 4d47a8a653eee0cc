// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include <filesystem>
#include <iostream>

#include "catalogue.h"
#include "command_list.h"
#include "command_table.h"
#include "common.h"
#include "device_types.h"
#include "exit_status.h"
#include "package.h"
#include "port_reason.h"
#include "printable.h"
#include "run_log.h"
#include "session.h"

namespace {

// The driver's low-latency mode, for a JSON document.
const char* low_latency_name(port_os::LowLatency state) {
    // There is no default case. NotAsked and NotSupported leave the switch and share the last
    // return, so a JSON document does not tell the two apart.
    switch (state) {
        case port_os::LowLatency::On:
            return "on";
        case port_os::LowLatency::AlreadyOn:
            return "already on";
        case port_os::LowLatency::NotAsked:
        case port_os::LowLatency::NotSupported:
            break;
    }
    return "not supported";
}

}  // namespace

void cmd_info(const Options& o, Link& link) {
    // Comes first because what follows describes the connected device and the open link; a failure
    // to connect leaves through an exception, before anything is printed.
    const Identity id = connect(o, link);
    // Empty for a type whose number of blocks is not known. JSON then gets an empty value and the
    // text says that it is unknown, so neither shows a made-up 0.
    const auto blocks = device_types::image_blocks(id.type);
    if (o.json) {
        json::Document doc = document();
        doc.update(json::Document{{"port", id.port},
                                  {"model", id.model()},
                                  {"type", id.letter()},
                                  {"type_code", int{id.type}},
                                  {"firmware", id.version()},
                                  {"major", int{id.major}},
                                  {"minor", int{id.minor}},
                                  {"hardware", int{id.hw}},
                                  {"blocks", blocks ? json::Document(*blocks) : json::Document()},
                                  {"known", device_types::find(id.type) != nullptr},
                                  {"low_latency", low_latency_name(link.low_latency())},
                                  {"lock_file", lock_file_name(link.lock_file())}});
        std::cout << json::text(doc) << '\n';
        return;
    }
    std::cout << texts::say(texts::info_port, {port_text(id.port)}) << '\n'
              << texts::say(texts::info_model, {id.model()}) << '\n'
              << texts::say(texts::info_type, {device_types::type_text(id.type)}) << '\n'
              << texts::say(texts::info_firmware, {id.version()}) << '\n'
              << texts::say(texts::info_hardware, {num(id.hw)}) << '\n'
              << texts::say(texts::info_blocks,
                            {blocks ? num(*blocks) : std::string(texts::text(texts::info_blocks_unknown))})
              << '\n';
    // The low-latency mode and the lock file are in every JSON document, but in the text only with
    // --verbose, and the lock line only when there is something to say.
    if (o.verbose) {
        std::cout << port_reason::low_latency(link.low_latency()) << '\n';
        if (const std::string lock = port_reason::lock_file(link.lock_file()); !lock.empty()) {
            std::cout << lock << '\n';
        }
    }
}

namespace {

// packages --all with no device to fit them to: every package by its header.
void list_by_header(const Options& o, const files::Folder& folder, const std::string& why_no_device) {
    // Surveyed without a type and hardware number, so nothing here can tell whether a package
    // fits. That is why `fits` is left empty in JSON: false would claim that a device had been
    // compared.
    const std::vector<catalogue::Survey> all = catalogue::survey(folder);
    if (o.json) {
        json::Document doc = document();
        doc["device"] = json::Document();
        doc["packages"] = json::Document::array();
        for (const catalogue::Survey& s : all) {
            doc["packages"].push_back({{"file", s.path},
                                       {"version", package::utf8_from_cp1251(s.version)},
                                       {"type_code", s.type ? json::Document(*s.type) : json::Document()},
                                       {"hardware", s.hw ? json::Document(*s.hw) : json::Document()},
                                       {"fits", json::Document()},
                                       {"why", s.why}});
        }
        std::cout << json::text(doc) << '\n';
    } else {
        for (const catalogue::Survey& s : all) {
            // Both fields must have been read from the header; with either one missing, the line
            // gives the path and the reason instead.
            if (s.type && s.hw) {
                std::cout << texts::say(texts::packages_by_header,
                                        {printable(package::utf8_from_cp1251(package::excerpt(s.version))),
                                         printable(s.path), device_types::type_text(*s.type), num(*s.hw)})
                          << '\n';
            } else {
                std::cout << texts::say(texts::packages_unusable, {printable(s.path), printable(s.why)}) << '\n';
            }
        }
    }
    // Goes to standard error, so that standard output holds nothing but the list or the JSON
    // document, even when this note is shown.
    if (!o.quiet) {
        std::cerr << "kiwel: " << printable(texts::say(texts::packages_offline_note, {why_no_device})) << '\n';
    }
}

}  // namespace

void cmd_packages(const Options& o, Link& link) {
    // The working folder serves when no argument is given. An argument is opened, relative to that
    // same folder, before connecting, so a wrong name ends the command without a word to the
    // device.
    files::Folder folder = working_folder();
    if (!o.args.empty()) {
        const files::OpenedFolder opened = files::open_folder(o.args.front(), working_folder());
        if (!opened.ok()) {
            fail(exit_status::kUsage,
                 opened.failure.kind == files::Failure::Kind::NotRegular
                     ? texts::say(texts::packages_no_folder, {printable(o.args.front())})
                     : texts::say(texts::packages_folder_unusable, {printable(o.args.front()), opened.failure.why}));
        }
        folder = opened.folder;
    }
    Identity id;
    try {
        id = connect(o, link);
    } catch (const CommandError& e) {
        // Every package can still be listed by its header, with no cable or device to fit it to.
        if (!o.all || (e.status() != exit_status::kNoCable && e.status() != exit_status::kNoDevice)) {
            // Passes on the same exception, with its status and its `reported` mark. Only a
            // missing cable or a missing device, and only with --all, leads to the list by header;
            // any other failure ends the command as usual.
            throw;
        }
        // The search for a device may have left the port open, and the list by header has no more
        // use for it.
        link.com_close();
        list_by_header(o, folder, e.what());
        return;
    }
    // With a type and a hardware number the survey also decides `fits` for each package, which the
    // filters below rely on.
    const std::vector<catalogue::Survey> all = catalogue::survey(folder, id.type, id.hw);
    if (o.json) {
        json::Document doc = document();
        doc["device"] = {{"model", id.model()}, {"type_code", int{id.type}}, {"hardware", int{id.hw}}};
        doc["packages"] = json::Document::array();
        for (const catalogue::Survey& s : all) {
            // Without --all only fitting packages are listed, so `fits` is true in each entry;
            // with --all the others appear too, and `why` goes with them.
            if (!o.all && !s.fits) {
                continue;
            }
            doc["packages"].push_back({{"file", s.path},
                                       {"version", package::utf8_from_cp1251(s.version)},
                                       {"type_code", s.type ? json::Document(*s.type) : json::Document()},
                                       {"hardware", s.hw ? json::Document(*s.hw) : json::Document()},
                                       {"fits", s.fits},
                                       {"why", s.why}});
        }
        std::cout << json::text(doc) << '\n';
        return;
    }
    // Counts fitting packages only, not the other lines that --all prints.
    int shown = 0;
    for (const catalogue::Survey& s : all) {
        if (s.fits) {
            std::cout << printable(package::utf8_from_cp1251(package::excerpt(s.version))) << "  " << printable(s.path)
                      << '\n';
            ++shown;
        } else if (o.all) {
            std::cout << texts::say(texts::packages_other,
                                    {printable(s.path), s.type ? device_types::type_text(*s.type) : "?",
                                     s.hw ? num(*s.hw) : "?", printable(s.why)})
                      << '\n';
        }
    }
    // With --all the packages that do not fit have been listed with their reasons, so this
    // sentence is left out. Finding none is not a failure: the command returns normally.
    if (shown == 0 && !o.all && !o.quiet) {
        std::cerr << texts::say(texts::packages_none_fit, {printable(folder.path()), id.model(), num(id.hw)}) << '\n';
    }
}

void run_command(const Options& o) {
    // The run's link: its port goes back to how it was found, and its lock goes, however the command ends.
    // Its log, made first: a --log file that cannot be written ends the run before the line is touched.
    RunLog log(o);
    // Declared after the log, so it is destroyed before it: the observer given to the link on the
    // next line still has its log while the session closes down. Swapping the two declarations
    // would turn that order round. This also holds when a command leaves by an exception that is
    // caught further up.
    session::Session cable;
    cable.link().set_observer(log.observer());
    // A name that is not in the table runs nothing and reports nothing here, so the caller has to
    // have checked it.
    if (const command_table::Command* c = command_table::command(o.command)) {
        c->run(o, cable.link());
    }
}
