// The settings page: five lists that show the device's settings and write the user's picks to it.
#include <QComboBox>

#include "comport.h"
#include "params.h"
#include "settings_table.h"
#include "unit1.h"

namespace {

using settings_table::kCutoffInVolts;
// Entry i of the voltage list stands for i + 55 tenths of a volt.
const int kVoltageOffset = settings_table::voltage().offset;

// Shows entry `index`, or no entry when the device reported a value beyond the list.
void select_entry(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// Shows the entry for what the device reports at `address` (its value less `offset`), or no entry when
// no valid reply came: a list never shows a value the device did not send.
void show_device_value(QComboBox* combo, std::uint8_t address, int offset = 0) {
    const std::optional<std::uint8_t> value = dev_read_value(address);
    select_entry(combo, value ? int{*value} - offset : -1);
}

}  // namespace

void TForm1::write_setting(QComboBox* combo, std::uint8_t address) {
    dev_write_param(address, static_cast<std::uint8_t>(combo->currentIndex()));
    // The list shows what the device holds now, whether or not it took the write.
    show_device_value(combo, address);
}

void TForm1::combo_cutoffChange() {
    write_setting(combo_cutoff, param::kCutoffMode);
    combo_user_cutoff->setEnabled(combo_cutoff->currentIndex() == kCutoffInVolts);
}

void TForm1::combo_brakeChange() {
    write_setting(combo_brake, param::kBrake);
}

void TForm1::combo_timingChange() {
    write_setting(combo_timing, param::kTiming);
}

void TForm1::combo_directionChange() {
    write_setting(combo_direction, param::kDirection);
}

void TForm1::combo_user_cutoffChange() {
    dev_write_param(param::kCutoffVoltage,
                    static_cast<std::uint8_t>(combo_user_cutoff->currentIndex() + kVoltageOffset));
    show_device_value(combo_user_cutoff, param::kCutoffVoltage, kVoltageOffset);
}

void TForm1::fill_settings_page() {
    combo_user_cutoff->setEnabled(false);
    show_device_value(combo_cutoff, param::kCutoffMode);
    show_device_value(combo_brake, param::kBrake);
    show_device_value(combo_timing, param::kTiming);
    show_device_value(combo_direction, param::kDirection);
    show_device_value(combo_user_cutoff, param::kCutoffVoltage, kVoltageOffset);
    if (combo_cutoff->currentIndex() == kCutoffInVolts) {
        combo_user_cutoff->setEnabled(true);
    }
}
