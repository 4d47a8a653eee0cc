// SPDX-License-Identifier: GPL-3.0-or-later
// A POSIX system names a program's language in the environment.
#include <cstdlib>

#include "language.h"

namespace language {
namespace {

std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

Language of_system() {
    return of_posix_locale(variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG"));
}

}  // namespace language
