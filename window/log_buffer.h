// SPDX-License-Identifier: GPL-3.0-or-later
// The window's session log, kept in memory for "Сохранить журнал…": the newest lines, bounded.
//
// Two threads use it: the line thread adds lines (the session log is the observer of the line thread's
// link and hands its lines here as the exchanges end), and the window's thread reads them when the user
// saves the log. Every member function takes the one mutex, so either may call it at any time.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

class LogBuffer {
public:
    // At most 20 000 lines, and at most 2 MiB of text: enough for a long session, little for the
    // program. The oldest lines go first.
    static constexpr std::size_t kMaxLines = 20'000;
    static constexpr std::size_t kMaxBytes = 2 * 1024 * 1024;

    explicit LogBuffer(std::size_t max_lines = kMaxLines, std::size_t max_bytes = kMaxBytes);
    LogBuffer(const LogBuffer&) = delete;
    LogBuffer& operator=(const LogBuffer&) = delete;

    void add(std::string line);
    // The lines kept, one per line of text, after a line that says how many older ones were dropped
    // when any were.
    std::string text() const;
    std::size_t dropped() const;

private:
    std::size_t m_max_lines;
    std::size_t m_max_bytes;
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;  // under m_mutex
    std::size_t m_bytes = 0;          // under m_mutex: the lines' text with their line ends
    std::size_t m_dropped = 0;        // under m_mutex
};
