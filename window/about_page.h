// SPDX-License-Identifier: GPL-3.0-or-later
// The about page: the program's version, its home page (a click opens it), its maker and its licence.
#pragma once

#include <QCoreApplication>

#include "layout.h"
#include "shell.h"

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace page {

class About {
    // The window's texts are translated as one.
    Q_DECLARE_TR_FUNCTIONS(TForm1)

public:
    // Makes the page, hidden, in the window's client area `client`.
    About(Shell& shell, QWidget* client, const layout::Looks& looks);
    About(const About&) = delete;
    About& operator=(const About&) = delete;

    QFrame* frame() const { return pan_about; }

    // Event handlers, named after their control and event.
    void bt_ok_aboutClick();
    void about_siteClick();

private:
    Shell& m_shell;

    // Controls, named as everywhere else in the program; each is also its Qt object name.
    QFrame* pan_about = nullptr;
    QLabel* about_logo = nullptr;
    QLabel* about_lbl1 = nullptr;
    QLabel* about_site = nullptr;
    QLabel* about_lbl2 = nullptr;
    QLabel* about_license = nullptr;
    QPushButton* bt_ok_about = nullptr;
};

}  // namespace page
