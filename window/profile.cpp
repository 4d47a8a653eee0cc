// SPDX-License-Identifier: GPL-3.0-or-later
// Files of settings: the attached speed controller's five settings saved to a file, and a saved file
// written back to a device, each setting read back. The file is the settings document kiwel writes
// with "get --json" and reads with "set --from", naming the device it came from.
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <iterator>

#include "device_types.h"
#include "file_dialog.h"
#include "json.h"
#include "line_thread.h"
#include "message_box.h"
#include "settings_file.h"
#include "settings_page.h"
#include "texts.h"

namespace page {
namespace {

QString file_filter() {
    return Settings::tr("Файлы настроек (*.json);;Все файлы (*)");
}

QString shown_path(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString not_saved_title() {
    return Settings::tr("Настройки не сохранены");
}

QString loaded_title() {
    return Settings::tr("Настройки из файла");
}

// A file that is no settings file of ours: nothing is written.
void refuse_profile(const QString& why) {
    message_box::show({why, Settings::tr("Это не файл настроек"), message_box::Icon::Warning});
}

QString entry_text(const settings_table::Setting& setting, int value) {
    const std::optional<int> entry = setting.entry_of(value);
    return entry ? QString::fromStdString(setting.text(static_cast<std::size_t>(*entry))) : QString::number(value);
}

}  // namespace

QString Settings::setting_caption(const settings_table::Setting& setting) const {
    // The lists' captions on the settings page; the voltage list, beside the cut-off's, has none.
    const QLabel* const captions[] = {cutoff_caption, brake_caption, timing_caption, direction_caption};
    if (setting.address >= 1 && setting.address <= std::size(captions)) {
        return captions[setting.address - 1]->text();
    }
    return tr("Отсечка в вольтах");
}

void Settings::mn_profile_saveClick() {
    if (m_shell.line_taken([this] { return m_shell.entry_enabled(Entry::ProfileSave); },
                           [this] { mn_profile_saveClick(); })) {
        return;
    }
    const QString model = QString::fromLatin1(device_types::name(m_shell.device().device_type));
    const QString proposed =
        QDir(QString::fromStdString(m_shell.folder().path())).filePath(model + QStringLiteral(".json"));
    const QString path = file_dialog::ask(pan_settings->window(), file_dialog::Kind::SaveFile,
                                          tr("Сохранить настройки в файл"), proposed, file_filter());
    if (path.isEmpty()) {
        return;
    }
    // The dialog let the monitor run: the device is asked now, after whatever it did.
    auto save = [this, path] {
        LineThread& line = m_shell.line();
        session::Session* cable = &line.session().cable;
        line.start<std::pair<line_jobs::Settings, DeviceState>>(
            [cable] {
                // A device gone since is not waited for.
                const bool known = session::has_settings(cable->device());
                return std::make_pair(known ? cable->read_settings() : line_jobs::Settings{}, cable->device());
            },
            [this, path](const std::pair<line_jobs::Settings, DeviceState>& r) {
                save_profile(path, r.first, r.second);
            });
    };
    if (!m_shell.line_taken([this] { return m_shell.entry_enabled(Entry::ProfileSave); }, save)) {
        save();
    }
}

void Settings::save_profile(const QString& path, const line_jobs::Settings& values, const DeviceState& device) {
    if (!session::has_settings(device)) {
        message_box::show(
            {tr("Настройки не сохранены: устройство отключилось."), not_saved_title(), message_box::Icon::Warning});
        return;
    }
    // The page shows what was read, as any read of the settings does.
    show_settings(values);
    if (std::any_of(values.begin(), values.end(), [](const auto& v) { return !v; })) {
        message_box::show({tr("Настройки не сохранены: не все настройки удалось прочитать с устройства. %1")
                               .arg(unread_settings_text()),
                           not_saved_title(), message_box::Icon::Warning});
        return;
    }
    const json::Origin origin{device.device_type, device_types::name(device.device_type),
                              std::to_string(device.fw_major) + "." + std::to_string(device.fw_minor)};
    const std::string text = json::text(json::settings_document(values, origin)) + "\n";
    // Written whole or not at all, under a new name put in place: a file that was there stays as it was
    // when the write fails, and a link planted under the name is not written through.
    if (const std::optional<std::string> why = files::save(files::place(path.toStdString(), m_shell.folder()), text)) {
        message_box::show({tr("Не удалось записать файл «%1»: %2").arg(shown_path(path), QString::fromStdString(*why)),
                           not_saved_title(), message_box::Icon::Critical});
        return;
    }
    message_box::show(
        {tr("Настройки устройства «%1» (прошивка %2) сохранены в файл «%3».")
             .arg(QString::fromStdString(origin.model), QString::fromStdString(origin.firmware), shown_path(path)),
         tr("Настройки сохранены"), message_box::Icon::Information});
}

void Settings::mn_profile_loadClick() {
    if (m_shell.line_taken([this] { return m_shell.entry_enabled(Entry::ProfileLoad); },
                           [this] { mn_profile_loadClick(); })) {
        return;
    }
    const QString path =
        file_dialog::ask(pan_settings->window(), file_dialog::Kind::OpenFile, tr("Загрузить настройки из файла"),
                         QString::fromStdString(m_shell.folder().path()), file_filter());
    if (!path.isEmpty()) {
        load_profile(path);
    }
}

void Settings::load_profile(const QString& path) {
    const QString shown = shown_path(path);
    const auto refuse = [&shown](const settings_file::Refusal& refusal) {
        refuse_profile(QString::fromStdString(settings_file::refused_words(shown.toStdString(), refusal)));
    };
    // Looked at before it is opened, and only a regular file is read: a pipe swapped in under the name
    // would hold the window.
    const files::Loaded loaded =
        files::read(files::place(path.toStdString(), m_shell.folder()), settings_file::kMaxSize);
    if (loaded.result == files::Loaded::Result::Refused && loaded.failure.kind == files::Failure::Kind::TooLarge) {
        refuse(settings_file::too_large());
        return;
    }
    if (loaded.result != files::Loaded::Result::Loaded) {
        message_box::show(
            {tr("Не удалось прочитать файл «%1»: %2").arg(shown, QString::fromStdString(loaded.failure.why)),
             tr("Файл настроек не прочитан"), message_box::Icon::Critical});
        return;
    }
    // Checked whole before anything is written: a value its setting does not take refuses the file.
    const settings_file::Checked checked = settings_file::check(loaded.text, m_shell.device().device_type);
    if (checked.refusal) {
        refuse(*checked.refusal);
        return;
    }
    if (checked.other_model) {
        const std::string question = texts::say(texts::settings_doc_other_model,
                                                {shown.toStdString(), settings_file::origin_model(*checked.origin),
                                                 device_types::name(m_shell.device().device_type)}) +
                                     " " + std::string(texts::text(texts::settings_doc_write_anyway));
        if (!message_box::ask(QString::fromStdString(question))) {
            return;
        }
    }
    const std::vector<settings_file::Wanted> wanted = checked.wanted;
    LineThread* line = &m_shell.line();
    line->start<session::Written>(
        [line, wanted] { return line->session().cable.write_settings(wanted, [line] { return line->stopping(); }); },
        [this](const session::Written& r) { profile_loaded(r); });
}

void Settings::profile_loaded(const session::Written& r) {
    show_settings(r.settings);
    QStringList taken;
    QStringList refused;
    for (const session::Written::Result& result : r.results) {
        const settings_table::Setting& s = *result.setting;
        const QString name = setting_caption(s);
        if (result.held && *result.held == result.wanted) {
            taken << tr("%1 = %2").arg(name, entry_text(s, result.wanted));
        } else if (result.held) {
            refused << tr("%1: записано %2, устройство оставило %3")
                           .arg(name, entry_text(s, result.wanted), entry_text(s, *result.held));
        } else {
            refused << tr("%1: устройство не ответило").arg(name);
        }
    }
    QString text = taken.isEmpty() ? tr("Устройство не приняло ни одной настройки из файла.")
                                   : tr("Устройство приняло: %1.").arg(taken.join(QStringLiteral("; ")));
    if (!refused.isEmpty()) {
        text += QStringLiteral("\n") + tr("Не принято: %1.").arg(refused.join(QStringLiteral("; ")));
    }
    message_box::show(
        {text, loaded_title(), refused.isEmpty() ? message_box::Icon::Information : message_box::Icon::Warning});
}

}  // namespace page
