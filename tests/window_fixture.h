// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real main window in a temporary working directory, against the simulated cable and device
// on the in-process port layer, with message boxes taken instead of shown.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "com_names.h"
#include "file_text.h"
#include "folder_page.h"
#include "fw_page.h"
#include "link.h"
#include "message_box.h"
#include "page_controls.h"
#include "settings_page.h"
#include "sim_port_os.h"
#include "temp_dir.h"
#include "unit1.h"

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        message_box::set_message_hook([this](const message_box::Message& m) {
            messages << m.text;
            boxes.push_back(m);
        });
        message_box::set_question_hook([this](const QString& text) {
            questions << text;
            return answer_yes;
        });
    }

    void TearDown() override {
        form.reset();
        message_box::set_message_hook(nullptr);
        message_box::set_question_hook(nullptr);
        std::filesystem::current_path(m_old_cwd);
    }

    // The cable with the device attached on COM5, named in KELD.ini: the usual set-up of a test.
    kiwel_sim::SimPort& remembered_cable() {
        write_ini_port("\\\\.\\COM5");
        return cable_on(5);
    }
    // The same, with a Kiwel 20 (type H, hardware 1) at version 1.5 on the cable.
    kiwel_sim::Device& remembered_kiwel20() {
        kiwel_sim::Device& kiwel20 = remembered_cable().device();
        kiwel20.set_type('H');
        kiwel20.set_version(1, 5);
        return kiwel20;
    }
    kiwel_sim::SimPort& port() { return sim->port(com_names::com_name(5)); }
    kiwel_sim::Device& device() { return port().device(); }

    // The cable, with the default device attached, on \\.\COMn.
    kiwel_sim::SimPort& cable_on(int n) { return sim->add_port(com_names::com_name(n)); }
    kiwel_sim::Device& device_on(int n) { return sim->port(com_names::com_name(n)).device(); }

    void write_file(const std::string& name, const std::string& content) {
        std::ofstream(dir.path() / name, std::ios::binary) << content;
    }
    std::string read_file(const std::string& name) { return read_all(dir.path() / name); }
    void write_ini_port(const std::string& port) { write_file("KELD.ini", "[KELD]\r\nPort=" + port + "\r\n"); }

    // Creates the window: its start-up runs now, as at program start.
    TForm1& start() {
        form = std::make_unique<TForm1>(nullptr, sim.os());
        return *form;
    }

    // Opens the firmware page as its menu entry does, and waits until its list of packages is whole.
    void list_packages() {
        form->mn_fw_load->trigger();
        wait_for_packages();
    }
    void wait_for_packages() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return form->firmware_page().packages_listed(); }, 10000))
            << "the packages were listed";
    }

    // The window's link, and the device as its line session knows it: the tests run the line's jobs on
    // the window's thread, so they may look at both between two steps.
    Link& link() { return form->line_session().cable.link(); }
    const DeviceState& known() { return form->line_session().cable.device(); }
    // The line session takes a device of `type` for the one known.
    void make_known(std::uint8_t type) {
        DeviceState d = known();
        d.device_type = type;
        form->line_session().cable.remember(d);
    }
    // The device as the window shows it.
    const DeviceState& shown() const { return form->device_state(); }

    template <typename T>
    T* find(const char* name) {
        T* child = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // The pages' controls, found by their object names.
    PageControls ui() const { return PageControls(*form); }

    QString status() { return form->status_lbl->text(); }
    // Which lamps are lit, as letters: "r", "g", "y" or a combination.
    std::string lamps() {
        std::string lit;
        if (!form->led_red->isHidden()) {
            lit += 'r';
        }
        if (!form->led_green->isHidden()) {
            lit += 'g';
        }
        if (!form->led_yellow->isHidden()) {
            lit += 'y';
        }
        return lit;
    }
    // The page whose panel is showing: 0 to 3, or -1 when not exactly one shows.
    int page_shown() {
        const QWidget* panels[] = {form->pan_splash, ui().pan_settings, ui().pan_fw_update, ui().pan_about};
        int shown = -1;
        for (int i = 0; i < 4; ++i) {
            if (!panels[i]->isHidden()) {
                if (shown != -1) {
                    return -1;
                }
                shown = i;
            }
        }
        return shown;
    }
    static bool menu_enabled(QMenu* menu) { return menu->menuAction()->isEnabled(); }

    TempDir dir;
    kiwel_sim::ScopedSimOs sim;
    std::unique_ptr<TForm1> form;
    QStringList messages;
    // The same messages whole: with their captions and icons.
    std::vector<message_box::Message> boxes;
    // Questions asked, and the answer every one gets: No, the default, unless a test says otherwise.
    QStringList questions;
    bool answer_yes = false;

private:
    std::filesystem::path m_old_cwd;
};
