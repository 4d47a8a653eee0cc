// SPDX-License-Identifier: GPL-3.0-or-later
// What an update that did not end well says, in the run's language, the same in the window, on the web
// page and in kiwel: a caption, what happened, what the device holds now, and what to do. A front end
// names only the place where the user starts an update again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "prepare.h"
#include "upload.h"

namespace update_words {

enum class Front { Window, Page, Kiwel };

// Where an update is started again: the window's menu and its entry, the page's tab, or kiwel's command
// line, in the words the front end shows.
struct Place {
    Front front = Front::Kiwel;
    std::vector<std::string> path;
};

struct Words {
    std::string title;     // the caption of a message box
    std::string headline;  // the message's first line, when it has one
    std::string what;      // what happened
    std::string holds;     // what the device holds now, when that is said
    std::string todo;      // what to do
    bool warning = false;  // nothing is known to be wrong, only not confirmed
    // The message as a box shows it: its parts on lines of their own.
    std::string box() const;
    // The message as one line (kiwel): what happened, what the device holds, what to do.
    std::string line() const;
};

// An update that did not store every block of `total` (not Completed, not Stopped).
Words block_failure(const upload::Result& result, std::size_t total, const Place& place);
// Every block went, and the version read afterwards does not confirm the package's `wanted`.
Words version_failure(const upload::Result& result, const upload::Confirmation& confirmed, std::string_view wanted,
                      const Place& place);

// A package refused before anything went, `name` as the user knows the file: the package checked for
// the device of type `type` and hardware code `hw`, or (Inspected) on its own. NotWholeImage is a
// refusal only where the front end does not ask (kiwel, without --force).
Words package_refusal(const prepare::Prepared& p, std::string_view name, std::uint8_t type, std::uint8_t hw,
                      Front front);
Words package_refusal(const prepare::Inspected& p, std::string_view name);
// What to ask before a package short of a whole image goes all the same.
std::string short_package_question(const package::Checked& checked);

// "2.0".
std::string version_text(const upload::Version& v);

}  // namespace update_words
