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
    return link.dev_read_param(param::kFwMajor).has_value();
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

Change change(const Versions& v) {
    if (!v.package || !v.before) {
        return Change::Unknown;
    }
    const auto number = [](const Version& x) { return x.major * 256 + x.minor; };
    if (v.before->major == 0 && v.before->minor == 0) {
        return Change::Newer;
    }
    if (*v.package == *v.before) {
        return Change::Same;
    }
    return number(*v.package) > number(*v.before) ? Change::Newer : Change::Older;
}

Result send(Link& link, const std::vector<FirmwareBlock>& blocks, const std::function<void(std::size_t)>& progress,
            const std::function<void()>& between, const std::function<bool()>& stop, const Versions& versions) {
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
    const auto run_between = [&between] {
        if (between) {
            between();
        }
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
        bool by_version = false;
        int unseen_in_a_row = 0;
        // A question to the device went unanswered since it last said anything: it is not asked again
        // before the next frame, and counts as the question whether it is there at all.
        bool question_unanswered = false;
        for (int attempt = 0; attempt < kAttemptsPerBlock; ++attempt) {
            answer = link.dev_send_block(block);
            run_between();
            // Before the first frame, a stray reply belongs to some command of before the update.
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
            if (!answer.clean && answer.fate != BlockFate::NoPort) {
                ++result.guessed;
            }
            if (answer.fate != BlockFate::Unseen) {
                question_unanswered = false;
            }
            const bool unsure = answer.fate == BlockFate::Unseen || answer.fate == BlockFate::Unclear ||
                                (answer.fate == BlockFate::NotStored && !answer.clean);
            if (last && unsure && versions.version_tells() && !question_unanswered) {
                // Ask rather than guess: a device that took the whole image reports its version, and one
                // that keeps it would not lose it to the block sent again, nor say so. The answer tells
                // only because the package's version is not the one the device had.
                tell(link, seen(UploadSeen::Kind::VersionAsked, index + 1, blocks.size()));
                const std::optional<Version> v = read_version(link);
                question_unanswered = !v;
                UploadSeen heard = seen(UploadSeen::Kind::VersionHeard, index + 1, blocks.size());
                if (v) {
                    heard.version = std::make_pair(v->major, v->minor);
                }
                tell(link, heard);
                run_between();
                const bool none = v && v->major == 0 && v->minor == 0;
                if (v && *v == *versions.package) {
                    answer.fate = BlockFate::Stored;
                    by_version = true;
                } else if (v && (none || *v == *versions.before)) {
                    // No image yet, or the old firmware still: the block is not stored, and goes again.
                    answer.fate = BlockFate::NotStored;
                } else if (v) {
                    result.outcome = Outcome::OtherVersion;
                    result.reported = *v;
                    return ended(index + 1);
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
                // The last block's version question, asked since and unanswered, was that question.
                const bool there = !question_unanswered && still_there(link);
                UploadSeen asked = seen(UploadSeen::Kind::StillThere, index + 1, blocks.size());
                asked.there = there;
                tell(link, asked);
                run_between();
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
        UploadSeen stored = seen(UploadSeen::Kind::Stored, index + 1, blocks.size());
        stored.answer = answer;
        stored.by_version = by_version;
        tell(link, stored);
        if (progress) {
            progress(result.sent);
        }
    }
    UploadSeen completed = seen(UploadSeen::Kind::Completed, blocks.size(), blocks.size());
    completed.guessed = result.guessed;
    tell(link, completed);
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

Confirmation confirm_version(Link& link, const Result& sent, const Versions& versions) {
    Confirmation c;
    const std::optional<Version> v = read_version(link);
    if (!v) {
        c.state =
            link.last_exchange() == DevExchange::NoPort ? Confirmation::State::PortLost : Confirmation::State::NoAnswer;
        return c;
    }
    c.reported = *v;
    if (!versions.package || !(*v == *versions.package)) {
        c.state = Confirmation::State::Differs;
    } else if (versions.version_tells() || sent.guessed == 0) {
        c.state = Confirmation::State::Confirmed;
    } else {
        c.state = Confirmation::State::Unprovable;
    }
    return c;
}

}  // namespace upload
