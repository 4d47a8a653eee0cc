// SPDX-License-Identifier: GPL-3.0-or-later
#include "upload.h"

#include "comport.h"
#include "params.h"

namespace upload {
namespace {

// Why a block was given up after its last try.
Outcome given_up(const BlockAnswer& last) {
    switch (last.fate) {
        case BlockFate::NotStored:
            return last.clean ? Outcome::Refused : Outcome::Garbled;
        case BlockFate::Unseen:
            return Outcome::Silent;
        case BlockFate::NoPort:
            return Outcome::PortLost;
        case BlockFate::Stored:
        case BlockFate::Unclear:
            break;
    }
    return Outcome::Unclear;
}

}  // namespace

Result send(const std::vector<FirmwareBlock>& blocks, const std::function<void(std::size_t)>& progress,
            const std::function<void()>& between, const std::function<bool()>& stop) {
    Result result;
    bool first_frame = true;
    for (const FirmwareBlock& block : blocks) {
        if (stop && stop()) {
            result.outcome = Outcome::Stopped;
            return result;
        }
        BlockAnswer answer;
        for (int attempt = 0; attempt < kAttemptsPerBlock; ++attempt) {
            answer = dev_put_block(block);
            if (between) {
                between();
            }
            // Before the first frame, a stray reply belongs to some command; after it, to a block frame
            // whose reply was counted already, or missed: the block it answered may now be stored twice.
            if (answer.earlier_reply && !first_frame) {
                answer.fate = BlockFate::Unclear;
            }
            first_frame = false;
            if (answer.fate != BlockFate::NotStored && answer.fate != BlockFate::Unseen) {
                break;
            }
        }
        if (answer.fate != BlockFate::Stored) {
            result.outcome = given_up(answer);
            return result;
        }
        ++result.sent;
        if (progress) {
            progress(result.sent);
        }
    }
    return result;
}

std::optional<Version> read_version() {
    const auto major = dev_read_value(param::kFwMajor);
    const auto minor = major ? dev_read_value(param::kFwMinor) : std::nullopt;
    if (!minor) {
        return std::nullopt;
    }
    return Version{*major, *minor};
}

Confirmation confirm_version(int major, int minor) {
    Confirmation c;
    const std::optional<Version> v = read_version();
    if (!v) {
        c.state =
            dev_last_exchange() == DevExchange::NoPort ? Confirmation::State::PortLost : Confirmation::State::NoAnswer;
        return c;
    }
    c.reported = *v;
    c.state = v->major == major && v->minor == minor ? Confirmation::State::Confirmed : Confirmation::State::Differs;
    return c;
}

}  // namespace upload
