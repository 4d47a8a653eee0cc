// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's exit statuses: one for every way a command can fail, so that scripts can tell them apart.
#pragma once

namespace exit_status {

inline constexpr int kOk = 0;
inline constexpr int kInternal = 1;        // an error of kiwel itself
inline constexpr int kUsage = 2;           // a wrong command line
inline constexpr int kNoCable = 3;         // no cable, or its port cannot be used (or stopped working)
inline constexpr int kNoDevice = 4;        // the cable is there, no device answers
inline constexpr int kBadPackage = 5;      // the package cannot be read or is damaged
inline constexpr int kWrongDevice = 6;     // the package, or a settings file, is not made for the attached device
inline constexpr int kRefused = 7;         // the device refused a block every time: it needs a new flash
inline constexpr int kStopped = 8;         // the device stopped answering
inline constexpr int kSettingRefused = 9;  // the device did not take a setting
inline constexpr int kNotConfirmed = 10;   // every block went, but the device does not report the new version
inline constexpr int kUnclear = 11;        // the device's replies to a block could not be read: it needs a new flash
inline constexpr int kNoSettings = 12;     // the attached device (the programming card) has no settings
// Every block went and the device reports the package's version, but it reported that version before
// the update too, and a reply to a block did not come whole: whether it holds the exact image cannot be
// told.
inline constexpr int kUnprovable = 13;
// A stop request (signal N) ends kiwel with 128 + N.
inline constexpr int kSignalBase = 128;

// A status as a word for scripts ("refused", "no device"): what kiwel's JSON documents say of how a
// command, or one controller on the bench, ended.
inline constexpr const char* kind_name(int status) {
    switch (status) {
        case kOk:
            return "ok";
        case kUsage:
            return "usage";
        case kNoCable:
            return "no cable";
        case kNoDevice:
            return "no device";
        case kBadPackage:
            return "bad package";
        case kWrongDevice:
            return "wrong device";
        case kRefused:
            return "refused";
        case kStopped:
            return "stopped answering";
        case kSettingRefused:
            return "setting refused";
        case kNotConfirmed:
            return "not confirmed";
        case kUnclear:
            return "unclear";
        case kNoSettings:
            return "no settings";
        case kUnprovable:
            return "cannot be confirmed";
        default:
            break;
    }
    return status > kSignalBase ? "stopped" : "error";
}

}  // namespace exit_status
