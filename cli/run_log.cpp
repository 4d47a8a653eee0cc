// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_log.h"

#include <iostream>

#include "command_error.h"
#include "common.h"
#include "exit_status.h"
#include "kiwel_version.h"
#include "printable.h"
#include "texts.h"

RunLog::RunLog(const Options& o) : m_verbose(o.verbose) {
    if (o.log) {
        // A new file, put in place under its name: never a write through a link, nor into a pipe or a
        // device planted there.
        std::string why;
        m_file = files::create_appender(place_of(*o.log), why);
        if (!m_file.ok()) {
            throw CommandError(exit_status::kUsage, texts::say(texts::cli_log_unwritable, {printable(*o.log), why}));
        }
        m_file_name = *o.log;
    }
    if (!m_file.ok() && m_verbose == 0) {
        return;
    }
    m_log = std::make_unique<session_log::SessionLog>(
        [this](session_log::Level level, const std::string& line) { write(level, line); },
        std::string("kiwel ") + KIWEL_VERSION);
    std::string command = "command: " + o.command;
    for (const std::string& a : o.args) {
        command += " " + a;
    }
    if (o.port) {
        command += " --port " + *o.port;
    }
    m_log->note(command);
}

RunLog::~RunLog() {
    if (m_file.ok() && !m_write_failed && !m_file.flush()) {
        std::cerr << "kiwel: " << texts::say(texts::cli_log_incomplete, {printable(m_file_name)}) << std::endl;
    }
}

void RunLog::write(session_log::Level level, const std::string& line) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file.ok() && !m_write_failed && !m_file.write(line + '\n')) {
        // Line by line, so that what a run that is cut off did is in the file; a disk that fills up is
        // said once.
        m_write_failed = true;
        std::cerr << "kiwel: " << texts::say(texts::cli_log_incomplete, {printable(m_file_name)}) << std::endl;
    }
    if (m_verbose >= 2 || (m_verbose == 1 && level == session_log::Level::Summary)) {
        std::cerr << printable(line) << '\n';
    }
}
