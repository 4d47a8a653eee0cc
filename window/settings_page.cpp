// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_page.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <tuple>

#include "error_guard.h"
#include "event_hook.h"
#include "line_thread.h"
#include "texts.h"

namespace page {
namespace {

using settings_table::kCutoffInVolts;
using settings_table::Setting;

// Shows the entry for what the device reports for `setting`, or no entry when the value lies beyond
// the list or no valid reply came: a list never shows a value the device did not send.
void show_device_value(QComboBox* combo, const Setting& setting, const std::optional<std::uint8_t>& value) {
    const std::optional<int> entry = value ? setting.entry_of(*value) : std::nullopt;
    // Compared with the list's own count, so an entry the list lacks gives -1, which leaves the
    // list blank. Selecting here does not fire `activated`, so showing a value never writes it
    // back to the device.
    combo->setCurrentIndex(entry && *entry < combo->count() ? *entry : -1);
}

// A setting's list entries, in the run's language.
QStringList entries(const Setting& setting) {
    QStringList texts;
    // Position in the list is the entry's index in the table: write_setting turns currentIndex()
    // into the device's value, so no entry may be skipped, sorted or put in between.
    for (std::size_t i = 0; i < setting.entries.size(); ++i) {
        texts << QString::fromStdString(setting.text(i));
    }
    return texts;
}

}  // namespace

// Every control, the wheel hook and the handlers' connections hang on pan_settings and end with
// it. The shell is kept by reference and has to outlive the page. The lists start with no device
// values; show_settings or show_unknown fills or blanks them later.
Settings::Settings(Shell& shell, QWidget* client, const layout::Looks& looks) : m_shell(shell) {
    using layout::make_label;
    using layout::make_list;
    const QFont& bold_font = looks.bold;
    const QColor& window_background = looks.window_background;
    pan_settings = layout::make_page(client, "pan_settings");
    cutoff_caption = make_label(pan_settings, "cutoff_caption", 16, 28, tr("Отсечка"), bold_font, window_background);
    combo_cutoff = make_list(pan_settings, "combo_cutoff", 88, 24, 105, entries(settings_table::cutoff()), bold_font);
    combo_user_cutoff =
        make_list(pan_settings, "combo_user_cutoff", 200, 24, 57, entries(settings_table::voltage()), bold_font);
    brake_caption = make_label(pan_settings, "brake_caption", 16, 68, tr("Тормоз"), bold_font, window_background);
    combo_brake = make_list(pan_settings, "combo_brake", 88, 64, 169, entries(settings_table::brake()), bold_font);
    timing_caption = make_label(pan_settings, "timing_caption", 16, 108, tr("Тайминг"), bold_font, window_background);
    combo_timing = make_list(pan_settings, "combo_timing", 88, 104, 169, entries(settings_table::timing()), bold_font);
    direction_caption =
        make_label(pan_settings, "direction_caption", 16, 148, tr("Вращение"), bold_font, window_background);
    combo_direction =
        make_list(pan_settings, "combo_direction", 88, 144, 169, entries(settings_table::direction()), bold_font);
    QFont note_font = looks.font;
    note_font.setPixelSize(9);
    // Each note sits 22 pixels below the top of its row's list: rows 0 to 3 give 46, 86, 126 and
    // 166, under lists at 24, 64, 104 and 144. Moving a row means moving its note too.
    int row = 0;
    for (QLabel** note : {&note_cutoff, &note_brake, &note_timing, &note_direction}) {
        static const char* const kNames[] = {"note_cutoff", "note_brake", "note_timing", "note_direction"};
        *note = make_label(pan_settings, kNames[row], 88, 46 + 40 * row, QString(), note_font, window_background);
        (*note)->hide();
        ++row;
    }
    // Tab goes down the four rows first and reaches the voltage list last, although that list is
    // made second and stands in the first row.
    QWidget::setTabOrder(combo_cutoff, combo_brake);
    QWidget::setTabOrder(combo_brake, combo_timing);
    QWidget::setTabOrder(combo_timing, combo_direction);
    QWidget::setTabOrder(combo_direction, combo_user_cutoff);

    // A turn of the mouse wheel over a list the user has not clicked only passes over it: without this,
    // it would pick another entry and write it to the device.
    auto* wheel = new EventHook(pan_settings, [](QObject* watched, QEvent* event) {
        if (event->type() == QEvent::Wheel) {
            if (auto* combo = qobject_cast<QComboBox*>(watched); combo != nullptr && !combo->hasFocus()) {
                // Returning true keeps the event from the list; ignoring it as well lets Qt offer
                // the wheel to the parent widget.
                event->ignore();
                return true;
            }
        }
        return false;
    });
    // `activated` fires for the user's own pick only; a selection made by the program sends nothing.
    auto on_pick = [this, wheel](QComboBox* combo, void (Settings::*handler)()) {
        combo->installEventFilter(wheel);
        QObject::connect(combo, &QComboBox::activated, pan_settings,
                         [this, handler] { error_guard::guarded([this, handler] { (this->*handler)(); }); });
    };
    on_pick(combo_cutoff, &Settings::combo_cutoffChange);
    on_pick(combo_user_cutoff, &Settings::combo_user_cutoffChange);
    on_pick(combo_brake, &Settings::combo_brakeChange);
    on_pick(combo_timing, &Settings::combo_timingChange);
    on_pick(combo_direction, &Settings::combo_directionChange);
}

// Takes the value from the list at once, then writes now or queues the write. `setting` is
// captured by reference and used after this call returns, so the caller must pass one that lives
// on.
void Settings::write_setting(QComboBox* combo, const Setting& setting, std::function<void()> after) {
    // The pick as the user made it: a result shown meanwhile may select another entry.
    const auto value = static_cast<std::uint8_t>(combo->currentIndex() + setting.offset);
    // Same order as line_jobs::Settings, because the position found indexes both m_unread_settings
    // and the notes. A list not among these gives 5, which note_unread and note_not_taken each
    // check for.
    const QComboBox* const lists[] = {combo_cutoff, combo_brake, combo_timing, combo_direction, combo_user_cutoff};
    const auto list = static_cast<std::size_t>(std::find(std::begin(lists), std::end(lists), combo) - lists);
    auto write = [this, combo, list, &setting, value, after = std::move(after)] {
        LineThread& line = m_shell.line();
        session::Session* cable = &line.session().cable;
        // The first function is the exchange and touches only the session; all work on controls
        // waits for the second, which gets the result.
        line.start<std::optional<std::uint8_t>>(
            [cable, &setting, value] { return cable->write_setting(setting, value); },
            [this, combo, list, &setting, value, after](const std::optional<std::uint8_t>& held) {
                // The list shows what the device holds now, whether or not it took the write; what it did
                // not take is said.
                show_device_value(combo, setting, held);
                // An empty reply counts as unread, not as a refused pick: the tooltip names the
                // list, and the next call takes away any note still under it.
                note_unread(list, !held);
                note_not_taken(list, setting, value, held);
                // Last, since `after` may look at the entry the list shows now.
                if (after) {
                    after();
                }
            });
    };
    // A pick made while the line is taken goes after what runs, while its list can still be used.
    if (!m_shell.line_taken([this, combo] { return combo->isEnabled() && !pan_settings->isHidden(); }, write)) {
        write();
    }
}

// Decided by what the device holds, not by the pick: if volts were picked but the device kept
// another entry, the voltage list is disabled.
void Settings::combo_cutoffChange() {
    write_setting(combo_cutoff, settings_table::cutoff(),
                  [this] { combo_user_cutoff->setEnabled(combo_cutoff->currentIndex() == kCutoffInVolts); });
}

void Settings::combo_brakeChange() {
    write_setting(combo_brake, settings_table::brake());
}

void Settings::combo_timingChange() {
    write_setting(combo_timing, settings_table::timing());
}

void Settings::combo_directionChange() {
    write_setting(combo_direction, settings_table::direction());
}

void Settings::combo_user_cutoffChange() {
    write_setting(combo_user_cutoff, settings_table::voltage());
}

void Settings::fill_settings_page() {
    LineThread& line = m_shell.line();
    session::Session* cable = &line.session().cable;
    line.start<line_jobs::Settings>([cable] { return cable->read_settings(); },
                                    [this](const line_jobs::Settings& values) { show_settings(values); });
}

// Serves every full read, the ones around settings files included. Notes go first, as they speak
// of picks older than these values.
void Settings::show_settings(const line_jobs::Settings& values) {
    combo_user_cutoff->setEnabled(false);
    forget_not_taken();
    // Pairs each list with its setting in the order of line_jobs::Settings, so values[i] belongs
    // to lists[i]; a swap would show one setting's value in another's list.
    const std::pair<QComboBox*, const Setting&> lists[] = {
        {combo_cutoff, settings_table::cutoff()},       {combo_brake, settings_table::brake()},
        {combo_timing, settings_table::timing()},       {combo_direction, settings_table::direction()},
        {combo_user_cutoff, settings_table::voltage()},
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        show_device_value(lists[i].first, lists[i].second, values[i]);
        m_unread_settings[i] = !values[i];
    }
    show_unread();
    // Only after the loop does the cut-off list show the new value; tested earlier, it would
    // answer for the old one.
    if (combo_cutoff->currentIndex() == kCutoffInVolts) {
        combo_user_cutoff->setEnabled(true);
    }
}

// All five count as unread, so the tooltip names every list, where forget_unread names none.
void Settings::show_unknown() {
    for (QComboBox* combo : {combo_cutoff, combo_brake, combo_timing, combo_direction, combo_user_cutoff}) {
        combo->setCurrentIndex(-1);
    }
    combo_user_cutoff->setEnabled(false);
    m_unread_settings.fill(true);
    show_unread();
}

void Settings::note_not_taken(std::size_t list, const Setting& setting, std::uint8_t wanted,
                              std::optional<std::uint8_t> held) {
    // The voltage list shares the cut-off's row, and its note.
    QLabel* const notes[] = {note_cutoff, note_brake, note_timing, note_direction, note_cutoff};
    if (list >= std::size(notes)) {
        return;
    }
    // A later pick in either list of the first row therefore replaces or removes the note the
    // other one left.
    QLabel* note = notes[list];
    if (!held || *held == wanted) {
        // The status line is reset only while it still shows this note's own message; anything
        // said there since is left alone.
        if (!note->isHidden() && m_shell.status() == note->property("status").toString()) {
            m_shell.show_connected();
        }
        note->hide();
        return;
    }
    // A value without an entry in the table is given as its bare number.
    const auto text_of = [&setting](int value) {
        const std::optional<int> entry = setting.entry_of(value);
        return entry ? setting.plain_text(static_cast<std::size_t>(*entry)) : std::to_string(value);
    };
    const std::string was = text_of(wanted);
    const QString status = QString::fromStdString(
        texts::say(texts::setting_not_taken, {setting_caption(setting).toStdString(), text_of(*held), was}));
    layout::set_text(note, QString::fromStdString(texts::say(texts::setting_not_taken_note, {was})));
    // Kept word for word with the note, for the comparison above when the note is taken away.
    note->setProperty("status", status);
    note->show();
    m_shell.set_status(status);
}

void Settings::forget_not_taken() {
    for (QLabel* note : {note_cutoff, note_brake, note_timing, note_direction}) {
        note->hide();
    }
}

void Settings::note_unread(std::size_t list, bool unread) {
    if (list < m_unread_settings.size()) {
        m_unread_settings[list] = unread;
    }
    show_unread();
}

// Clears the marks and the tooltip only; the lists keep the entries they show.
void Settings::forget_unread() {
    m_unread_settings.fill(false);
    show_unread();
}

// An empty text drops this part from the tooltip, as the window joins only the parts that say
// something.
void Settings::show_unread() {
    m_shell.set_tip(Tip::Unread, unread_settings_text());
}

// Also used in the message when saving to a file fails on unread settings, so it has to read well
// both there and in the tooltip.
QString Settings::unread_settings_text() const {
    // The lists by their captions; the voltage list, beside the cut-off's, has none of its own.
    const QString names[] = {cutoff_caption->text(), brake_caption->text(), timing_caption->text(),
                             direction_caption->text(), tr("Отсечка в вольтах")};
    // A setting added to line_jobs::Settings stops the build here until it has a name, instead of
    // indexing past the array.
    static_assert(std::size(names) == std::tuple_size_v<line_jobs::Settings>);
    QStringList unread;
    for (std::size_t i = 0; i < m_unread_settings.size(); ++i) {
        if (m_unread_settings[i]) {
            unread << tr("«%1»").arg(names[i]);
        }
    }
    if (unread.isEmpty()) {
        return {};
    }
    return tr("Не удалось прочитать с устройства: %1. Такой список пуст, пока значение не прочитано; "
              "выберите значение в списке или подключите устройство заново.")
        .arg(unread.join(QStringLiteral(", ")));
}

}  // namespace page
