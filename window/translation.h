// SPDX-License-Identifier: GPL-3.0-or-later
// The window's language. The window's own texts are written in Russian and translated by Qt's
// translator from the files in translations/; the texts it takes from the engine follow the engine's
// run language. Both are set here, together.
#pragma once

#include "language.h"

namespace translation {

// Makes `l` the language of the window and of the engine's texts from here on.
void use(language::Language l);

}  // namespace translation
