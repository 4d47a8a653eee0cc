// The connection monitor: one tick every 500 ms watches the port and the device.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "comport.h"
#include "device_types.h"
#include "identify.h"
#include "keld.h"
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
        set_text(status_lbl, TForm1::tr("USB-cable подключен"));
        status_lbl->setToolTip(port_status::open_port());
        LED(kLedYellow);
    } else {
        set_text(status_lbl, TForm1::tr("USB-cable не подключен"));
        status_lbl->setToolTip(port_status::open_failure(name, *ini_file));
        LED(kLedRed);
    }
    device_type = 0;
    panel(kPageSplash);
}

void TForm1::device_answers() {
    // Only values the device really sent are used: when a read fails even after its retries, the
    // window stays as it is and a later tick identifies the device.
    const identify::Read<identify::Glance> glance = identify::glance();
    if (!glance.value) {
        return;
    }
    const identify::Glance& g = *glance.value;
    if (device_type != 0 && g.type == device_type && g.minor == fw_minor && g.major == fw_major) {
        return;
    }
    const identify::Read<identify::Identity> identified = identify::identify(g.type);
    if (!identified.value) {
        return;
    }
    const identify::Identity& id = *identified.value;

    if (const device_types::DeviceType* known = device_types::find(id.type)) {
        block_count = known->blocks;
    }
    set_text(fw_device_descript, QString::fromLatin1(device_types::name(id.type)));
    device_type = id.type;
    fw_major = id.major;
    fw_minor = id.minor;
    hw_code = id.hw;
    show_version();

    fill_settings_page();
    LED(kLedGreen);
    set_text(status_lbl, TForm1::tr("Подключен: ") + fw_device_descript->text());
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
    set_text(status_lbl, TForm1::tr("USB-cable подключен"));
    set_menu_enabled(N8, false);
    panel(kPageSplash);
    LED(kLedYellow);
}

void TForm1::show_version() {
    set_text(fw_lbl_cur_ver, QStringLiteral("%1.%2").arg(fw_major).arg(fw_minor));
}
