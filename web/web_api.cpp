// SPDX-License-Identifier: GPL-3.0-or-later
// The engine as the web page calls it: one function per thing the page does, each answering with a
// JSON document. The page shows what these decide and adds only its own words; every rule (the
// monitor's look, identification, the settings with their read-back, the package checks, the upload and
// its version check) is the engine's, the same code the window and kiwel run.
//
// Calls that talk to the device suspend while they wait for the line (see link/port_web.cpp): the page
// calls them through ccall with {async: true}, one at a time (web/page/engine.js queues them), as the
// window's line thread runs its jobs.
#include <emscripten.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "catalogue.h"
#include "device_settings.h"
#include "device_types.h"
#include "json.h"
#include "kiwel_version.h"
#include "language.h"
#include "link.h"
#include "monitor.h"
#include "package.h"
#include "prepare.h"
#include "session.h"
#include "settings_file.h"
#include "settings_table.h"
#include "texts.h"
#include "update_words.h"
#include "upload.h"

namespace {

// Where the packages the user picked or dropped on the page are kept: the module's memory file system.
constexpr const char* kPackageFolder = "/packages";

}  // namespace

// One page's engine: its cable and the device on it, and the last answer, kept until the next call.
// The page makes one with kw_new and hands it to every call.
struct Page {
    session::Session cable;
    std::string answer;
};

