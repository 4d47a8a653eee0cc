// SPDX-License-Identifier: GPL-3.0-or-later
#include "fw_page.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

#include "catalogue.h"
#include "error_guard.h"
#include "line_thread.h"
#include "message_box.h"
#include "package.h"
#include "package_scan.h"
#include "prepare.h"
#include "texts.h"
#include "update_words.h"
#include "upload.h"

namespace page {

Firmware::Firmware(Shell& shell, QWidget* client, const layout::Looks& looks) : m_shell(shell) {
    using layout::make_label;
    const QFont& bold_font = looks.bold;
    const QColor& window_background = looks.window_background;
    pan_fw_update = layout::make_page(client, "pan_fw_update");
    fw_capt_device =
        make_label(pan_fw_update, "fw_capt_device", 8, 16, tr("Устройство:"), bold_font, window_background);
    fw_device_descript =
        make_label(pan_fw_update, "fw_device_descript", 163, 16, QStringLiteral("-"), bold_font, window_background);
    fw_capt_cur =
        make_label(pan_fw_update, "fw_capt_cur", 8, 40, tr("Текущая прошивка:"), bold_font, window_background);
    fw_lbl_cur_ver =
        make_label(pan_fw_update, "fw_lbl_cur_ver", 163, 40, QStringLiteral(" "), bold_font, window_background);
    fw_capt_av_ver =
        make_label(pan_fw_update, "fw_capt_av_ver", 8, 64, tr("Доступные версии:"), bold_font, window_background);
    fw_lst_av_vers = layout::make<QListWidget>(pan_fw_update, "fw_lst_av_vers", 160, 64, 97, 57);
    fw_lst_av_vers->setFont(bold_font);
    fw_lst_av_vers->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    fw_lst_av_vers->setLineWidth(1);
    fw_lst_av_vers->setUniformItemSizes(true);
    fw_lst_av_vers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette list_palette = fw_lst_av_vers->palette();
    list_palette.setColor(QPalette::Base, window_background);
    list_palette.setColor(QPalette::Text, looks.window_text);
    fw_lst_av_vers->setPalette(list_palette);
    fw_but_upd = layout::make<QPushButton>(pan_fw_update, "fw_but_upd", 168, 144, 83, 25);
    fw_but_upd->setText(tr("Обновить"));
    QWidget::setTabOrder(fw_but_upd, fw_lst_av_vers);

    QObject::connect(fw_but_upd, &QPushButton::clicked, pan_fw_update,
                     [this] { error_guard::guarded([this] { fw_but_updClick(); }); });
}

Firmware::~Firmware() {
    if (m_package_scan) {
        m_package_scan->stop();
    }
}

void Firmware::show_folder(const QString& folder) {
    const QString packages = tr("Пакеты прошивки (*.upd) из папки %1").arg(folder);
    fw_capt_av_ver->setToolTip(packages);
    fw_lst_av_vers->setToolTip(packages);
}

void Firmware::show_device(const QString& name) {
    layout::set_text(fw_device_descript, name);
}

QString Firmware::device_shown() const {
    return fw_device_descript->text();
}

void Firmware::show_version() {
    const DeviceState& device = m_shell.device();
    layout::set_text(fw_lbl_cur_ver, QStringLiteral("%1.%2").arg(device.fw_major).arg(device.fw_minor));
}

void Firmware::forget_device() {
    layout::set_text(fw_device_descript, QStringLiteral("-"));
    layout::set_text(fw_lbl_cur_ver, QStringLiteral("-"));
    fw_but_upd->setEnabled(false);
    fw_lst_av_vers->clear();
}

void Firmware::forget_packages() {
    if (m_package_scan) {
        m_package_scan->stop();
    }
    fw_lst_av_vers->clear();
    m_upd_files.clear();
    fw_but_upd->setEnabled(false);
}

void Firmware::FW_search() {
    m_shell.show_page(kPageFirmware);
    fw_lst_av_vers->clear();
    m_upd_files.clear();
    m_first_usable = false;
    fw_but_upd->setEnabled(false);
    if (!m_package_scan) {
        m_package_scan = std::make_unique<PackageScan>(
            PackageScan::Receiver{[this](std::vector<catalogue::Entry> entries) { packages_found(std::move(entries)); },
                                  [this](const std::string& error) { packages_ended(error); }});
    }
    m_package_scan->start(m_shell.folder(), m_shell.device().device_type, m_shell.device().hw_code);
}

bool Firmware::packages_listed() const {
    return !m_package_scan || !m_package_scan->running();
}

void Firmware::packages_found(std::vector<catalogue::Entry> entries) {
    for (const catalogue::Entry& e : entries) {
        auto* item = new QListWidgetItem(QString::fromStdU16String(package::from_cp1251(e.version)));
        item->setSizeHint(QSize(0, 13));
        fw_lst_av_vers->addItem(item);
        m_upd_files.push_back(e.file);
        if (m_upd_files.size() == 1) {
            m_first_usable = e.usable;
        }
    }
    // While an update runs its button stays as the update left it; its end gives the button back.
    if (!entries.empty() && !m_upload) {
        fw_but_upd->setEnabled(true);
    }
}

void Firmware::packages_ended(const std::string& error) {
    // A file that cannot be read or a code that is no number ends the list there: what was listed so
    // far stays listed, with nothing selected.
    if (!error.empty()) {
        // The system's error display: the application title, and the error's icon.
        message_box::show({QString::fromUtf8(error), {}, message_box::Icon::Critical});
        return;
    }
    // The usable packages come first: a package that is damaged, too big or short is never the one
    // offered, even when it is the only one or has the highest version.
    if (m_first_usable) {
        fw_lst_av_vers->setCurrentRow(0);
    }
}

namespace {

// Where the user starts an update again: the menu and its entry, as the menu bar shows them.
update_words::Place update_place(const QStringList& path) {
    update_words::Place place{update_words::Front::Window, {}};
    for (QString text : path) {
        place.path.push_back(text.remove(QLatin1Char('&')).toStdString());
    }
    return place;
}

void show_failure(const update_words::Words& words) {
    message_box::show({QString::fromStdString(words.box()), QString::fromStdString(words.title),
                       words.warning ? message_box::Icon::Warning : message_box::Icon::Critical});
}

}  // namespace

void Firmware::set_upload_controls(bool enabled) {
    fw_lst_av_vers->setEnabled(enabled);
    m_shell.set_menus_enabled(enabled);
}

void Firmware::end_upload_early(const message_box::Message& message) {
    if (!message.text.isEmpty()) {
        message_box::show(message);
    }
    fw_but_upd->setEnabled(true);
    set_upload_controls(true);
    m_upload.reset();
}

void Firmware::show_progress(std::size_t blocks) {
    if (m_upload) {
        m_upload->show_progress(blocks);
    }
}

void Firmware::fw_but_updClick() {
    // One click is one upload: a click that reaches here while one runs is not another.
    if (m_shell.uploading()) {
        return;
    }
    // A click while the monitor's exchange runs counts once it has ended, if the button is still there.
    if (m_shell.line_taken([this] { return fw_but_upd->isEnabled() && !pan_fw_update->isHidden(); },
                           [this] { fw_but_updClick(); })) {
        return;
    }
    // No monitor exchange may come between the blocks, and the user starts nothing else meanwhile.
    m_upload = m_shell.hold_for_upload();
    fw_but_upd->setEnabled(false);
    set_upload_controls(false);
    const QList<QListWidgetItem*> selected = fw_lst_av_vers->selectedItems();
    const int k = selected.isEmpty() ? -1 : fw_lst_av_vers->row(selected.front());
    if (k < 0 || static_cast<std::size_t>(k) >= m_upd_files.size()) {
        end_upload_early(
            {tr("Выберите версию в списке «Доступные версии:»"), tr("Версия не выбрана"), message_box::Icon::Warning});
        return;
    }
    // The package is read once: what is checked is what goes.
    const std::string& file = m_upd_files[static_cast<std::size_t>(k)];
    const DeviceState& device = m_shell.device();
    const prepare::Prepared prepared = prepare::prepare(files::place_in(m_shell.folder(), file), device.device_type,
                                                        device.hw_code, prepare::WholeImage::Required);
    const package::Checked& package = prepared.checked;
    // Every early end names the file and says that nothing went to the device.
    const QString name = QString::fromLocal8Bit(file.data(), static_cast<qsizetype>(file.size()));
    if (prepared.fault == prepare::Prepared::Fault::NotWholeImage) {
        if (!message_box::ask(QString::fromStdString(update_words::short_package_question(package)))) {
            end_upload_early({});
            return;
        }
    } else if (prepared.fault != prepare::Prepared::Fault::None) {
        const update_words::Words refused = update_words::package_refusal(
            prepared, name.toStdString(), device.device_type, device.hw_code, update_words::Front::Window);
        end_upload_early(
            {QString::fromStdString(refused.box()), QString::fromStdString(refused.title), message_box::Icon::Warning});
        return;
    }

    // The same version again, or an older one, goes only when the user says so: the same version's
    // update can be confirmed by whole replies alone.
    const std::string had = std::to_string(device.fw_major) + "." + std::to_string(device.fw_minor);
    const std::string wanted = package::utf8_from_cp1251(package.version);
    const upload::Change change = upload::change(monitor::versions(device, package.major, package.minor));
    if (change == upload::Change::Same || change == upload::Change::Older) {
        const std::string question =
            texts::say(change == upload::Change::Same ? texts::update_same_question : texts::update_older_question,
                       {had, name.toStdString(), wanted});
        if (!message_box::ask(QString::fromStdString(question))) {
            end_upload_early({});
            return;
        }
    }

    m_upload->start_progress(device.block_count);
    LineThread* line = &m_shell.line();
    line->start<line_jobs::Sent>(
        [this, line, blocks = package.blocks, major = package.major, minor = package.minor] {
            // On the line thread: the progress is posted to the window, which alone touches its bar.
            return line_jobs::send_image(
                line->session(), blocks, major, minor,
                [this, line](std::size_t n) { line->post([this, n] { show_progress(n); }); },
                [line] { line->between(); });
        },
        [this, total = package.blocks.size(),
         version = QString::fromStdU16String(package::from_cp1251(package.version))](const line_jobs::Sent& sent) {
            upload_sent(sent, total, version);
        });
}

void Firmware::upload_sent(const line_jobs::Sent& sent, std::size_t total, const QString& version) {
    if (sent.no_lock) {
        m_upload->hide_progress();
        end_upload_early({QString::fromStdString(*sent.no_lock) + QStringLiteral("\n") +
                              QString::fromStdString(std::string(texts::text(texts::update_no_lock_as_root))),
                          tr("Обновление не удалось"), message_box::Icon::Warning});
        return;
    }
    if (sent.result.outcome != upload::Outcome::Completed) {
        show_failure(
            update_words::block_failure(sent.result, total, update_place(m_shell.entry_path(Entry::Firmware))));
        m_upload->hide_progress();
        set_upload_controls(true);
        read_back_after_upload(monitor::after(sent), false);
        return;
    }
    const upload::Confirmation& confirmed = *sent.confirmed;
    if (confirmed.state != upload::Confirmation::State::Confirmed) {
        show_failure(update_words::version_failure(sent.result, confirmed, version.toStdString(),
                                                   update_place(m_shell.entry_path(Entry::Firmware))));
        m_upload->hide_progress();
        set_upload_controls(true);
        read_back_after_upload(monitor::after(sent), false);
        return;
    }
    read_back_after_upload(monitor::after(sent), true);
}

void Firmware::read_back_after_upload(const monitor::AfterUpdate& after, bool good) {
    LineThread* line = &m_shell.line();
    const bool ask = after.ask;
    const std::optional<upload::Version> version = after.version;
    line->start<line_jobs::ReadBack>(
        [line, ask, version] {
            return line_jobs::read_back(
                line->session(), ask, version, [line] { line->between(); }, [line] { return line->stopping(); });
        },
        [this, good](const line_jobs::ReadBack& r) { read_back_done(r, good); });
}

void Firmware::read_back_done(const line_jobs::ReadBack& r, bool good) {
    m_shell.set_device(r.device);
    if (r.version) {
        show_version();
        m_shell.settings_read(r.settings);
    } else {
        // The version is not known: the label says so, and the next tick that reaches the device
        // identifies it anew. A device that did not answer that is not asked for its settings either.
        layout::set_text(fw_lbl_cur_ver, QStringLiteral("-"));
        m_shell.settings_unknown();
    }
    bool search = false;
    if (good) {
        m_upload->hide_progress();
        fw_but_upd->setEnabled(true);
        set_upload_controls(true);
        if (session::has_settings(m_shell.device())) {
            m_shell.set_entry_enabled(Entry::Settings, true);
        } else {
            m_shell.set_entry_enabled(Entry::Settings, false);
            search = true;
        }
    }
    // The update ends before the list is read again: the end of an update takes what is queued, and
    // packages found then, while the update still counted as running, would leave the button off.
    m_upload.reset();
    if (good && r.version) {
        // The only word of a good update: the version the device reported after the last block.
        m_shell.set_status(tr("Прошивка обновлена до версии %1.%2").arg(r.version->major).arg(r.version->minor));
    }
    if (search) {
        FW_search();
    }
}

}  // namespace page
