// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page: five lists that show the device's settings and write the user's picks to it.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <tuple>

#include "settings_table.h"
#include "unit1.h"

namespace {

using settings_table::kCutoffInVolts;
using settings_table::Setting;

// Shows the entry for what the device reports for `setting`, or no entry when the value lies beyond
// the list or no valid reply came: a list never shows a value the device did not send.
void show_device_value(QComboBox* combo, const Setting& setting, const std::optional<std::uint8_t>& value) {
    const std::optional<int> entry = value ? setting.entry_of(*value) : std::nullopt;
    combo->setCurrentIndex(entry && *entry < combo->count() ? *entry : -1);
}

}  // namespace

void TForm1::write_setting(QComboBox* combo, const Setting& setting, std::function<void()> after) {
    // The pick as the user made it: a result shown meanwhile may select another entry.
    const auto value = static_cast<std::uint8_t>(combo->currentIndex() + setting.offset);
    const QComboBox* const lists[] = {combo_cutoff, combo_brake, combo_timing, combo_direction, combo_user_cutoff};
    const auto list = static_cast<std::size_t>(std::find(std::begin(lists), std::end(lists), combo) - lists);
    auto write = [this, combo, list, &setting, value, after = std::move(after)] {
        session::Session* cable = &m_line->session().cable;
        m_line->start<std::optional<std::uint8_t>>(
            [cable, &setting, value] { return cable->write_setting(setting, value); },
            [this, combo, list, &setting, value, after](const std::optional<std::uint8_t>& held) {
                // The list shows what the device holds now, whether or not it took the write; what it did
                // not take is said.
                show_device_value(combo, setting, held);
                note_unread(list, !held);
                note_not_taken(list, setting, value, held);
                if (after) {
                    after();
                }
            });
    };
    // A pick made while the line is taken goes after what runs, while its list can still be used.
    if (!line_taken([this, combo] { return combo->isEnabled() && !pan_settings->isHidden(); }, write)) {
        write();
    }
}

void TForm1::combo_cutoffChange() {
    write_setting(combo_cutoff, settings_table::cutoff(),
                  [this] { combo_user_cutoff->setEnabled(combo_cutoff->currentIndex() == kCutoffInVolts); });
}

void TForm1::combo_brakeChange() {
    write_setting(combo_brake, settings_table::brake());
}

void TForm1::combo_timingChange() {
    write_setting(combo_timing, settings_table::timing());
}

void TForm1::combo_directionChange() {
    write_setting(combo_direction, settings_table::direction());
}

void TForm1::combo_user_cutoffChange() {
    write_setting(combo_user_cutoff, settings_table::voltage());
}

void TForm1::fill_settings_page() {
    session::Session* cable = &m_line->session().cable;
    m_line->start<line_jobs::Settings>([cable] { return cable->read_settings(); },
                                       [this](const line_jobs::Settings& values) { show_settings(values); });
}

void TForm1::show_settings(const line_jobs::Settings& values) {
    combo_user_cutoff->setEnabled(false);
    forget_not_taken();
    const std::pair<QComboBox*, const Setting&> lists[] = {
        {combo_cutoff, settings_table::cutoff()},       {combo_brake, settings_table::brake()},
        {combo_timing, settings_table::timing()},       {combo_direction, settings_table::direction()},
        {combo_user_cutoff, settings_table::voltage()},
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        show_device_value(lists[i].first, lists[i].second, values[i]);
        m_unread_settings[i] = !values[i];
    }
    show_status_tooltip();
    if (combo_cutoff->currentIndex() == kCutoffInVolts) {
        combo_user_cutoff->setEnabled(true);
    }
}

void TForm1::note_not_taken(std::size_t list, const Setting& setting, std::uint8_t wanted,
                            std::optional<std::uint8_t> held) {
    // The voltage list shares the cut-off's row, and its note.
    QLabel* const notes[] = {note_cutoff, note_brake, note_timing, note_direction, note_cutoff};
    if (list >= std::size(notes)) {
        return;
    }
    QLabel* note = notes[list];
    const QString connected = TForm1::tr("Подключен: ") + fw_device_descript->text();
    if (!held || *held == wanted) {
        if (!note->isHidden() && status_lbl->text() == note->property("status").toString()) {
            set_text(status_lbl, connected);
        }
        note->hide();
        return;
    }
    const auto text_of = [&setting](int value) {
        const std::optional<int> entry = setting.entry_of(value);
        return entry ? setting.plain_text(static_cast<std::size_t>(*entry)) : std::to_string(value);
    };
    const std::string was = text_of(wanted);
    const QString status = QString::fromStdString(
        texts::say(texts::setting_not_taken, {setting_caption(setting).toStdString(), text_of(*held), was}));
    set_text(note, QString::fromStdString(texts::say(texts::setting_not_taken_note, {was})));
    note->setProperty("status", status);
    note->show();
    set_text(status_lbl, status);
}

void TForm1::forget_not_taken() {
    for (QLabel* note : {note_cutoff, note_brake, note_timing, note_direction}) {
        note->hide();
    }
}

void TForm1::note_unread(std::size_t list, bool unread) {
    if (list < m_unread_settings.size()) {
        m_unread_settings[list] = unread;
    }
    show_status_tooltip();
}

void TForm1::forget_unread() {
    m_unread_settings.fill(false);
    show_status_tooltip();
}

QString TForm1::unread_settings_text() const {
    // The lists by their captions; the voltage list, beside the cut-off's, has none of its own.
    const QString names[] = {cutoff_caption->text(), brake_caption->text(), timing_caption->text(),
                             direction_caption->text(), TForm1::tr("Отсечка в вольтах")};
    static_assert(std::size(names) == std::tuple_size_v<line_jobs::Settings>);
    QStringList unread;
    for (std::size_t i = 0; i < m_unread_settings.size(); ++i) {
        if (m_unread_settings[i]) {
            unread << TForm1::tr("«%1»").arg(names[i]);
        }
    }
    if (unread.isEmpty()) {
        return {};
    }
    return TForm1::tr(
               "Не удалось прочитать с устройства: %1. Такой список пуст, пока значение не прочитано; "
               "выберите значение в списке или подключите устройство заново.")
        .arg(unread.join(QStringLiteral(", ")));
}

void TForm1::set_port_tooltip(const QString& text) {
    m_port_tooltip = text;
    show_status_tooltip();
}

void TForm1::show_status_tooltip() {
    QStringList parts;
    for (const QString& part : {m_port_tooltip, unread_settings_text(), m_folder_problem}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    status_lbl->setToolTip(parts.join(QStringLiteral("\n")));
}
