// SPDX-License-Identifier: GPL-3.0-or-later
// The window's designed layout: every control's place and size, the fixed frame and the looks that
// matter to the user.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QMenuBar>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include "window_fixture.h"

namespace {

// Holds the built window to fixed numbers: where controls stand, their sizes, colours and fonts,
// the focus order and the height of a drop-down. The fixture stores port 0, the value for no port,
// before start(), and the tests then reach the controls through form, ui() or a lookup by object
// name. The last test does without the fixture: it sets a font substitution first and then builds
// a window of its own for each face, because the window has to be made with that face in force.
class Layout : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        write_ini_port("0");
        start();
    }
};

TEST_F(Layout, EveryControlAtItsPlace) {
    struct Place {
        const char* name;
        const char* parent;
        int left, top;
        int width, height;  // -1: the size of its text
    };
    // In left and top, -1 is a real coordinate: the pages start one pixel outside the client area.
    // Only in width and height does -1 stand for the size of the text.
    const Place places[] = {
        {"pan_splash", "client", -1, -1, 274, 185},
        {"pan_settings", "client", -1, -1, 274, 185},
        {"pan_fw_update", "client", -1, -1, 274, 185},
        {"pan_about", "client", -1, -1, 274, 185},
        {"pan_status", "client", 0, 184, 274, 26},
        {"splash_logo", "pan_splash", -1, -1, 284, 185},
        {"cutoff_caption", "pan_settings", 16, 28, -1, -1},
        {"combo_cutoff", "pan_settings", 88, 24, 105, 21},
        {"combo_user_cutoff", "pan_settings", 200, 24, 57, 21},
        {"brake_caption", "pan_settings", 16, 68, -1, -1},
        {"combo_brake", "pan_settings", 88, 64, 169, 21},
        {"timing_caption", "pan_settings", 16, 108, -1, -1},
        {"combo_timing", "pan_settings", 88, 104, 169, 21},
        {"direction_caption", "pan_settings", 16, 148, -1, -1},
        {"combo_direction", "pan_settings", 88, 144, 169, 21},
        {"fw_capt_device", "pan_fw_update", 8, 16, -1, -1},
        {"fw_device_descript", "pan_fw_update", 163, 16, -1, -1},
        {"fw_capt_cur", "pan_fw_update", 8, 40, -1, -1},
        {"fw_lbl_cur_ver", "pan_fw_update", 163, 40, -1, -1},
        {"fw_capt_av_ver", "pan_fw_update", 8, 64, -1, -1},
        {"fw_lst_av_vers", "pan_fw_update", 160, 64, 97, 57},
        {"fw_but_upd", "pan_fw_update", 168, 144, 83, 25},
        {"about_logo", "pan_about", 37, 16, 200, 50},
        {"bt_ok_about", "pan_about", 104, 144, 75, 25},
        {"status_lbl", "pan_status", 5, 7, -1, -1},
        {"ProgressBar", "pan_status", 5, 5, 239, 16},
        {"led_green", "pan_status", 249, 5, 16, 16},
        {"led_red", "pan_status", 249, 5, 16, 16},
        {"led_yellow", "pan_status", 249, 5, 16, 16},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr);
        // pos() is relative to the parent, so the numbers in the table mean something only once
        // the parent is known to be the right one.
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(p.parent));
        EXPECT_EQ(w->pos(), QPoint(p.left, p.top));
        // The width alone decides; the height is not looked at when the width is negative. The
        // check for a width above 0 catches a label without text, which could otherwise agree with
        // its own size hint.
        if (p.width < 0) {
            EXPECT_EQ(w->size(), w->sizeHint());
            EXPECT_GT(w->width(), 0);
        } else {
            EXPECT_EQ(w->size(), QSize(p.width, p.height));
        }
    }
}

