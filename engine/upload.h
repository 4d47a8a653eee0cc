// SPDX-License-Identifier: GPL-3.0-or-later
// The upload loop: the blocks of a firmware image, one block frame each, in order, and the check that
// the device runs the package's version afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "link.h"
#include "protocol.h"

namespace upload {

// A block is sent up to this many times before the upload gives up.
inline constexpr int kAttemptsPerBlock = 10;
// After this many frames of one block in a row got no reply at all, the device is asked whether it is
// still there before the block goes again.
inline constexpr int kUnseenBeforeAsking = 2;

enum class Outcome {
    Completed,     // every block was stored
    Refused,       // the device refused one block kAttemptsPerBlock times
    Garbled,       // the replies to one block kept coming damaged: the device's answer could not be read
    Silent,        // the device (or the cable's echo) stopped answering
    PortLost,      // the port stopped working: the cable was pulled
    Unclear,       // whether the device stored a block once or twice cannot be told: it may hold one twice
    Stopped,       // asked to stop: the blocks after `sent` did not go
    OtherVersion,  // asked after the last block, the device reported neither none nor the package's version
};

// What `outcome` means, in the session log's words.
std::string_view outcome_words(Outcome outcome);

// The firmware version the device reports.
struct Version {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

inline bool operator==(const Version& a, const Version& b) {
    return a.major == b.major && a.minor == b.minor;
}

// A package's version as the device reports one; nothing when the numbers do not fit a byte each.
inline std::optional<Version> version_of(int major, int minor) {
    if (major < 0 || major > 255 || minor < 0 || minor > 255) {
        return std::nullopt;
    }
    return Version{static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor)};
}

// The two versions an update is judged by: the package's, and the one the device reported before the
// first block went. When they are the same, the version read at the end proves nothing: it was already
// so.
struct Versions {
    std::optional<Version> package;
    std::optional<Version> before;
    // Whether a version read from the device can tell the package's image from the firmware it had.
    bool version_tells() const { return package && before && !(*package == *before); }
};

// What an update does to the device's version: a newer one, the same again, an older one. A device
// without firmware (0.0) gets a newer one whatever the package's.
enum class Change { Newer, Same, Older, Unknown };
Change change(const Versions& v);

// What the device holds after an upload that did not complete.
enum class Held {
    Unchanged,       // no block frame can have been stored: every one sent was refused whole
    MayHaveChanged,  // no block is known to be stored, but a frame may have been
    Incomplete,      // blocks were stored, not all of them
    Unconfirmed,     // every block may be there: the upload ended at the last one's reply
};

struct Result {
    Outcome outcome = Outcome::Completed;
    std::size_t sent = 0;   // blocks stored
    std::size_t total = 0;  // blocks of the package
    // A frame went out whose answer was not a whole refusal: the device may have stored it.
    bool maybe_stored = false;
    // Frames whose reply did not come whole (lost, damaged, late): what became of them was read from
    // what came, not seen. With none, every block was acknowledged once, in order, and the device holds
    // the package's exact image.
    std::size_t guessed = 0;
    Version reported;  // OtherVersion: what the device reported
    Held held() const {
        if (sent == 0 && !maybe_stored) {
            return Held::Unchanged;
        }
        if (total > 0 && sent + 1 == total && outcome != Outcome::Refused && outcome != Outcome::Stopped) {
            return Held::Unconfirmed;
        }
        return sent == 0 ? Held::MayHaveChanged : Held::Incomplete;
    }
    // Whether the device may hold anything of the package.
    bool written() const { return held() != Held::Unchanged; }
};

// Sends `blocks`, each until the device stored it, at most kAttemptsPerBlock times. A block is sent
// again only when the device did not store it (refused, or no reply at all); when it cannot be told
// whether it did, or an acknowledgement turns up late while a block's reply is still owed, the upload
// ends at once as Unclear. A block that got no reply at all kUnseenBeforeAsking times in a row is
// followed by one question to the device: when that goes unanswered too, the upload ends there as
// Silent; refusals and damaged replies keep all their tries.
//
// The last block is different: when its reply is missing or not a whole refusal and the version can
// tell (`versions.version_tells()`), the device is asked for its version before the block goes again,
// since some devices take an image once it is whole and keep it whatever follows. The package's version
// means the block was stored; none (0.0), or the version from before the update, means it was not and
// goes again; any other ends the upload as OtherVersion. Where the version cannot tell, it is not asked.
//
// `progress` hears the number of blocks stored so far after each one; `between` runs after every
// exchange (the window handles its events there). When `stop` says so before a block, the upload ends
// there as Stopped: the block in flight is finished, no other starts.
Result send(Link& link, const std::vector<FirmwareBlock>& blocks, const std::function<void(std::size_t)>& progress = {},
            const std::function<void()>& between = {}, const std::function<bool()>& stop = {},
            const Versions& versions = {});

// The firmware version the device reports, read with retries; nothing when it did not answer.
std::optional<Version> read_version(Link& link);

// After every block was sent: whether the device now runs the package's version, and whether that
// proves the update. Only then was it good: a block stored twice or missing leaves the device without
// the package's exact image, and a device may report its old version over such an image. So where the
// version was the package's before, it proves nothing; the update is then confirmed only by its replies,
// every one of them whole.
struct Confirmation {
    enum class State {
        Confirmed,   // the device reports the package's version, and that (or every reply) proves it
        Differs,     // it reports another one
        NoAnswer,    // it did not answer the version reads
        PortLost,    // the port stopped working
        Unprovable,  // it reports the package's version, which it reported before too, and a reply was
                     // guessed: whether it holds the exact image cannot be told
    };
    State state = State::NoAnswer;
    Version reported;  // Confirmed, Differs, Unprovable
};
Confirmation confirm_version(Link& link, const Result& sent, const Versions& versions);

}  // namespace upload
