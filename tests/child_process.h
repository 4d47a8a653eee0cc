// SPDX-License-Identifier: GPL-3.0-or-later
// What a test's child process is started with: its environment and the arrays execve and posix_spawn
// take.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace child_process {

// This process's environment without the variables named in `dropped`, and then `added` ("NAME=value").
inline std::vector<std::string> environment(std::initializer_list<std::string_view> dropped,
                                            const std::vector<std::string>& added = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view var(*e);
        const std::string_view name = var.substr(0, var.find('='));
        if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) {
            env.emplace_back(var);
        }
    }
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

// `strings` as the null-ended array of a program's arguments or environment. It points into `strings`,
// which must stay as it is while the array is used.
inline std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace child_process