namespace {

const char* answer(Page& p, const json::Document& d) {
    p.answer = json::text(d);
    return p.answer.c_str();
}

json::Document maybe(const std::optional<std::uint8_t>& v) {
    return v ? json::Document(*v) : json::Document(nullptr);
}

json::Document settings_of(const device_settings::Settings& s) {
    json::Document a = json::Document::array();
    for (const std::optional<std::uint8_t>& v : s) {
        a.push_back(maybe(v));
    }
    return a;
}

json::Document device_of(const DeviceState& d) {
    json::Document o = json::Document::object();
    o["type"] = d.device_type;
    o["model"] = d.device_type != 0 ? device_types::name(d.device_type) : "";
    o["major"] = d.fw_major;
    o["minor"] = d.fw_minor;
    o["hw"] = d.hw_code;
    o["blocks"] = d.block_count;
    o["card"] = d.device_type == device_types::kProgCard;
    o["firmware"] = d.device_type != 0 && (d.fw_major != 0 || d.fw_minor != 0);
    o["settings"] = session::has_settings(d);
    return o;
}

json::Document version_of(const upload::Version& v) {
    return json::Document{{"major", v.major}, {"minor", v.minor}};
}

// Words the page shows in a message box.
json::Document words_of(const update_words::Words& w) {
    return json::Document{{"title", w.title}, {"text", w.box()}, {"kind", w.warning ? "warning" : "error"}};
}

// Why the page's port did not open, by what the user can do about it; the browser's own message is not
// kept: it is in the browser's language and names its internals.
const char* port_failure_name(ComFailure::Kind k) {
    switch (k) {
        case ComFailure::Kind::Busy:
            return "busy";
        case ComFailure::Kind::NotFound:
            return "gone";
        case ComFailure::Kind::NoAccess:
            return "not_allowed";
        default:
            return "other";
    }
}

// The words for a port failure named as port_failure_name() names it, or "not_chosen" for a choice of
// port the browser did not offer: what happened, and for a busy port what to do.
json::Document port_words(std::string_view failure) {
    struct Words {
        std::string_view failure;
        const Text* text;
        const Text* advice;
    };
    static const Words kWords[] = {
        {"busy", &texts::web_port_busy, &texts::web_port_busy_advice},
        {"gone", &texts::web_port_gone, nullptr},
        {"not_allowed", &texts::web_port_not_allowed, nullptr},
        {"not_chosen", &texts::web_port_not_chosen, nullptr},
    };
    const Words* w = nullptr;
    for (const Words& k : kWords) {
        if (k.failure == failure) {
            w = &k;
        }
    }
    const Text& text = w != nullptr ? *w->text : texts::web_port_other;
    return {{"failure", std::string(w != nullptr ? failure : "other")},
            {"text", std::string(texts::text(text))},
            {"advice", std::string(w != nullptr && w->advice != nullptr ? texts::text(*w->advice) : "")}};
}

std::string version_text(int major, int minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

// The folder of the packages the user added (the page makes it as it starts).
files::Folder package_folder() {
    return files::open_folder(kPackageFolder).folder;
}

// A name the user's file had, kept to one path step in the package folder.
files::Place package_place(const std::string& file) {
    return files::place_in(package_folder(), std::filesystem::path(file).filename().string());
}

}  // namespace

extern "C" {

// A page's engine: the handle every other call but the language's, the version's and the settings file
// limit's takes. One page makes one; kw_delete ends it.
EMSCRIPTEN_KEEPALIVE Page* kw_new() {
    return new Page;
}

EMSCRIPTEN_KEEPALIVE void kw_delete(Page* page) {
    delete page;
}

// The language of the engine's own texts: "ru" or "en".
EMSCRIPTEN_KEEPALIVE void kw_set_language(const char* code) {
    if (const std::optional<language::Language> l = language::named(code)) {
        language::set(*l);
    }
}

EMSCRIPTEN_KEEPALIVE const char* kw_version() {
    return KIWEL_VERSION;
}

// The five settings in the page's order, each with its entries' texts in the current language.
EMSCRIPTEN_KEEPALIVE const char* kw_settings_table(Page* page) {
    json::Document a = json::Document::array();
    for (const settings_table::Setting& s : settings_table::all()) {
        json::Document entries = json::Document::array();
        for (std::size_t i = 0; i < s.entries.size(); ++i) {
            entries.push_back(s.text(i));
        }
        a.push_back({{"address", s.address},
                     {"name", s.name},
                     {"low", s.low()},
                     {"high", s.high()},
                     {"entries", std::move(entries)}});
    }
    return answer(*page, a);
}

// "97 блоков", "1 block": `n` and the counted noun `noun` ("n_blocks") in the current language.
EMSCRIPTEN_KEEPALIVE const char* kw_count(Page* page, const char* noun, int n) {
    const Counted* counted = texts::counted(noun != nullptr ? noun : "");
    return answer(*page,
                  {{"text", counted != nullptr ? texts::count(static_cast<std::uintmax_t>(std::max(n, 0)), *counted)
                                               : std::to_string(n)}});
}

// Opens the port the page chose. When it does not open: why ("busy": another tab or program holds it,
// "gone", "not_allowed", "other") and the words for it.
EMSCRIPTEN_KEEPALIVE const char* kw_open(Page* page) {
    Page& p = *page;
    p.cable.link().com_close();
    const bool opened = p.cable.link().com_open("web-serial", kCableBaud) != port_os::kNoHandle;
    if (opened) {
        return answer(*page, {{"opened", true}});
    }
    p.cable.forget();
    return answer(*page,
                  {{"opened", false}, {"words", port_words(port_failure_name(p.cable.link().last_failure().kind))}});
}

// The words for a port failure that kw_open named, or for "not_chosen" (the browser offered no choice
// of port), in the current language: {failure, text, advice}. Talks to no device.
EMSCRIPTEN_KEEPALIVE const char* kw_port_words(Page* page, const char* failure) {
    return answer(*page, port_words(failure != nullptr ? failure : ""));
}

EMSCRIPTEN_KEEPALIVE const char* kw_close(Page* page) {
    Page& p = *page;
    p.cable.link().com_close();
    p.cable.forget();
    return answer(*page, {{"closed", true}});
}

// One look of the connection monitor. A port that no longer works is closed and the device forgotten;
// the page gets its port back itself (the browser's grant), and the device is identified anew then.
EMSCRIPTEN_KEEPALIVE const char* kw_tick(Page* page) {
    Page& p = *page;
    const session::Tick t = p.cable.tick({});
    json::Document r = json::Document::object();
    switch (t.kind) {
        case session::Tick::Kind::PortLost:
            r["kind"] = "port_lost";
            break;
        case session::Tick::Kind::Answers:
            r["kind"] = "answers";
            break;
        case session::Tick::Kind::NoAnswer:
            r["kind"] = "no_answer";
            break;
    }
    r["cable_silent"] = t.cable_silent;
    if (t.identity) {
        r["identity"] = {{"type", t.identity->type},
                         {"model", device_types::name(t.identity->type)},
                         {"major", t.identity->major},
                         {"minor", t.identity->minor},
                         {"hw", t.identity->hw}};
    } else {
        r["identity"] = nullptr;
    }
    r["settings"] = settings_of(t.settings);
    r["device"] = device_of(t.device);
    return answer(p, r);
}

EMSCRIPTEN_KEEPALIVE const char* kw_read_settings(Page* page) {
    return answer(*page, {{"settings", settings_of(page->cable.read_settings())}});
}

// Writes one setting and reads back what the device holds there: "taken" only when that is the value
// written. A device that answered with another value kept it (kw_not_taken words that).
EMSCRIPTEN_KEEPALIVE const char* kw_write_setting(Page* page, int address, int value) {
    const settings_table::Setting* s = settings_table::at(static_cast<std::uint8_t>(address));
    if (s == nullptr || value < s->low() || value > s->high()) {
        return answer(*page, {{"held", nullptr}, {"taken", false}, {"error", "no such setting or value"}});
    }
    const std::optional<std::uint8_t> held = page->cable.write_setting(*s, static_cast<std::uint8_t>(value));
    return answer(*page, {{"held", maybe(held)}, {"taken", held && *held == value}});
}

// A setting the device did not keep, in the current language: {status} for the status line ("Brake: the
// device kept ..."), {note} for beside its list. `caption` is the list's caption as the page shows it;
// `wanted` the value written, `held` the one the device kept. Talks to no device.
EMSCRIPTEN_KEEPALIVE const char* kw_not_taken(Page* page, const char* caption, int address, int wanted, int held) {
    const settings_table::Setting* s = settings_table::at(static_cast<std::uint8_t>(address));
    const auto entry = [s](int value) {
        const std::optional<int> i = s != nullptr ? s->entry_of(value) : std::nullopt;
        return i ? s->plain_text(static_cast<std::size_t>(*i)) : std::to_string(value);
    };
    const std::string kept = entry(held);
    const std::string want = entry(wanted);
    return answer(*page,
                  {{"status", texts::say(texts::setting_not_taken, {caption != nullptr ? caption : "", kept, want})},
                   {"note", texts::say(texts::setting_not_taken_note, {want})}});
}

// The packages kept, for the device known: those that fit, highest version first, and the others with
// why they do not.
EMSCRIPTEN_KEEPALIVE const char* kw_packages(Page* page) {
    const DeviceState& d = page->cable.device();
    json::Document fits = json::Document::array();
    json::Document others = json::Document::array();
    for (const catalogue::Survey& s : catalogue::survey(package_folder(), d.device_type, d.hw_code)) {
        // In the engine's order: those that may go as they are first; the page offers none of the others first.
        json::Document e = {{"file", s.file}, {"version", package::utf8_from_cp1251(s.version)}, {"usable", s.usable}};
        if (s.fits && d.device_type != 0) {
            fits.push_back(std::move(e));
        } else {
            e["why"] = s.why;
            others.push_back(std::move(e));
        }
    }
    return answer(*page, {{"fits", std::move(fits)}, {"others", std::move(others)}});
}

// Checks the package `file` for the device known and, when nothing is wrong with it (or only its length
// and `force` says to send it all the same), sends it, checks the version, and reads the device back.
// A package of the device's own version, or an older one, goes only with `any_version`: without it
// nothing is sent, and "question" holds what to ask the user. An update that did not end well comes with
// "words" to show, which name `tab` as the place to start it again.
EMSCRIPTEN_KEEPALIVE const char* kw_flash(Page* page, const char* file, int force, int any_version, const char* tab) {
    Page& p = *page;
    const prepare::Prepared prepared =
        prepare::prepare(package_place(file), p.cable.device().device_type, p.cable.device().hw_code,
                         force != 0 ? prepare::WholeImage::NotRequired : prepare::WholeImage::Required);
    const package::Checked& package = prepared.checked;
    json::Document r = json::Document::object();
    r["version"] = package::utf8_from_cp1251(package.version);
    // A question the user answers first ("needs" names the option a yes sets), or the engine's words
    // for a package that cannot go.
    r["question"] = nullptr;
    r["needs"] = nullptr;
    r["refusal"] = nullptr;
    r["words"] = nullptr;
    r["device"] = device_of(p.cable.device());
    if (prepared.fault == prepare::Prepared::Fault::NotWholeImage) {
        r["question"] = update_words::short_package_question(package);
        r["needs"] = "force";
        return answer(p, r);
    }
    if (prepared.fault != prepare::Prepared::Fault::None) {
        const update_words::Words refused = update_words::package_refusal(
            prepared, std::filesystem::path(file).filename().string(), p.cable.device().device_type,
            p.cable.device().hw_code, update_words::Front::Page);
        r["refusal"] = words_of(refused);
        return answer(p, r);
    }
    const upload::Versions versions = p.cable.versions(package.major, package.minor);
    const upload::Change change = upload::change(versions);
    if ((change == upload::Change::Same || change == upload::Change::Older) && any_version == 0) {
        r["question"] =
            texts::say(change == upload::Change::Same ? texts::update_same_question : texts::update_older_question,
                       {version_text(p.cable.device().fw_major, p.cable.device().fw_minor),
                        std::filesystem::path(file).filename().string(), r["version"].get<std::string>()});
        r["needs"] = "any_version";
        return answer(p, r);
    }
    const monitor::Sent sent =
        p.cable.update(package.blocks, package.major, package.minor, [total = package.blocks.size()](std::size_t n) {
            EM_ASM(
                {
                    if (Module["onProgress"])
                        Module["onProgress"]($0, $1);
                },
                static_cast<int>(n), static_cast<int>(total));
        });
    // What the page says of an update that did not end well: the engine's words, the page's tab named.
    const update_words::Place again{update_words::Front::Page, {tab != nullptr ? tab : ""}};
    if (sent.result.outcome != upload::Outcome::Completed) {
        r["words"] = words_of(update_words::block_failure(sent.result, package.blocks.size(), again));
    } else if (sent.confirmed && sent.confirmed->state != upload::Confirmation::State::Confirmed) {
        r["words"] = words_of(
            update_words::version_failure(sent.result, *sent.confirmed, r["version"].get<std::string>(), again));
    }
    r["good"] = sent.good();
    const monitor::AfterUpdate after = monitor::after(sent);
    const monitor::ReadBack back = p.cable.read_back(after.ask, after.version);
    r["version_after"] = back.version ? version_of(*back.version) : json::Document(nullptr);
    r["settings"] = settings_of(back.settings);
    r["device"] = device_of(p.cable.device());
    return answer(p, r);
}

// The settings document of the device known, as "kiwel get --json" writes it and naming the device.
EMSCRIPTEN_KEEPALIVE const char* kw_save_settings(Page* page) {
    Page& p = *page;
    const device_settings::Settings values = p.cable.read_settings();
    json::Document unread = json::Document::array();
    for (const settings_table::Setting& s : settings_table::all()) {
        if (!device_settings::at(values, s.address)) {
            unread.push_back(s.name);
        }
    }
    json::Document r = {{"ok", unread.empty() && session::has_settings(p.cable.device())},
                        {"unread", unread},
                        {"settings", settings_of(values)}};
    if (r["ok"].get<bool>()) {
        const json::Origin origin{
            p.cable.device().device_type, device_types::name(p.cable.device().device_type),
            std::to_string(p.cable.device().fw_major) + "." + std::to_string(p.cable.device().fw_minor)};
        r["document"] = json::text(json::settings_document(values, origin)) + "\n";
        r["file"] = origin.model + ".json";
    }
    return answer(p, r);
}

// The largest settings file the page reads: a larger one is refused by its size alone.
EMSCRIPTEN_KEEPALIVE int kw_settings_file_limit() {
    return static_cast<int>(settings_file::kMaxSize);
}

// Writes the settings of a saved file `name` of `size` bytes, each read back, by the rule every front
// end follows: a file that is no settings file of ours, or holds a value its setting does not take, is
// refused whole ({"error": kind, "words": why}) and nothing is written; one saved from another model
// only when `other_model` says the user agreed ({"other_model": {..., "words": the question}} asks).
EMSCRIPTEN_KEEPALIVE const char* kw_load_settings(Page* page, const char* text, const char* name, int size,
                                                  int other_model) {
    Page& p = *page;
    json::Document r = json::Document::object();
    r["error"] = nullptr;
    r["results"] = json::Document::array();
    r["other_model"] = nullptr;
    const settings_file::Checked checked = size < 0 || static_cast<std::size_t>(size) > settings_file::kMaxSize
                                               ? settings_file::Checked{settings_file::too_large(), {}, {}, false}
                                               : p.cable.check_settings_file(text);
    if (checked.refusal) {
        r["error"] = settings_file::kind_name(checked.refusal->kind);
        if (!checked.refusal->key.empty()) {
            r["name"] = checked.refusal->key;
        }
        r["words"] = settings_file::refused_words(name, *checked.refusal);
        return answer(p, r);
    }
    if (checked.other_model && other_model == 0) {
        const std::string model = settings_file::origin_model(*checked.origin);
        const char* attached = device_types::name(p.cable.device().device_type);
        r["other_model"] = {{"type", checked.origin->type},
                            {"model", model},
                            {"attached", attached},
                            {"words", texts::say(texts::settings_doc_other_model, {name, model, attached}) + " " +
                                          std::string(texts::text(texts::settings_doc_write_anyway))}};
        return answer(p, r);
    }
    const session::Written written = p.cable.write_settings(checked.wanted);
    for (const session::Written::Result& w : written.results) {
        r["results"].push_back({{"name", w.setting->name},
                                {"address", w.setting->address},
                                {"wanted", w.wanted},
                                {"held", maybe(w.held)}});
    }
    r["settings"] = settings_of(written.settings);
    return answer(p, r);
}

}  // extern "C"
