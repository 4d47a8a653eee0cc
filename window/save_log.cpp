// SPDX-License-Identifier: GPL-3.0-or-later
// Помощь → «Сохранить журнал…»: the session log kept in memory, into a file the user picks.
#include <QDateTime>
#include <QDir>

#include "file_dialog.h"
#include "files.h"
#include "folder_page.h"
#include "message_box.h"
#include "unit1.h"

void TForm1::mn_save_logClick() {
    const QString suggested =
        QDir(m_folder_page->working_folder())
            .filePath(QStringLiteral("kiwel-log-%1.txt")
                          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = file_dialog::ask(this, file_dialog::Kind::SaveFile, tr("Сохранить журнал"), suggested,
                                          tr("Текстовые файлы (*.txt);;Все файлы (*)"));
    if (path.isEmpty()) {
        return;
    }
    // What the log holds now; the line thread goes on adding to it meanwhile.
    const std::string text = m_log_buffer->text();
    // Written whole or not at all, under a new name put in place: a file that was there stays as it was
    // when the writing fails, and a link planted under the name is not written through.
    const std::optional<std::string> why = files::save(files::place(path.toStdString(), folder()), text);
    if (why) {
        message_box::show({tr("Не удалось сохранить журнал в %1:\n%2")
                               .arg(QDir::toNativeSeparators(path), QString::fromStdString(*why)),
                           tr("Журнал не сохранён"), message_box::Icon::Critical});
    }
}
