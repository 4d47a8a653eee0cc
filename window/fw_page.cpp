// The firmware page: the catalogue of packages that fit the attached device, and the upload.
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

#include "package.h"
#include "unit1.h"

void TForm1::FW_search() {
    panel(kPageFirmware);
    fw_lst_av_vers->clear();
    m_upd_files.clear();
    fw_but_upd->setEnabled(false);

    for (const std::string& name : package::find_packages(std::filesystem::current_path().string())) {
        // A file that cannot be read or a code that is no number stops the search here; what was listed
        // so far stays listed, with nothing selected.
        const std::vector<std::string> lines = package::load_lines(name);
        if (lines.size() < package::kMinLines) {
            continue;
        }
        if (package::to_int(package::header_value(lines[1])) != int{device_type}) {
            continue;
        }
        if (package::to_int(package::header_value(lines[3])) != int{hw_code}) {
            continue;
        }
        auto* item =
            new QListWidgetItem(QString::fromStdU16String(package::from_cp1251(package::header_value(lines[2]))));
        item->setSizeHint(QSize(0, 13));
        fw_lst_av_vers->addItem(item);
        m_upd_files.push_back(name);
        fw_but_upd->setEnabled(true);
    }
    fw_lst_av_vers->setCurrentRow(0);
}

void TForm1::fw_but_updClick() {}