TEST_F(Layout, AboutPageItemsAreCentredOnThePage) {
    struct Item {
        const char* name;
        int top;
        QSize size;  // empty: the size of its text
    };
    const Item items[] = {
        {"about_logo", 16, QSize(200, 50)}, {"about_lbl1", 68, QSize()},     {"about_site", 82, QSize()},
        {"about_lbl2", 96, QSize()},        {"about_license", 111, QSize()}, {"bt_ok_about", 144, QSize(75, 25)},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        QWidget* w = find<QWidget>(item.name);
        EXPECT_EQ(w->y(), item.top);
        // A default QSize() is -1 by -1, which isEmpty() reports as empty, so such an item is held
        // to its size hint.
        EXPECT_EQ(w->size(), item.size.isEmpty() ? w->sizeHint() : item.size);
        // 137 is half the page's width of 274. The tolerance of 5 is needed for the button: 104 +
        // 75 / 2 = 141.5, which is 4.5 off, while the logo gives 37 + 100 = 137 exactly.
        EXPECT_NEAR(w->x() + w->width() / 2.0, 137.0, 5.0);
    }
}

TEST_F(Layout, FixedWindowWithTheDesignedClientArea) {
    form->show();
    const QWidget* client = find<QWidget>("client");
    // The client area is narrower than the pages. A page covers x from -1 to 272 and the client
    // area 0 to 270, so one column is cut on the left and two on the right.
    EXPECT_EQ(client->size(), QSize(271, 210));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(form->pos(), QPoint(344, 125));
    // The client area is the window below its menu bar.
    EXPECT_EQ(form->height(), form->menuBar()->height() + 210);
    EXPECT_EQ(form->width(), 271);
}

TEST_F(Layout, StatusStripStaysVisibleOnEveryPage) {
    // Indexed by page number below, so the order here must follow the values of the kPage
    // constants.
    const QFrame* panels[] = {form->pan_splash, ui().pan_settings, ui().pan_fw_update, ui().pan_about};
    for (std::uint8_t page : {kPageSplash, kPageSettings, kPageFirmware, kPageAbout}) {
        SCOPED_TRACE(page);
        form->panel(page);
        EXPECT_FALSE(form->pan_status->isHidden());
        // The page shown reaches into the strip's 26 pixels with its one-pixel edge at most, and what
        // lies at the strip's middle is the strip.
        EXPECT_FALSE(panels[page]->isHidden());
        // QRect::bottom() is the last row inside the rectangle: a page at -1 with a height of 185
        // ends at row 183, and the strip starts at 184.
        EXPECT_LE(panels[page]->geometry().bottom(), form->pan_status->geometry().top());
        // childAt() takes coordinates of the parent, as geometry() gives them, and returns the
        // innermost child there. That may be a control inside the strip, so a descendant counts as
        // well.
        QWidget* at_middle = form->pan_status->parentWidget()->childAt(form->pan_status->geometry().center());
        EXPECT_TRUE(at_middle == form->pan_status || form->pan_status->isAncestorOf(at_middle));
    }
}

