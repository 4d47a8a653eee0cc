// SPDX-License-Identifier: GPL-3.0-or-later
// Windows draws MS Sans Serif only as the bitmap face it is, which Qt does not use, and the faces that
// stand in for it differ from one Windows (or Wine) to the next. So the program carries the face its
// Linux build uses, Liberation Sans (metric-compatible with Arial, under the SIL Open Font License),
// and the window looks the same everywhere; Microsoft Sans Serif and Arial come after it.
#include <QFontDatabase>

#include "designed_face.h"

namespace designed_face {

QStringList substitutes() {
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial")};
}

void load_carried() {
    static const bool loaded = [] {
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationSans-Regular.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationSans-Bold.ttf"));
        return true;
    }();
    (void)loaded;
}

}  // namespace designed_face
