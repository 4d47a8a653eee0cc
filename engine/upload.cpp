// SPDX-License-Identifier: GPL-3.0-or-later
#include "upload.h"

#include <utility>

#include "link_observer.h"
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

// Whether a device that let a block go unanswered is still there: one read of its firmware's major
// number. Not the presence check: a device takes that as the start of a new image, and the blocks it
// stored so far would be lost. A read is the question the update already asks in its middle.
bool still_there(Link& link) {
    return link.try_read_param(param::kFwMajor).has_value();
}

// A decision of the upload about block `block` (from 1) of `blocks`.
UploadSeen seen(UploadSeen::Kind kind, std::size_t block, std::size_t blocks) {
    UploadSeen s;
    s.kind = kind;
    s.block = block;
    s.blocks = blocks;
    return s;
}

// Tells the link's observer, when there is one, of a decision.
void tell(Link& link, const UploadSeen& decision) {
    if (LinkObserver* observer = link.observer()) {
        observer->upload(decision);
    }
}

}  // namespace

std::string_view outcome_words(Outcome outcome) {
    switch (outcome) {
        case Outcome::Completed:
            return "every block stored";
        case Outcome::Refused:
            return "the device refused the block every time";
        case Outcome::Garbled:
            return "the replies to the block kept coming damaged";
        case Outcome::Silent:
            return "the device stopped answering";
        case Outcome::PortLost:
            return "the port stopped working";
        case Outcome::Unclear:
            return "whether the device stored the block once or twice cannot be told";
        case Outcome::Stopped:
            return "stopped";
        case Outcome::OtherVersion:
            return "the device reports another version";
    }
    return "?";
}

Result send(Link& link, const std::vector<FirmwareBlock>& blocks, const std::function<void(std::size_t)>& progress,
            const std::function<void()>& between, const std::function<bool()>& stop,
            std::optional<Version> package_version) {
    Result result;
    result.total = blocks.size();
    tell(link, seen(UploadSeen::Kind::Start, 0, blocks.size()));
    // Every end of the upload but a completed one, told.
    const auto ended = [&link, &result](std::size_t block) -> const Result& {
        UploadSeen end =
            seen(result.outcome == Outcome::Stopped ? UploadSeen::Kind::Stopped : UploadSeen::Kind::GivenUp, block,
                 result.total);
        end.why = outcome_words(result.outcome);
        tell(link, end);
        return result;
    };
    bool first_frame = true;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const FirmwareBlock& block = blocks[index];
        const bool last = index + 1 == blocks.size();
        if (stop && stop()) {
            result.outcome = Outcome::Stopped;
            return ended(index + 1);
        }
        BlockAnswer answer;
        int unseen_in_a_row = 0;
        for (int attempt = 0; attempt < kAttemptsPerBlock; ++attempt) {
            bool version_unanswered = false;
            answer = link.put_block(block);
            if (between) {
                between();
            }
            // Before the first frame, a stray reply belongs to some command; after it, to a block frame
            // whose reply was counted already, or missed: the block it answered may now be stored twice.
            const bool twice = answer.earlier_reply && !first_frame;
            if (twice) {
                answer.fate = BlockFate::Unclear;
            }
            UploadSeen tried = seen(UploadSeen::Kind::Attempt, index + 1, blocks.size());
            tried.attempt = attempt + 1;
            tried.attempts = kAttemptsPerBlock;
            tried.answer = answer;
            tried.earlier_reply = twice;
            tell(link, tried);
            first_frame = false;
            if (answer.fate != BlockFate::NotStored || !answer.clean) {
                result.maybe_stored = true;
            }
            const bool unsure = answer.fate == BlockFate::Unseen || answer.fate == BlockFate::Unclear ||
                                (answer.fate == BlockFate::NotStored && !answer.clean);
            if (last && unsure && package_version) {
                // Ask rather than guess: a device that took the whole image reports its version, and one
                // that keeps it would not lose it to the block sent again, nor say so.
                tell(link, seen(UploadSeen::Kind::VersionAsked, index + 1, blocks.size()));
                const std::optional<Version> v = read_version(link);
                version_unanswered = !v;
                UploadSeen heard = seen(UploadSeen::Kind::VersionHeard, index + 1, blocks.size());
                if (v) {
                    heard.version = std::make_pair(v->major, v->minor);
                }
                tell(link, heard);
                if (between) {
                    between();
                }
                if (v && v->major == package_version->major && v->minor == package_version->minor) {
                    answer.fate = BlockFate::Stored;
                } else if (v && (v->major != 0 || v->minor != 0)) {
                    result.outcome = Outcome::OtherVersion;
                    result.reported = *v;
                    return ended(index + 1);
                } else if (v && answer.fate == BlockFate::Unclear) {
                    answer.fate = BlockFate::NotStored;  // none yet: the block goes again
                } else if (link.last_exchange() == DevExchange::NoPort) {
                    answer.fate = BlockFate::NoPort;
                }
            }
            if (answer.fate != BlockFate::NotStored && answer.fate != BlockFate::Unseen) {
                break;
            }
            // A device that has gone says nothing, try after try: after kUnseenBeforeAsking unanswered
            // frames in a row it is asked whether it is there at all. One that answers gets the rest of
            // the block's tries; one that does not ends the update now, not after every try went.
            unseen_in_a_row = answer.fate == BlockFate::Unseen ? unseen_in_a_row + 1 : 0;
            if (unseen_in_a_row == kUnseenBeforeAsking && attempt + 1 < kAttemptsPerBlock) {
                unseen_in_a_row = 0;
                // The last block's version question, asked just now and unanswered, was that question.
                const bool there = !version_unanswered && still_there(link);
                UploadSeen asked = seen(UploadSeen::Kind::StillThere, index + 1, blocks.size());
                asked.there = there;
                tell(link, asked);
                if (between) {
                    between();
                }
                if (!there) {
                    if (link.last_exchange() == DevExchange::NoPort) {
                        answer.fate = BlockFate::NoPort;
                    }
                    break;
                }
            }
        }
        if (answer.fate != BlockFate::Stored) {
            result.outcome = given_up(answer);
            return ended(index + 1);
        }
        ++result.sent;
        tell(link, seen(UploadSeen::Kind::Stored, index + 1, blocks.size()));
        if (progress) {
            progress(result.sent);
        }
    }
    tell(link, seen(UploadSeen::Kind::Completed, blocks.size(), blocks.size()));
    return result;
}

std::optional<Version> read_version(Link& link) {
    const auto major = link.read_value(param::kFwMajor);
    const auto minor = major ? link.read_value(param::kFwMinor) : std::nullopt;
    if (!minor) {
        return std::nullopt;
    }
    return Version{*major, *minor};
}

Confirmation confirm_version(Link& link, int major, int minor) {
    Confirmation c;
    const std::optional<Version> v = read_version(link);
    if (!v) {
        c.state =
            link.last_exchange() == DevExchange::NoPort ? Confirmation::State::PortLost : Confirmation::State::NoAnswer;
        return c;
    }
    c.reported = *v;
    c.state = v->major == major && v->minor == minor ? Confirmation::State::Confirmed : Confirmation::State::Differs;
    return c;
}

}  // namespace upload
