// SPDX-License-Identifier: GPL-3.0-or-later
#include "translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace translation {

void use(language::Language l) {
    language::set(l);
    // One translator for the program's life; the Russian run needs none.
    static QTranslator* english = nullptr;
    if (english == nullptr) {
        english = new QTranslator(QCoreApplication::instance());
        if (!english->load(QStringLiteral(":/i18n/kiwel-prog-tool_en.qm"))) {
            qWarning("The window's English texts are missing from the program.");
        }
    }
    if (l == language::Language::English) {
        QCoreApplication::installTranslator(english);
    } else {
        QCoreApplication::removeTranslator(english);
    }
}

}  // namespace translation
