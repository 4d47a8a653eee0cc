// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor.h"

#include "device_types.h"

namespace monitor {

Look look(Link& link, DeviceState& known, const Stop& stop) {
    Look l;
    // A device that was there is asked again before it counts as gone: one damaged, missing or late
    // reply must not send the front end back to its waiting page.
    if (!identify::present(link, known.device_type != 0 ? identify::Presence::Expected : identify::Presence::Looking)) {
        l.cable_silent = identify::absence(link) == identify::Absence::NoEcho;
        known.device_type = 0;
        return l;
    }
    l.answers = true;
    // Only values the device really sent are used: when a read fails even after its retries, the front
    // end stays as it is and a later look identifies the device.
    const identify::Read<identify::Glance> glance = identify::glance(link);
    if (!glance.value || (stop && stop())) {
        return l;
    }
    const identify::Glance& g = *glance.value;
    if (known.device_type != 0 && g.type == known.device_type && g.minor == known.fw_minor &&
        g.major == known.fw_major) {
        return l;
    }
    const identify::Read<identify::Identity> identified = identify::identify(link, g.type);
    if (!identified.value || (stop && stop())) {
        return l;
    }
    const identify::Identity& id = *identified.value;
    if (const std::optional<std::size_t> blocks = device_types::image_blocks(id.type)) {
        known.block_count = static_cast<std::uint8_t>(*blocks);
    }
    known.device_type = id.type;
    known.fw_major = id.major;
    known.fw_minor = id.minor;
    known.hw_code = id.hw;
    l.identity = id;
    l.settings = device_settings::read_settings(link, {}, stop);
    return l;
}

Sent send_image(Link& link, const std::vector<FirmwareBlock>& blocks, const upload::Versions& versions,
                const std::function<void(std::size_t)>& progress, const Between& between, const Stop& stop) {
    Sent r;
    r.result = upload::send(link, blocks, progress, between, stop, versions);
    if (r.result.outcome == upload::Outcome::Completed) {
        // Every block counts as stored: the update is good only when the device now runs the package's
        // version, and that tells.
        r.confirmed = upload::confirm_version(link, r.result, versions);
    }
    return r;
}

upload::Versions versions(const DeviceState& known, int major, int minor) {
    upload::Versions v;
    v.package = upload::version_of(major, minor);
    if (known.device_type != 0) {
        v.before = upload::Version{known.fw_major, known.fw_minor};
    }
    return v;
}

ReadBack read_back(Link& link, DeviceState& known, bool ask, std::optional<upload::Version> version,
                   const Between& between, const Stop& stop) {
    ReadBack r;
    r.version = ask ? upload::read_version(link) : version;
    if (r.version) {
        known.fw_major = r.version->major;
        known.fw_minor = r.version->minor;
        r.settings = device_settings::read_settings(link, between, stop);
    } else {
        // Not known: the next look that reaches the device identifies it anew.
        known.fw_major = 0;
        known.fw_minor = 0;
    }
    return r;
}

AfterUpdate after(const Sent& sent) {
    if (sent.result.outcome != upload::Outcome::Completed || !sent.confirmed) {
        // The blocks ended early: what the device runs now is asked.
        return {true, std::nullopt};
    }
    switch (sent.confirmed->state) {
        case upload::Confirmation::State::Confirmed:
        case upload::Confirmation::State::Differs:
        case upload::Confirmation::State::Unprovable:
            return {false, sent.confirmed->reported};
        case upload::Confirmation::State::NoAnswer:
        case upload::Confirmation::State::PortLost:
            break;
    }
    return {false, std::nullopt};
}

}  // namespace monitor
