// SPDX-License-Identifier: GPL-3.0-or-later
// Помощь → «Сохранить журнал…»: the session log kept in memory, into a file the user picks.
#include <QDateTime>
#include <QDir>
#include <QSaveFile>

#include "file_dialog.h"
#include "message_box.h"
#include "unit1.h"

void TForm1::mn_save_logClick() {
    const QString suggested =
        QDir::current().filePath(QStringLiteral("kiwel-log-%1.txt")
                                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = file_dialog::ask(this, file_dialog::Kind::SaveFile, tr("Сохранить журнал"), suggested,
                                          tr("Текстовые файлы (*.txt);;Все файлы (*)"));
    if (path.isEmpty()) {
        return;
    }
    // What the log holds now; the line thread goes on adding to it meanwhile.
    const std::string text = m_log_buffer->text();
    // Written whole or not at all: a file that was there stays as it was when the writing fails.
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly) &&
                       file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
                       file.commit();
    if (!saved) {
        message_box::show(
            {tr("Не удалось сохранить журнал в %1:\n%2").arg(QDir::toNativeSeparators(path), file.errorString()),
             tr("Журнал не сохранён"), message_box::Icon::Critical});
    }
}
