// SPDX-License-Identifier: GPL-3.0-or-later
// Every Windows has MS Sans Serif; should a system map it away, its TrueType successor Microsoft Sans
// Serif, then Arial and Tahoma, which every Windows has too.
#include "designed_face.h"

namespace designed_face {

QStringList substitutes() {
    return {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"), QStringLiteral("Tahoma")};
}

}  // namespace designed_face
