// SPDX-License-Identifier: GPL-3.0-or-later
// Linux has no MS Sans Serif: the metric-compatible Liberation Sans (which the package depends on),
// then Arial and DejaVu Sans where they are installed.
#include "designed_face.h"

namespace designed_face {

QStringList substitutes() {
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")};
}

void load_carried() {}

}  // namespace designed_face
