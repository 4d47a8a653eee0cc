// The connection monitor: one tick every 500 ms watches the port and the device.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "comport.h"
#include "device_types.h"
#include "keld.h"
#include "params.h"
#include "port_status.h"
#include "unit1.h"

void TForm1::TimerMyTimer() {
    if (!com_is_open()) {
        port_lost();
    } else if (device_present()) {
        device_answers();
    } else {
        no_answer();
    }
}

bool TForm1::device_present() {
    // A device that was there is asked again before it counts as gone: one damaged reply must not
    // send the window back to the splash page. Without a device, one check is all a tick spends.
    const int tries = device_type != 0 ? kReadTries : 1;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (dev_check()) {
            return true;
        }
    }
    return false;
}

void TForm1::port_lost() {
    com_close();
    // The name is read anew on every such tick: the search command may have stored another one.
    const std::string name = keld::stored_port(*ini_file);
    if (com_open(name, kCableBaud) != port_os::kNoHandle) {
        set_text(status_lbl, QStringLiteral("USB-cable подключен"));
        status_lbl->setToolTip(port_status::open_port());
        LED(kLedYellow);
    } else {
        set_text(status_lbl, QStringLiteral("USB-cable не подключен"));
        status_lbl->setToolTip(port_status::open_failure(name, *ini_file));
        LED(kLedRed);
    }
    device_type = 0;
    panel(kPageSplash);
}

void TForm1::device_answers() {
    // Only values the device really sent are used: when a read fails even after its retries, the
    // window stays as it is and a later tick identifies the device.
    const auto type = dev_read_value(param::kType);
    const auto major = type ? dev_read_value(param::kFwMajor) : std::nullopt;
    const auto minor = major ? dev_read_value(param::kFwMinor) : std::nullopt;
    if (!minor) {
        return;
    }
    if (device_type != 0 && *type == device_type && *minor == fw_minor && *major == fw_major) {
        return;
    }

    const auto new_major = dev_read_value(param::kFwMajor);
    const auto new_minor = new_major ? dev_read_value(param::kFwMinor) : std::nullopt;
    if (!new_minor) {
        return;
    }
    dev_try_read_param(param::kIdentity1);
    const auto hw = dev_read_value(param::kHwCode);
    if (!hw) {
        return;
    }
    dev_try_read_param(param::kIdentity2);

    if (const device_types::DeviceType* known = device_types::find(*type)) {
        block_count = known->blocks;
    }
    set_text(fw_device_descript, QString::fromLatin1(device_types::name(*type)));
    device_type = *type;
    fw_major = *new_major;
    fw_minor = *new_minor;
    hw_code = *hw;
    show_version();

    fill_settings_page();
    LED(kLedGreen);
    set_text(status_lbl, QStringLiteral("Подключен: ") + fw_device_descript->text());
    mn_settings->setEnabled(true);
    if (device_type != kTypeProgCard && unsigned{fw_major} + unsigned{fw_minor} != 0) {
        panel(kPageSettings);
    } else {
        mn_settings->setEnabled(false);
        FW_search();
        panel(kPageFirmware);
    }
    set_menu_enabled(N8, true);
}

void TForm1::no_answer() {
    device_type = 0;
    set_text(fw_device_descript, QStringLiteral("-"));
    set_text(fw_lbl_cur_ver, QStringLiteral("-"));
    fw_but_upd->setEnabled(false);
    fw_lst_av_vers->clear();
    set_text(status_lbl, QStringLiteral("USB-cable подключен"));
    set_menu_enabled(N8, false);
    panel(kPageSplash);
    LED(kLedYellow);
}

void TForm1::show_version() {
    set_text(fw_lbl_cur_ver, QStringLiteral("%1.%2").arg(fw_major).arg(fw_minor));
}
