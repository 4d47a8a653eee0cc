// SPDX-License-Identifier: GPL-3.0-or-later
// The session log: what a Link did, in lines a person can read, the same for the window and kiwel.
//
// Each line starts with the milliseconds since the log began (a monotonic clock); the first line gives
// the wall-clock time of that start. Lines come at two levels: the summary (each exchange and how the
// link judged it, the port's steps, the upload's attempts and decisions) and the bytes (every frame out
// and what came back, echo and reply apart). The words are English and fixed in every language of the
// program: the log is for reading together with support, and for comparing one run with another.
//
// A SessionLog is set on a Link as its observer and is called on the thread that uses the link; it
// hands every finished line to its sink there. A sink that another thread reads guards itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "link_observer.h"

namespace session_log {

enum class Level : std::uint8_t {
    Summary,  // exchanges and their judgement, port steps, the upload's decisions
    Bytes,    // every frame out and in, the ports a search tried
};

using Sink = std::function<void(Level level, const std::string& line)>;

class SessionLog final : public LinkObserver {
public:
    // A log that hands its lines to `sink`, beginning with one that names `program` and the wall-clock
    // time of the start.
    SessionLog(Sink sink, const std::string& program);

    // A line of the front end's own, such as the command that runs.
    void note(const std::string& text, Level level = Level::Summary);

    void exchange(const ExchangeSeen& seen) override;
    void port(const PortSeen& seen) override;
    void upload(const UploadSeen& seen) override;
    // A log for another link with the same sink and start, each of its lines after "[link_name] ". The
    // sink is then called from that link's thread too: it must guard itself.
    std::unique_ptr<LinkObserver> for_link(const std::string& link_name) override;

private:
    SessionLog(Sink sink, std::chrono::steady_clock::time_point start, std::string prefix);

    void line(Level level, const std::string& text);

    Sink m_sink;
    std::chrono::steady_clock::time_point m_start;
    std::string m_prefix;
};

// "55 4D 53"; "-" for no bytes.
std::string hex(std::span<const std::uint8_t> bytes);
// The time now as "2026-12-18 01:02:03 UTC".
std::string utc_now();

}  // namespace session_log
