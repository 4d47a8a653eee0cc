// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware page: the catalogue of packages that fit the attached device, and the upload.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <filesystem>

#include "catalogue.h"
#include "close_on_signal.h"
#include "message_box.h"
#include "package.h"
#include "package_scan.h"
#include "prepare.h"
#include "texts.h"
#include "unit1.h"
#include "update_words.h"
#include "upload.h"

void TForm1::FW_search() {
    panel(kPageFirmware);
    fw_lst_av_vers->clear();
    m_upd_files.clear();
    m_first_usable = false;
    fw_but_upd->setEnabled(false);
    if (!m_package_scan) {
        m_package_scan = std::make_unique<PackageScan>(
            PackageScan::Receiver{[this](std::vector<catalogue::Entry> entries) { packages_found(std::move(entries)); },
                                  [this](const std::string& error) { packages_ended(error); }});
    }
    m_package_scan->start(m_folder, m_device.device_type, m_device.hw_code);
}

bool TForm1::packages_listed() const {
    return !m_package_scan || !m_package_scan->running();
}

void TForm1::packages_found(std::vector<catalogue::Entry> entries) {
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

void TForm1::packages_ended(const std::string& error) {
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

// While an upload runs, the user's input to the main window is dropped: the mouse, the keyboard and the
// wheel reach none of its controls, now or later. Other windows (a message box) are left alone.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget* window) : m_window(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!is_user_input(event->type())) {
            return false;
        }
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            return widget->window() == m_window;
        }
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            return window == m_window->windowHandle();
        }
        return false;
    }

private:
    static bool is_user_input(QEvent::Type type) {
        switch (type) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::InputMethod:
                return true;
            default:
                return false;
        }
    }

    QWidget* m_window;
};

}  // namespace

// One upload from the click to its end. While it lives the window drops the user's input and refuses
// to close; at its end, input that arrived meanwhile is taken off the queue and dropped, and the
// monitor's timer runs again.
class TForm1::UploadRun {
public:
    explicit UploadRun(TForm1& form) : m_form(form), m_blocker(&form) { m_form.m_uploading = true; }
    UploadRun(const UploadRun&) = delete;
    UploadRun& operator=(const UploadRun&) = delete;
    ~UploadRun() {
        QCoreApplication::processEvents();
        m_form.m_uploading = false;
        if (m_form.m_close_refused) {
            m_form.m_close_refused = false;
            m_form.set_text(m_form.status_lbl, m_form.m_status_before_upload);
        }
        m_form.ProgressBar->setTextVisible(false);
        m_form.TimerMy->start();
        if (m_form.m_stop_requested) {
            // The system asked the program to stop while the update ran: now it may.
            QMetaObject::invokeMethod(
                &m_form, [form = &m_form] { form->request_stop(); }, Qt::QueuedConnection);
        }
    }

private:
    TForm1& m_form;
    InputBlocker m_blocker;
};

void TForm1::EndUploadRun::operator()(UploadRun* run) const {
    delete run;
}

namespace {

// Where the user starts an update again: the menu and its entry, as the menu bar shows them.
update_words::Place update_place(const QMenu& menu, const QAction& entry) {
    const auto plain = [](QString text) { return text.remove(QLatin1Char('&')).toStdString(); };
    return {update_words::Front::Window, {plain(menu.title()), plain(entry.text())}};
}

void show_failure(const update_words::Words& words) {
    message_box::show({QString::fromStdString(words.box()), QString::fromStdString(words.title),
                       words.warning ? message_box::Icon::Warning : message_box::Icon::Critical});
}

}  // namespace

void TForm1::set_upload_controls(bool enabled) {
    fw_lst_av_vers->setEnabled(enabled);
    set_menu_enabled(N1, enabled);
    set_menu_enabled(N8, enabled);
    set_menu_enabled(N6, enabled);
}

void TForm1::end_upload_early(const message_box::Message& message) {
    if (!message.text.isEmpty()) {
        message_box::show(message);
    }
    fw_but_upd->setEnabled(true);
    set_upload_controls(true);
    m_upload.reset();
}

void TForm1::show_progress(std::size_t blocks) {
    // The bar stops at its end when a package has more blocks than the device type.
    ProgressBar->setValue(std::min(static_cast<int>(blocks), ProgressBar->maximum()));
}

