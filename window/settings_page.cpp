// The settings page: five lists that show the device's settings and write the user's picks to it.
#include <QComboBox>

#include "comport.h"
#include "params.h"
#include "unit1.h"

namespace {

// Entry i of the voltage list stands for i + 55 tenths of a volt.
constexpr int kVoltageOffset = 55;
// The cutoff mode entry that takes its voltage from the voltage list.
constexpr int kCutoffInVolts = 3;

// Shows entry `index`, or no entry when the device reported a value beyond the list.
void select_entry(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

}  // namespace

void TForm1::write_setting(QComboBox* combo, std::uint8_t address) {
    dev_write_param(address, static_cast<std::uint8_t>(combo->currentIndex()));
    // The list shows what the device holds now, whether or not it took the write.
    select_entry(combo, dev_read_param(address));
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
    select_entry(combo_user_cutoff, int{dev_read_param(param::kCutoffVoltage)} - kVoltageOffset);
}

void TForm1::fill_settings_page() {
    combo_user_cutoff->setEnabled(false);
    select_entry(combo_cutoff, dev_read_param(param::kCutoffMode));
    select_entry(combo_brake, dev_read_param(param::kBrake));
    select_entry(combo_timing, dev_read_param(param::kTiming));
    select_entry(combo_direction, dev_read_param(param::kDirection));
    select_entry(combo_user_cutoff, int{dev_read_param(param::kCutoffVoltage)} - kVoltageOffset);
    if (combo_cutoff->currentIndex() == kCutoffInVolts) {
        combo_user_cutoff->setEnabled(true);
    }
}
