// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel's session log: -v and -vv show it on standard error, --log FILE keeps all of it in a file.
#pragma once

#include <memory>
#include <mutex>

#include "files.h"
#include "options.h"
#include "session_log.h"

class RunLog {
public:
    // The log that `o` asks for; none when it asks for none. The file of --log is created (or emptied)
    // here, before anything goes to the line: one that cannot be written ends the command with the
    // status of a wrong command line.
    explicit RunLog(const Options& o);
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;
    ~RunLog();

    // What to set on the run's link: nullptr when no log is wanted.
    LinkObserver* observer() { return m_log.get(); }

private:
    void write(session_log::Level level, const std::string& line);

    // The bench writes the lines of several cables' links, each from its own thread: one line at a time.
    std::mutex m_mutex;
    int m_verbose = 0;
    files::Appender m_file;
    std::string m_file_name;
    bool m_write_failed = false;
    std::unique_ptr<session_log::SessionLog> m_log;
};
