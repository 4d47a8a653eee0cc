// SPDX-License-Identifier: GPL-3.0-or-later
#include "about_page.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "error_guard.h"
#include "event_hook.h"
#include "kiwel_version.h"

namespace page {

// Builds the controls inside pan_about and ties the button and the link to their handlers. Both
// lambdas capture this and m_shell is a reference, so neither this object nor the shell may go
// while the controls can still deliver events.
About::About(Shell& shell, QWidget* client, const layout::Looks& looks) : m_shell(shell) {
    using layout::make_label;
    const QFont& bold_font = looks.bold;
    const QColor& window_background = looks.window_background;
    pan_about = layout::make_page(client, "pan_about");
    // Every item centred on the middle of the page.
    about_logo =
        layout::make_picture(pan_about, "about_logo", 37, 16, 200, 50, QStringLiteral(":/pictures/about_logo.png"));
    // Four lines close together between the logo and the button: the version, the home page, the
    // maker's line and the licence (two lines).
    about_lbl1 = make_label(pan_about, "about_lbl1", 73, 68, QStringLiteral("Kiwel Prog Tool v " KIWEL_VERSION),
                            bold_font, window_background);
    // A copy, so the underline below stays on the link and does not reach the other bold labels.
    QFont link_font = bold_font;
    link_font.setUnderline(true);
    about_site =
        make_label(pan_about, "about_site", 80, 82, QStringLiteral(KIWEL_HOMEPAGE), link_font, QColor(Qt::white));
    about_site->setCursor(Qt::PointingHandCursor);
    about_lbl2 = make_label(pan_about, "about_lbl2", 40, 96, tr("© 2026 Tervan"), bold_font, window_background);
    about_license = make_label(pan_about, "about_license", 40, 111,
                               tr("Свободная программа под лицензией\nGNU GPL версии 3 или более поздней"), looks.font,
                               window_background);
    about_license->setAlignment(Qt::AlignHCenter);
    // The centring below reads the label's width, so the label must first be fitted to its two
    // lines.
    about_license->adjustSize();
    for (QLabel* label : {about_lbl1, about_site, about_lbl2, about_license}) {
        // 137 is the middle of the logo (37 + 200 / 2). A label 74 wide lands at x = 100, so the x
        // given to make_label is replaced and only its y counts.
        label->move(137 - label->width() / 2, label->y());
    }
    bt_ok_about = layout::make<QPushButton>(pan_about, "bt_ok_about", 104, 144, 75, 25);
    bt_ok_about->setText(QStringLiteral("Ok"));

    QObject::connect(bt_ok_about, &QPushButton::clicked, pan_about,
                     [this] { error_guard::guarded([this] { bt_ok_aboutClick(); }); });
    // A QLabel has no clicked signal, so the hook watches for the release of the left button.
    // Returning true there ends the event's handling; other events go on to the label.
    about_site->installEventFilter(new EventHook(about_site, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            error_guard::guarded([this] { about_siteClick(); });
            return true;
        }
        return false;
    }));
}

void About::bt_ok_aboutClick() {
    m_shell.show_page(kPageBack);
}

void About::about_siteClick() {
    // The label's own text is the address opened, so changing what it shows changes where the
    // click leads.
    QDesktopServices::openUrl(QUrl::fromUserInput(about_site->text()));
}

}  // namespace page
