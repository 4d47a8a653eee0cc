// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_log.h"

#include <array>
#include <cstdio>

namespace session_log {
namespace {

// Turns what a link reports into timed lines of text and hands them to a sink. The event methods
// build their words with the helpers here and pass them to line(), which puts the time since the
// start and the link's prefix in front. exchange() writes one summary line and then the bytes
// behind it; port() and upload() write one line for an event. Logs made by for_link() keep the
// same start, so their times can be compared.
std::string result_words(DevExchange result) {
    switch (result) {
        case DevExchange::Ok:
            return "acknowledged";
        case DevExchange::NoPort:
            return "port not working";
        case DevExchange::NoEcho:
            return "no echo";
        case DevExchange::NoReply:
            return "no reply";
        case DevExchange::Refused:
            return "refused";
        case DevExchange::Damaged:
            return "damaged reply";
    }
    // A value with no case above still gets its line in the log.
    return "?";
}

// What a block's reply was read as: what came, never what the device did with the frame, which only an
// acknowledgement or a refusal shows.
std::string answer_words(const BlockAnswer& a) {
    std::string out;
    // A reply that is not `clean` is worded by the side it came nearer to, so that a whole
    // acknowledgement can be told from a guess.
    switch (a.fate) {
        case BlockFate::Stored:
            out = a.clean ? "acknowledged" : "a damaged reply, nearer the acknowledgement";
            break;
        case BlockFate::NotStored:
            out = a.clean ? "refused" : "a damaged reply, nearer the refusal";
            break;
        case BlockFate::Unseen:
            out = "no reply";
            break;
        case BlockFate::Unclear:
            out = "a reply that cannot be told";
            break;
        case BlockFate::NoPort:
            out = "port not working";
            break;
    }
    // The two notes are added to the words of the fate and do not replace them: a line can read
    // "no reply; an acknowledgement came before the echo while no block's reply was owed: passed
    // over".
    if (a.earlier_reply) {
        out += "; an acknowledgement came before the echo while an earlier block's reply was owed";
    }
    if (a.stray_passed_over) {
        out += "; an acknowledgement came before the echo while no block's reply was owed: passed over";
    }
    return out;
}

std::string failure_words(const ComFailure& f) {
    std::string out;
    switch (f.kind) {
        case ComFailure::Kind::None:
            out = "no failure";
            break;
        case ComFailure::Kind::NotFound:
            out = "not found";
            break;
        case ComFailure::Kind::NoAccess:
            out = "no access";
            break;
        case ComFailure::Kind::Busy:
            out = "held by another program";
            break;
        case ComFailure::Kind::NotSerial:
            out = "not a serial port";
            break;
        case ComFailure::Kind::SettingsRefused:
            out = "refuses the line settings";
            break;
        case ComFailure::Kind::NoEcho:
            out = "no echo";
            break;
        case ComFailure::Kind::KeptOut:
            out = "left alone";
            break;
        case ComFailure::Kind::Other:
            out = "failed";
            break;
    }
    // Code and text may each be missing. Code 5 with the text "denied" gives " (error 5: denied)",
    // code 5 alone " (error 5)", the text alone " (denied)"; with neither, the brackets are left
    // out too.
    if (f.code != 0 || !f.text.empty()) {
        out +=
            " (" + (f.code != 0 ? "error " + std::to_string(f.code) + (f.text.empty() ? "" : ": ") : "") + f.text + ")";
    }
    // A holder above 0 is named as a process: lock "L" held by 812 adds ", locked by process 812
    // (L)". With 0 or less the lock itself is named as the thing that could not be read.
    if (!f.lock.empty()) {
        out += f.holder > 0 ? ", locked by process " + std::to_string(f.holder) + " (" + f.lock + ")"
                            : ", locked by another program (its lock " + f.lock + " cannot be read as one)";
    }
    return out;
}

// "\\.\COM5 (/dev/ttyUSB0)".
std::string port_words(std::string_view name, const ComFailure* f) {
    std::string out(name);
    // The path is compared with the failure's own name for the port, not with `name`, and is left
    // out when it would only repeat it.
    if (f != nullptr && !f->path.empty() && f->path != f->name) {
        out += " (" + f->path + ")";
    }
    return out;
}

// The number is written as it comes; nothing is added to it here.
std::string block_of(const UploadSeen& s) {
    return "block " + std::to_string(s.block) + " of " + std::to_string(s.blocks);
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        // The dash keeps an empty part visible: a missing reply reads "reply -" instead of ending
        // in a blank.
        return "-";
    }
    static constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                     '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string out;
    // Two digits and a space for each byte. Three bytes reserve 9 characters and fill 8, as no
    // space goes before the first.
    out.reserve(bytes.size() * 3);
    for (const std::uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        // The high half gives the first digit and the low half the second: 0x4D becomes "4D".
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::string utc_now() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    // Seconds since midnight, 0 to 86399, because floor rounds down and not towards zero. 3723
    // prints as 01:02:03: 3723 / 3600 = 1, 62 % 60 = 2, 3723 % 60 = 3.
    const long long s = (now - day).count();
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), "%04d-%02u-%02u %02lld:%02lld:%02lld UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), s / 3600, s / 60 % 60,
                  s % 60);
    return buf.data();
}

