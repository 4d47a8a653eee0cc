// SPDX-License-Identifier: GPL-3.0-or-later
#include "designed_face.h"

namespace designed_face {

QString name() {
    return QStringLiteral("MS Sans Serif");
}

}  // namespace designed_face
