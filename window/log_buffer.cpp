// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_buffer.h"

// Keeps a bounded queue of lines under one mutex: add() appends, then drops from the front until
// both limits hold, and text() joins what is left.
LogBuffer::LogBuffer(std::size_t max_lines, std::size_t max_bytes) : m_max_lines(max_lines), m_max_bytes(max_bytes) {}

void LogBuffer::add(std::string line) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes += line.size() + 1;
    m_lines.push_back(std::move(line));
    // A line over the byte limit pushes out everything, itself included: with a limit of 10, a
    // line of 10 bytes counts 11 and leaves the log empty.
    while (!m_lines.empty() && (m_lines.size() > m_max_lines || m_bytes > m_max_bytes)) {
        m_bytes -= m_lines.front().size() + 1;
        m_lines.pop_front();
        ++m_dropped;
    }
}

std::string LogBuffer::text() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    if (m_dropped > 0) {
        out = "... " + std::to_string(m_dropped) + " earlier lines dropped: the log keeps the newest " +
              std::to_string(m_max_lines) + " lines, " + std::to_string(m_max_bytes / 1024) + " KiB at most\n";
    }
    out.reserve(out.size() + m_bytes);
    for (const std::string& line : m_lines) {
        out += line;
        out += '\n';
    }
    return out;
}

std::size_t LogBuffer::dropped() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}