// The start is taken before the first line is written, so that line's own time is close to 0.
// Later times come from the steady clock, and setting the system clock during a run does not shift
// them.
SessionLog::SessionLog(Sink sink, const std::string& program)
    : m_sink(std::move(sink)), m_start(std::chrono::steady_clock::now()) {
    line(Level::Summary, program + " session log, started " + utc_now() + "; times are ms since then");
}

SessionLog::SessionLog(Sink sink, std::chrono::steady_clock::time_point start, std::string prefix)
    : m_sink(std::move(sink)), m_start(start), m_prefix(std::move(prefix)) {}

// The constructor used is private, which std::make_unique cannot reach, and it writes no opening
// line. Prefixes add up: a log for "B" made from the log for "A" starts its lines with "[A] [B] ".
std::unique_ptr<LinkObserver> SessionLog::for_link(const std::string& link_name) {
    return std::unique_ptr<LinkObserver>(new SessionLog(m_sink, m_start, m_prefix + "[" + link_name + "] "));
}

void SessionLog::line(Level level, const std::string& text) {
    // Calling an empty std::function would throw, so a log without a sink drops its lines.
    if (!m_sink) {
        return;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
    // Right-aligned to eight places, so the texts line up until a time needs nine digits. The
    // longest long long takes 20 characters with its sign; with the space and the terminator that
    // is 22 of the 24.
    std::array<char, 24> stamp{};
    std::snprintf(stamp.data(), stamp.size(), "%8lld ", static_cast<long long>(ms));
    m_sink(level, stamp.data() + m_prefix + text);
}

void SessionLog::note(const std::string& text, Level level) {
    line(level, text);
}

// The bytes are logged as far as the exchange got: a frame that was not sent has no "in" line, and
// one whose echo was not found has its input undivided.
void SessionLog::exchange(const ExchangeSeen& s) {
    std::string what;
    switch (s.kind) {
        case ExchangeSeen::Kind::Check:
            what = "check";
            break;
        case ExchangeSeen::Kind::Read:
            what = "read " + std::to_string(s.address);
            break;
        case ExchangeSeen::Kind::Write:
            what = "write " + std::to_string(s.address) + "=" + std::to_string(s.value);
            break;
        case ExchangeSeen::Kind::Block:
            what = "block frame";
            break;
    }
    std::string judged;
    // A value read comes first, then a block's answer, then the plain result. A read without a
    // value therefore says why: "read 12: value 3", but "read 12: no reply".
    if (s.kind == ExchangeSeen::Kind::Read && s.read) {
        judged = "value " + std::to_string(*s.read);
    } else if (s.answer) {
        judged = answer_words(*s.answer);
    } else {
        judged = result_words(s.result);
    }
    // No bytes out, yet an answer: the reply belongs to a frame that went out earlier. NoPort is
    // kept apart, or a dead port would be logged as a late reply.
    if (s.out.empty() && s.kind == ExchangeSeen::Kind::Block && s.answer && s.result != DevExchange::NoPort) {
        judged += " (the late reply to the same frame, not sent again)";
    }
    line(Level::Summary, what + ": " + judged);

    if (!s.settled.empty()) {
        line(Level::Bytes, "  settled " + hex(s.settled));
    }
    if (!s.out.empty()) {
        line(Level::Bytes, "  out     " + hex(s.out) + (s.sent ? "" : " (not sent)"));
    }
    if (!s.sent) {
        return;
    }
    // Without an echo there is no place to divide the input into echo and reply, so what came is
    // shown whole; if nothing came, the line reads "- (nothing)".
    if (!s.echo_found) {
        line(Level::Bytes, "  in      " + hex(s.before) + (s.before.empty() ? " (nothing)" : " (no echo found)"));
        return;
    }
    // With FF ahead of echo 55 and reply AA the line reads "before FF | echo 55 | reply AA". With
    // nothing ahead of the echo, it begins at "echo".
    std::string in = "  in      ";
    if (!s.before.empty()) {
        in += "before " + hex(s.before) + " | ";
    }
    in += "echo " + hex(s.echo) + " | reply " + hex(s.reply);
    line(Level::Bytes, in);
}

// `failure` may be null where an opening or a search did not succeed, so those cases have plain
// words to fall back on.
void SessionLog::port(const PortSeen& s) {
    switch (s.kind) {
        case PortSeen::Kind::Opened:
            line(Level::Summary, "open " + port_words(s.name, nullptr) + ": ok");
            break;
        case PortSeen::Kind::OpenFailed:
            line(Level::Summary, "open " + port_words(s.name, s.failure) + ": " +
                                     (s.failure != nullptr ? failure_words(*s.failure) : "failed"));
            break;
        case PortSeen::Kind::Closed:
            line(Level::Summary, "close " + std::string(s.name));
            break;
        case PortSeen::Kind::NotWorking:
            line(Level::Summary, "port " + std::string(s.name) + " no longer works");
            break;
        case PortSeen::Kind::SearchStart:
            line(Level::Summary, "search for the cable: trying the ports from the highest number down");
            break;
        case PortSeen::Kind::SearchTried:
            // Single ports go to the byte level, which leaves the search's start and its outcome
            // in the summary.
            line(Level::Bytes, "  search: " + port_words(s.name, s.failure) + ": " +
                                   (s.failure != nullptr ? failure_words(*s.failure) : "not the cable"));
            break;
        case PortSeen::Kind::SearchFound:
            line(Level::Summary, "search: the cable echoes on " + std::string(s.name) + ", port open");
            break;
        case PortSeen::Kind::SearchEnded:
            // The port shown is the failure's own, not `s.name`, since this event is about the
            // search as a whole. A failure of kind None adds nothing.
            line(Level::Summary,
                 "search: no cable found" + (s.failure != nullptr && s.failure->kind != ComFailure::Kind::None
                                                 ? "; most telling: " + port_words(s.failure->name, s.failure) + ": " +
                                                       failure_words(*s.failure)
                                                 : std::string()));
            break;
    }
}

void SessionLog::upload(const UploadSeen& s) {
    switch (s.kind) {
        case UploadSeen::Kind::Start:
            line(Level::Summary, "upload: " + std::to_string(s.blocks) + " blocks to send");
            break;
        case UploadSeen::Kind::Attempt:
            // Attempts count from 1: above that the frame is "sent again". Attempt 2 of 3 for
            // block 7 of 120 without a reply gives "block 7 of 120, attempt 2 of 3, sent again:
            // seen: no reply".
            line(Level::Summary, block_of(s) + ", attempt " + std::to_string(s.attempt) + " of " +
                                     std::to_string(s.attempts) + (s.attempt > 1 ? ", sent again" : "") +
                                     ": seen: " + answer_words(s.answer) +
                                     (s.earlier_reply ? "; decided: cannot be told whether it is stored twice" : ""));
            break;
        case UploadSeen::Kind::Stored:
            // The grounds go from the strongest to the weakest. A clean answer is named even if
            // `by_version` is set, and a guess is what remains when neither holds.
            line(Level::Summary, block_of(s) + ": decided: counted as stored, " +
                                     (s.answer.clean ? std::string("as acknowledged")
                                      : s.by_version ? std::string("as the version the device reports says")
                                                     : std::string("on a guess: no whole acknowledgement came")));
            break;
        case UploadSeen::Kind::VersionAsked:
            line(Level::Summary, block_of(s) + ": its reply leaves it open; asking the device for its version");
            break;
        case UploadSeen::Kind::StillThere:
            line(Level::Summary, block_of(s) + ": unanswered twice; the device " +
                                     (s.there ? std::string("is still there") : std::string("does not answer")));
            break;
        case UploadSeen::Kind::VersionHeard:
            line(Level::Summary, s.version ? "version reported: " + std::to_string(s.version->first) + "." +
                                                 std::to_string(s.version->second)
                                           : std::string("version: no answer"));
            break;
        case UploadSeen::Kind::GivenUp:
            line(Level::Summary, "upload given up at " + block_of(s) + ": " + std::string(s.why));
            break;
        case UploadSeen::Kind::Stopped:
            line(Level::Summary, "upload stopped before " + block_of(s));
            break;
        case UploadSeen::Kind::Completed:
            // "each acknowledged once" needs `guessed` to be 0. A single guess among 120 blocks
            // already gives "upload: all 120 blocks went; 1 of the frames got no whole reply" and
            // the warning after it.
            line(Level::Summary,
                 "upload: all " + std::to_string(s.blocks) + " blocks went" +
                     (s.guessed == 0 ? std::string(", each acknowledged once")
                                     : "; " + std::to_string(s.guessed) +
                                           " of the frames got no whole reply, so what the device holds was guessed"));
            break;
    }
}

}  // namespace session_log
