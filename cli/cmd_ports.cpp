// SPDX-License-Identifier: GPL-3.0-or-later
// find and ports: the cable's port, and every serial port of the system.
#include <iostream>
#include <utility>
#include <vector>

#include "cable_search.h"
#include "com_names.h"
#include "command_list.h"
#include "common.h"
#include "exit_status.h"
#include "ini_file.h"
#include "keld.h"
#include "port_list.h"
#include "port_reason.h"
#include "printable.h"

// Finds the port the cable is on, or lists the system's serial ports and marks the one stored in
// KELD.ini. The search collects each port it failed on in `tried`, which then feeds the verbose
// lines, the report of a failed search and the JSON document. The listing reads the stored name
// once and puts each port to is_stored, while description and padded shape the text columns. In
// both commands the JSON branch comes before the plain text and returns, so standard output
// carries one form or the other.
void cmd_find(const Options& o, Link& link) {
    std::vector<ComFailure> tried;
    const std::string name = com_find_cable(link, [&tried](const ComFailure& f) { tried.push_back(f); });
    // Told before the result is looked at, so that a search that finds nothing still shows why
    // each port failed. With --json the same failures go into the document's `tried`.
    if (o.verbose && !o.json) {
        for (const ComFailure& f : tried) {
            std::cerr << printable(f.name) << ": " << printable(port_reason::reason(f)) << '\n';
        }
    }
    if (name == kNoPort) {
        fail(exit_status::kNoCable, port_reason::scan_report(link.last_scan_failure(), tried));
    }
    if (o.verbose && !o.json) {
        if (const std::string lock = port_reason::lock_file(link.lock_file()); !lock.empty()) {
            std::cerr << lock << '\n';
        }
    }
    IniFile ini(ini_place());
    // Stored before the result is printed: `saved` and the line naming the file are reached only
    // once store_port has returned.
    if (o.save) {
        keld::store_port(ini, name);
    }
    if (o.json) {
        json::Document doc = document();
        doc.update(json::Document{{"port", name}, {"path", com_names::device_path(name)}, {"saved", o.save}});
        doc["tried"] = json::Document::array();
        for (const ComFailure& f : tried) {
            doc["tried"].push_back({{"port", f.name}, {"reason", port_reason::reason(f)}});
        }
        std::cout << json::text(doc) << '\n';
        return;
    }
    std::cout << port_text(name) << '\n';
    if (o.save) {
        std::cout << texts::say(texts::find_stored_in, {printable(ini.path())}) << '\n';
    }
}

namespace {

// Whether `p` is the port that KELD.ini of the current directory names.
bool is_stored(const port_list::Port& p, const std::string& stored) {
    if (stored == kNoPort || stored.empty()) {
        return false;
    }
    // A stored name with a COM number is compared by that number, not by its spelling; a name
    // without one must equal the port's path exactly.
    const std::optional<int> n = com_names::com_number(stored);
    return n ? com_names::com_number(p.name) == n : stored == p.path;
}

// "FTDI FT232R USB UART (A50285BI)" from what is known.
std::string description(const port_list::Port& p) {
    std::string text = p.maker;
    // A product that already begins with the maker replaces it: "FTDI" and "FTDI Cable" give "FTDI
    // Cable", not "FTDI FTDI Cable". An empty maker counts as such a beginning, so the product
    // then stands alone.
    if (!p.product.empty() && p.product.rfind(p.maker, 0) != 0) {
        text += (text.empty() ? "" : " ") + p.product;
    } else if (!p.product.empty()) {
        text = p.product;
    }
    if (!p.serial.empty()) {
        text += (text.empty() ? "(" : " (") + p.serial + ")";
    }
    if (!p.driver.empty()) {
        text += (text.empty() ? "[" : " [") + p.driver + "]";
    }
    return text;
}

std::string padded(std::string text, std::size_t width) {
    // Code points, not bytes: a name from the system may have letters of any script.
    std::size_t shown = 0;
    for (const char c : text) {
        shown += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    if (shown < width) {
        text.append(width - shown, ' ');
    }
    // One more blank even when the text fills its width, so that columns stay apart: "COM3" at
    // width 11 gets 7 blanks and then this one, 12 columns in all.
    return text + ' ';
}

}  // namespace

void cmd_ports(const Options& o, Link& /*link*/) {
    const std::vector<port_list::Port> ports = port_list::ports();
    std::string stored = kNoPort;
    // The file is read only if it exists; otherwise `stored` stays kNoPort and is_stored marks
    // nothing.
    if (const files::Place at = ini_place(); keld::exists(at)) {
        stored = keld::stored_port(IniFile(at));
    }
    if (o.json) {
        json::Document doc = document();
        doc["ports"] = json::Document::array();
        for (const port_list::Port& p : ports) {
            const auto id = [](const std::optional<std::uint16_t>& v) {
                return v ? json::Document(*v) : json::Document();
            };
            doc["ports"].push_back({{"port", p.name},
                                    {"path", p.path},
                                    {"vid", id(p.vid)},
                                    {"pid", id(p.pid)},
                                    {"maker", p.maker},
                                    {"product", p.product},
                                    {"serial", p.serial},
                                    {"driver", p.driver},
                                    {"stored", is_stored(p, stored)}});
        }
        std::cout << json::text(doc) << '\n';
        return;
    }
    if (ports.empty()) {
        if (!o.quiet) {
            std::cerr << texts::text(texts::ports_none) << '\n';
        }
        return;
    }
    std::cout << texts::text(texts::ports_heading) << '\n';
    for (const port_list::Port& p : ports) {
        std::string line = padded(printable(p.name), 11) + padded(printable(p.path == p.name ? "" : p.path), 15) +
                           padded(port_list::usb_ids(p), 10) + printable(description(p));
        // Empty columns at the end leave blanks behind; they go before the mark is added, which
        // brings its own two.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        if (is_stored(p, stored)) {
            line += "  <- " + texts::say(texts::ports_stored_mark, {keld::kFileName});
        }
        std::cout << line << '\n';
    }
}
