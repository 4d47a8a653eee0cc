// SPDX-License-Identifier: GPL-3.0-or-later
// Names for the cases of parameterised tests, made from the case's own description.
#pragma once

#include <cctype>
#include <string>

inline std::string test_name(const char* description) {
    std::string name;
    for (const char* p = description; *p != 0; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// For INSTANTIATE_TEST_SUITE_P: the case's `name` member as the test's name.
struct NameOfCase {
    template <typename Info>
    std::string operator()(const Info& case_info) const {
        return test_name(case_info.param.name);
    }
};