TEST_F(Layout, Looks) {
    const QColor page_red(220, 0, 0);
    for (const char* name : {"pan_splash", "pan_settings", "pan_fw_update", "pan_about"}) {
        SCOPED_TRACE(name);
        auto* panel = find<QFrame>(name);
        EXPECT_EQ(panel->palette().color(QPalette::Window), page_red);
        // Without this flag a child widget does not paint the Window colour of its palette, and
        // the red checked above would not show.
        EXPECT_TRUE(panel->autoFillBackground());
        EXPECT_EQ(panel->frameShadow(), QFrame::Raised);
        EXPECT_EQ(panel->lineWidth(), 1);
    }
    const QColor white = QApplication::palette().color(QPalette::Base);
    for (const char* name :
         {"cutoff_caption", "brake_caption", "timing_caption", "direction_caption", "fw_capt_device",
          "fw_device_descript", "fw_capt_cur", "fw_lbl_cur_ver", "fw_capt_av_ver", "about_lbl1", "about_lbl2"}) {
        SCOPED_TRACE(name);
        auto* label = find<QLabel>(name);
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), white);
    }
    EXPECT_TRUE(ui().about_site->font().underline());
    EXPECT_FALSE(form->status_lbl->font().bold());
    EXPECT_EQ(form->status_lbl->font().pixelSize(), 11);
    for (const char* name : {"combo_cutoff", "combo_user_cutoff", "combo_brake", "combo_timing", "combo_direction"}) {
        SCOPED_TRACE(name);
        auto* combo = find<QComboBox>(name);
        EXPECT_TRUE(combo->font().bold());
        EXPECT_FALSE(combo->isEditable());
    }
    // Pictures at their designed sizes, drawn unscaled.
    EXPECT_EQ(form->splash_logo->pixmap().size(), QSize(274, 185));
    EXPECT_EQ(ui().about_logo->pixmap().size(), QSize(200, 50));
    for (QLabel* led : {form->led_red, form->led_green, form->led_yellow}) {
        EXPECT_EQ(led->pixmap().size(), QSize(16, 16));
        EXPECT_FALSE(led->hasScaledContents());
    }
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_FALSE(form->ProgressBar->isTextVisible());
}

TEST_F(Layout, KeyboardFocusOrder) {
    // combo_user_cutoff comes last, although it stands right beside combo_cutoff. The chain is
    // compared link by link, so a widget slipped in between two of these fails the test too.
    const QWidget* settings_order[] = {ui().combo_cutoff, ui().combo_brake, ui().combo_timing, ui().combo_direction,
                                       ui().combo_user_cutoff};
    for (std::size_t i = 0; i + 1 < std::size(settings_order); ++i) {
        SCOPED_TRACE(settings_order[i]->objectName().toStdString());
        EXPECT_EQ(settings_order[i]->nextInFocusChain(), settings_order[i + 1]);
    }
    EXPECT_EQ(ui().fw_but_upd->nextInFocusChain(), ui().fw_lst_av_vers);
}

TEST_F(Layout, ADropDownShowsAtMostEightRows) {
    form->show();
    // The popup is opened from a window that is really on screen, so the sizes read below are
    // those of a list that has been laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (const char* name : {"combo_user_cutoff", "combo_cutoff"}) {
        SCOPED_TRACE(name);
        auto* combo = find<QComboBox>(name);
        // Enabled by hand, so that the list can be opened whatever state the window has put the
        // combo in.
        combo->setEnabled(true);
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        ASSERT_TRUE(view->isVisible());
        const int row = view->sizeHintForRow(0);
        // sizeHintForRow() gives -1 when there is no such row. Stopping here keeps an empty list
        // from making the limits below meaningless, and keeps row from being a zero divisor in the
        // message.
        ASSERT_GT(row, 0);
        EXPECT_LE(view->window()->height(),
                  8 * row + 2 * view->window()->frameGeometry().height() - 2 * view->window()->geometry().height() + 16)
            << "a drop-down of " << view->window()->height() / row << " rows";
        // The tighter of the two limits. With rows of 15 pixels and no window frame, the check
        // above allows 136, which nine rows (135) would pass; this one allows 122.
        EXPECT_LE(view->viewport()->height(), 8 * row + 2);
        combo->hidePopup();
    }
}

TEST_F(Layout, MenusAndMessagesUseTheWindowsFont) {
    for (QMenu* menu : {form->N1, form->N8, form->N6}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        EXPECT_EQ(menu->font().pixelSize(), 11);
        EXPECT_EQ(menu->font().family(), form->font().family());
    }
    // With both hooks cleared, show() puts up a real message box, which the timer below can find
    // as the active modal widget.
    message_box::set_hook(nullptr);
    message_box::set_message_hook(nullptr);
    // Stays -1 if no box is found, so the comparison at the end fails instead of passing
    // unnoticed.
    int pixel_size = -1;
    // Queued before show(), because show() does not return until the box is closed. The timer
    // fires inside the box's own event loop, while pixel_size is still in scope.
    QTimer::singleShot(0, [&pixel_size] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            return;
        }
        // Read before the click, since the click closes the box and lets show() return.
        pixel_size = box->font().pixelSize();
        if (auto* ok = box->findChild<QAbstractButton*>()) {
            ok->click();
        }
    });
    message_box::show(QStringLiteral("Ошибка подключения!"));
    EXPECT_EQ(pixel_size, 11);
}