void TForm1::fw_but_updClick() {
    // One click is one upload: a click that reaches here while one runs is not another.
    if (m_uploading) {
        return;
    }
    // A click while the monitor's exchange runs counts once it has ended, if the button is still there.
    if (line_taken([this] { return fw_but_upd->isEnabled() && !pan_fw_update->isHidden(); },
                   [this] { fw_but_updClick(); })) {
        return;
    }
    // No monitor exchange may come between the blocks, and the user starts nothing else meanwhile.
    TimerMy->stop();
    m_upload.reset(new UploadRun(*this));
    fw_but_upd->setEnabled(false);
    set_upload_controls(false);
    const QList<QListWidgetItem*> selected = fw_lst_av_vers->selectedItems();
    const int k = selected.isEmpty() ? -1 : fw_lst_av_vers->row(selected.front());
    if (k < 0 || static_cast<std::size_t>(k) >= m_upd_files.size()) {
        end_upload_early({TForm1::tr("Выберите версию в списке «Доступные версии:»"), TForm1::tr("Версия не выбрана"),
                          message_box::Icon::Warning});
        return;
    }
    // The package is read once: what is checked is what goes.
    const std::string& file = m_upd_files[static_cast<std::size_t>(k)];
    const prepare::Prepared prepared = prepare::prepare(files::place_in(m_folder, file), m_device.device_type,
                                                        m_device.hw_code, prepare::WholeImage::Required);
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
            prepared, name.toStdString(), m_device.device_type, m_device.hw_code, update_words::Front::Window);
        end_upload_early(
            {QString::fromStdString(refused.box()), QString::fromStdString(refused.title), message_box::Icon::Warning});
        return;
    }

    // The same version again, or an older one, goes only when the user says so: the same version's
    // update can be confirmed by whole replies alone.
    const std::string had = std::to_string(m_device.fw_major) + "." + std::to_string(m_device.fw_minor);
    const std::string wanted = package::utf8_from_cp1251(package.version);
    const upload::Change change = upload::change(monitor::versions(m_device, package.major, package.minor));
    if (change == upload::Change::Same || change == upload::Change::Older) {
        const std::string question =
            texts::say(change == upload::Change::Same ? texts::update_same_question : texts::update_older_question,
                       {had, name.toStdString(), wanted});
        if (!message_box::ask(QString::fromStdString(question))) {
            end_upload_early({});
            return;
        }
    }

    ProgressBar->setValue(0);
    // A maximum of 0 would turn the bar into a busy indicator.
    ProgressBar->setRange(0, std::max<int>(m_device.block_count, 1));
    ProgressBar->show();
    LineThread* line = m_line.get();
    m_line->start<line_jobs::Sent>(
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

void TForm1::upload_sent(const line_jobs::Sent& sent, std::size_t total, const QString& version) {
    if (sent.no_lock) {
        ProgressBar->hide();
        end_upload_early({QString::fromStdString(*sent.no_lock) + QStringLiteral("\n") +
                              QString::fromStdString(std::string(texts::text(texts::update_no_lock_as_root))),
                          TForm1::tr("Обновление не удалось"), message_box::Icon::Warning});
        return;
    }
    if (sent.result.outcome != upload::Outcome::Completed) {
        show_failure(update_words::block_failure(sent.result, total, update_place(*N8, *mn_fw_load)));
        ProgressBar->hide();
        set_upload_controls(true);
        read_back_after_upload(monitor::after(sent), false);
        return;
    }
    const upload::Confirmation& confirmed = *sent.confirmed;
    if (confirmed.state != upload::Confirmation::State::Confirmed) {
        show_failure(update_words::version_failure(sent.result, confirmed, version.toStdString(),
                                                   update_place(*N8, *mn_fw_load)));
        ProgressBar->hide();
        set_upload_controls(true);
        read_back_after_upload(monitor::after(sent), false);
        return;
    }
    read_back_after_upload(monitor::after(sent), true);
}

void TForm1::read_back_after_upload(const monitor::AfterUpdate& after, bool good) {
    LineThread* line = m_line.get();
    const bool ask = after.ask;
    const std::optional<upload::Version> version = after.version;
    m_line->start<line_jobs::ReadBack>(
        [line, ask, version] {
            return line_jobs::read_back(
                line->session(), ask, version, [line] { line->between(); }, [line] { return line->stopping(); });
        },
        [this, good](const line_jobs::ReadBack& r) { read_back_done(r, good); });
}

void TForm1::read_back_done(const line_jobs::ReadBack& r, bool good) {
    m_device = r.device;
    update_profile_actions();
    if (r.version) {
        show_version();
        show_settings(r.settings);
    } else {
        // The version is not known: the label says so, and the next tick that reaches the device
        // identifies it anew. A device that did not answer that is not asked for its settings either.
        set_text(fw_lbl_cur_ver, QStringLiteral("-"));
        for (QComboBox* combo : {combo_cutoff, combo_brake, combo_timing, combo_direction, combo_user_cutoff}) {
            combo->setCurrentIndex(-1);
        }
        combo_user_cutoff->setEnabled(false);
        m_unread_settings.fill(true);
        show_status_tooltip();
    }
    bool search = false;
    if (good) {
        ProgressBar->hide();
        fw_but_upd->setEnabled(true);
        set_upload_controls(true);
        if (session::has_settings(m_device)) {
            mn_settings->setEnabled(true);
        } else {
            mn_settings->setEnabled(false);
            search = true;
        }
    }
    // The update ends before the list is read again: the end of an update takes what is queued, and
    // packages found then, while the update still counted as running, would leave the button off.
    m_upload.reset();
    if (good && r.version) {
        // The only word of a good update: the version the device reported after the last block.
        set_text(status_lbl,
                 TForm1::tr("Прошивка обновлена до версии %1.%2").arg(r.version->major).arg(r.version->minor));
    }
    if (search) {
        FW_search();
    }
}
