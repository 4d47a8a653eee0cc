// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_log.h"

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "commands.h"
#include "exit_status.h"
#include "kiwel_version.h"
#include "printable.h"
#include "texts.h"

namespace {

// A UTF-8 file name as the file system takes it (wide on Windows).
std::filesystem::path path_of(const std::string& name) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

}  // namespace

RunLog::RunLog(const Options& o) : m_verbose(o.verbose) {
    if (o.log) {
        errno = 0;
        m_file.open(path_of(*o.log), std::ios::out | std::ios::trunc | std::ios::binary);
        if (!m_file) {
            const std::string why = errno != 0 ? std::error_code(errno, std::generic_category()).message() : "";
            throw CommandError(exit_status::kUsage, texts::say(texts::cli_log_unwritable, {printable(*o.log), why}));
        }
    }
    if (!m_file.is_open() && m_verbose == 0) {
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
    if (m_file.is_open()) {
        m_file.close();
    }
}

void RunLog::write(session_log::Level level, const std::string& line) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file.is_open()) {
        // Line by line, so that what a run that is cut off did is in the file.
        m_file << line << '\n' << std::flush;
    }
    if (m_verbose >= 2 || (m_verbose == 1 && level == session_log::Level::Summary)) {
        std::cerr << printable(line) << '\n';
    }
}
