// SPDX-License-Identifier: GPL-3.0-or-later
// Windows keeps the language of each user's display: programs speak it.
#include <windows.h>

#include "language.h"

namespace language {

Language of_system() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN ? Language::Russian : Language::English;
}

}  // namespace language