// With each of the faces that stand in for the designed one, every text the program puts in a label
// fits where the label stands, however long it is.
TEST(LayoutFonts, NoTextIsCutWithAnyStandInFace) {
    const QStringList stand_ins = {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                   QStringLiteral("DejaVu Sans")};
    // Faces that are not installed are skipped, so without this count a system with none of them
    // would pass with nothing checked.
    int tried = 0;
    for (const QString& face : stand_ins) {
        if (!QFontDatabase::families().contains(face)) {
            continue;
        }
        SCOPED_TRACE(face.toStdString());
        ++tried;
        // Substitutions hold for the whole process and insertSubstitution() appends to the list.
        // Without this removal the face of the previous round would stay first and be used again.
        QFont::removeSubstitutions(QStringLiteral("MS Sans Serif"));
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), face);
        kiwel_sim::ScopedSimOs sim;
        TForm1 window(nullptr, sim.os());
        const PageControls pages(window);
        // QFontInfo tells the face really in use, where QFont would only repeat the one asked for.
        // This shows that the substitution took effect, without which the measurements would be of
        // another face.
        EXPECT_EQ(QFontInfo(pages.fw_device_descript->font()).family(), face);
        struct Text {
            QLabel* label;
            QString text;
        };
        const std::vector<Text> texts = {
            {pages.fw_device_descript, QStringLiteral("Unsupported Device")},
            {pages.fw_device_descript, QStringLiteral("Tervan Kiwel 70")},
            {pages.fw_device_descript, QStringLiteral("Kiwel Prog Card")},
            {pages.fw_lbl_cur_ver, QStringLiteral("255.255")},
            {window.status_lbl, QStringLiteral("Подключен: Unsupported Device")},
            {window.status_lbl, QStringLiteral("Подключен: Tervan R-series")},
            {window.status_lbl, QStringLiteral("USB-cable не подключен")},
            {window.status_lbl, QStringLiteral("Шнурок найден на \\\\.\\COM100")},
            {window.status_lbl, QStringLiteral("Дождитесь конца обновления")},
        };
        for (const Text& t : texts) {
            SCOPED_TRACE(t.text.toStdString());
            // The same label takes several texts in turn, so each call also has to cope with the
            // font and size the text before it left behind.
            TForm1::set_text(t.label, t.text);
            // The first column the text may not reach. For the status line that is the lamp: from
            // x 5 to 249 leaves 244 pixels. For the others it is the inner right edge of the page,
            // plus 1 because QRect::right() is the last column inside.
            const int room = t.label == window.status_lbl ? window.led_green->x()
                                                          : t.label->parentWidget()->contentsRect().right() + 1;
            EXPECT_LE(t.label->geometry().right() + 1, room);
            // Ending in time is not enough, as a label narrower than its text would also do that
            // while cutting it. The label must be at least as wide as its text asks for.
            EXPECT_GE(t.label->width(), t.label->sizeHint().width());
        }
        // A short text gets the designed size back.
        TForm1::set_text(pages.fw_device_descript, QStringLiteral("-"));
        EXPECT_EQ(pages.fw_device_descript->font().pixelSize(), 11);
    }
    // Clears the process-wide entry, so that windows built by later tests do not get the last face
    // tried.
    QFont::removeSubstitutions(QStringLiteral("MS Sans Serif"));
    EXPECT_GT(tried, 0) << "none of the stand-in faces is installed";
}

}  // namespace
