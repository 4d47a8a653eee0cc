// SPDX-License-Identifier: GPL-3.0-or-later
// The pages' controls of a main window, found by their object names as the window's report finds them:
// each page keeps its controls to itself.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

// Looks up a window's child widgets once, while the object is being constructed, and keeps the
// results as constant pointers. Each pointer's initialiser runs the same lookup on the window
// passed to the constructor. The window must therefore have built its pages beforehand, and must
// outlive this object, which owns none of the widgets.
class PageControls {
    // Must stay declared above the pointers: members are initialised in declaration order, and
    // their lookups read it.
    const QWidget& m_window;

    template <typename T>
    T* find(const char* name) const {
        // Searches all descendants, not just direct children, and needs both name and type to
        // match: find<QComboBox>("note_brake") gives null if that name belongs to a QLabel.
        return m_window.findChild<T*>(QString::fromLatin1(name));
    }

public:
    explicit PageControls(const QWidget& window) : m_window(window) {}

    QFrame* const pan_settings = find<QFrame>("pan_settings");
    QLabel* const cutoff_caption = find<QLabel>("cutoff_caption");
    QComboBox* const combo_cutoff = find<QComboBox>("combo_cutoff");
    QComboBox* const combo_user_cutoff = find<QComboBox>("combo_user_cutoff");
    QLabel* const brake_caption = find<QLabel>("brake_caption");
    QComboBox* const combo_brake = find<QComboBox>("combo_brake");
    QLabel* const timing_caption = find<QLabel>("timing_caption");
    QComboBox* const combo_timing = find<QComboBox>("combo_timing");
    QLabel* const direction_caption = find<QLabel>("direction_caption");
    QComboBox* const combo_direction = find<QComboBox>("combo_direction");
    QLabel* const note_cutoff = find<QLabel>("note_cutoff");
    QLabel* const note_brake = find<QLabel>("note_brake");
    QLabel* const note_timing = find<QLabel>("note_timing");
    QLabel* const note_direction = find<QLabel>("note_direction");

    // A misspelt name still compiles and leaves its pointer null, so renaming a control in the
    // window means changing the string here too.
    QFrame* const pan_fw_update = find<QFrame>("pan_fw_update");
    QLabel* const fw_capt_device = find<QLabel>("fw_capt_device");
    QLabel* const fw_device_descript = find<QLabel>("fw_device_descript");
    QLabel* const fw_capt_cur = find<QLabel>("fw_capt_cur");
    QLabel* const fw_lbl_cur_ver = find<QLabel>("fw_lbl_cur_ver");
    QLabel* const fw_capt_av_ver = find<QLabel>("fw_capt_av_ver");
    QListWidget* const fw_lst_av_vers = find<QListWidget>("fw_lst_av_vers");
    QPushButton* const fw_but_upd = find<QPushButton>("fw_but_upd");

    QFrame* const pan_about = find<QFrame>("pan_about");
    QLabel* const about_logo = find<QLabel>("about_logo");
    QLabel* const about_lbl1 = find<QLabel>("about_lbl1");
    QLabel* const about_site = find<QLabel>("about_site");
    QLabel* const about_lbl2 = find<QLabel>("about_lbl2");
    QLabel* const about_license = find<QLabel>("about_license");
    QPushButton* const bt_ok_about = find<QPushButton>("bt_ok_about");
};
