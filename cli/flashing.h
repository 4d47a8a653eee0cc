// SPDX-License-Identifier: GPL-3.0-or-later
// A firmware update as kiwel makes one, for flash and for the bench: the package made ready for the
// identified device, its blocks sent, and the version read back. Every way it can fail ends the command
// (or the bench's controller) with flash's status and its one line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common.h"
#include "link.h"
#include "package_check.h"
#include "prepare.h"
#include "upload.h"

namespace flashing {

// The package at `place`, checked whole for the device `id`; throws CommandError when it cannot go to it
// (nothing has been sent then).
package::Checked prepared(const files::Place& place, const Identity& id, prepare::WholeImage rule);

// How an update went, as far as it went; kept up to date while it runs, so that it is there when the
// update fails too.
struct Report {
    std::size_t sent = 0;   // blocks stored
    std::size_t total = 0;  // blocks of the package
    // The version the device reported at the end; nothing when it was not read, or not answered.
    std::optional<upload::Version> version;
    double seconds = 0;  // from the first block to the version read back
};

// Ends the command when `checked` is not newer than the firmware of `id` and `any_version` does not
// allow that; otherwise returns how the versions compare.
upload::Change version_allowed(const package::Checked& checked, const Identity& id, bool any_version,
                               const std::string& file);

// Sends `checked`'s blocks to a device that reported `before` and reads the version back; returns only
// when the update is confirmed, and throws CommandError otherwise. `progress` hears the blocks stored so
// far; when `stop` says so before a block, the update ends there.
void send(Link& link, const package::Checked& checked, const std::string& file, upload::Version before, Report& report,
          const std::function<void(std::size_t)>& progress, const std::function<bool()>& stop);

// "1.2".
std::string version_text(const upload::Version& v);
// The package's version as its header gives it, for a message.
std::string package_version(const package::Checked& checked);
// "97 blocks in 4.3 s (22.6 blocks/s, 1.6 KB/s)", in the run's language.
std::string rate_text(std::size_t blocks, double seconds);
// A number of seconds for a person: one decimal, two below a second.
std::string seconds_text(double seconds);
// A number of seconds for a JSON document: to the millisecond.
double rounded_seconds(double seconds);

}  // namespace flashing
