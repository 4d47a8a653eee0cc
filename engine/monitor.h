// SPDX-License-Identifier: GPL-3.0-or-later
// The device as a front end keeps it between its exchanges, and the steps every front end that watches
// a cable takes with it: one look of the connection monitor, an update whose blocks are followed by the
// check of the version, and the read-back after an update. The window's line thread and the web page
// both run these, each with its own Link and its own way of getting a port back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "device_settings.h"
#include "identify.h"
#include "link.h"
#include "protocol.h"
#include "upload.h"

// What is known of the attached device; all 0 at the start. `device_type` 0 means no device known.
struct DeviceState {
    std::uint8_t device_type = 0;  // parameter 64
    std::uint8_t fw_major = 0;     // parameter 65
    std::uint8_t fw_minor = 0;     // parameter 66
    std::uint8_t hw_code = 0;      // parameter 70
    // Firmware blocks in a whole image of the device type: the update's progress bar maximum. A type the
    // program does not know leaves it as it was (0 before any device was identified).
    std::uint8_t block_count = 0;
};

namespace monitor {

// Asked between two exchanges; a step ends early when it says so (the front end is closing).
using Stop = std::function<bool()>;
// Run after each exchange of a step that lets the front end answer meanwhile.
using Between = std::function<void()>;

// One look at the device over a port that works, knowing the device found last (`known`; type 0:
// none), which it updates.
struct Look {
    bool answers = false;  // the device answered its presence check
    // Not answered: not even the cable's echo came back; the port opens, but no cable answers on it.
    bool cable_silent = false;
    // Answered: a device new or changed since `known`, identified, and its settings; nothing when it is
    // the one known or a read failed (a later look tries again).
    std::optional<identify::Identity> identity;
    device_settings::Settings settings;
};
Look look(Link& link, DeviceState& known, const Stop& stop = {});

// The blocks sent and, when every one was stored, the version the device runs checked against the
// package's: the update was good only when `confirmed` says Confirmed. `versions.before` is what the
// device reported before the update (what a look found): where it is the package's, the version read at
// the end proves nothing, and only whole replies confirm the update.
struct Sent {
    upload::Result result;
    std::optional<upload::Confirmation> confirmed;
    bool good() const {
        return result.outcome == upload::Outcome::Completed && confirmed &&
               confirmed->state == upload::Confirmation::State::Confirmed;
    }
};
Sent send_image(Link& link, const std::vector<FirmwareBlock>& blocks, const upload::Versions& versions,
                const std::function<void(std::size_t)>& progress = {}, const Between& between = {},
                const Stop& stop = {});

// The versions an update of `known` to a package of `major`.`minor` is judged by.
upload::Versions versions(const DeviceState& known, int major, int minor);

// After an update: the version (the one given, or read now when `ask` says so) and, when it is known,
// the settings; `known` takes that version, or 0.0 when it is not known, so that the next look that
// reaches the device identifies it anew.
struct ReadBack {
    std::optional<upload::Version> version;
    device_settings::Settings settings;
};
ReadBack read_back(Link& link, DeviceState& known, bool ask, std::optional<upload::Version> version,
                   const Between& between = {}, const Stop& stop = {});

// What the read-back after `sent` starts from: the version the update's end reported, or, where it
// ended without one, whether the device is to be asked.
struct AfterUpdate {
    bool ask = false;
    std::optional<upload::Version> version;
};
AfterUpdate after(const Sent& sent);

}  // namespace monitor
