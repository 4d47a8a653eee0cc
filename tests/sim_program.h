// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel-sim as a program of its own, for tests that drive it through its standard input and reach its
// device through the pseudo-terminal it prints.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"

// kiwel-sim with pipes on its standard input and output; its standard error (where --log writes the
// frames it receives) into the file `error_path` when one is given.
class SimProgram {
public:
    explicit SimProgram(std::vector<std::string> args, std::string sim_path = KIWEL_SIM_PATH,
                        const std::string& error_path = {}) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (!error_path.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
        args.insert(args.begin(), sim_path);
        const std::vector<char*> argv = child_process::pointers(args);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    SimProgram(const SimProgram&) = delete;
    SimProgram& operator=(const SimProgram&) = delete;
    ~SimProgram() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_in);
        ::close(m_out);
    }

    // The next line of its output, "" when none comes within 10 s.
    std::string line() {
        for (;;) {
            const auto eol = m_pending.find('\n');
            if (eol != std::string::npos) {
                std::string l = m_pending.substr(0, eol);
                m_pending.erase(0, eol + 1);
                return l;
            }
            pollfd p{m_out, POLLIN, 0};
            char buf[256];
            if (::poll(&p, 1, 10'000) != 1) {
                return {};
            }
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0) {
                return {};
            }
            m_pending.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Sends one command line and gives the answer line.
    std::string command(const std::string& text) {
        const std::string l = text + "\n";
        if (::write(m_in, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
            return {};
        }
        return line();
    }
    // Exit code once it has ended by itself; -1 otherwise.
    int wait_exit() {
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) {
            return -1;
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
};
