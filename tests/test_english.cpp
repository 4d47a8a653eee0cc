// SPDX-License-Identifier: GPL-3.0-or-later
// The window in English: every page, menu and message in English, and every text, the longest ones
// among them, within the fixed window and clear of the other controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "package_writer.h"
#include "params.h"
#include "translation.h"
#include "window_fixture.h"

namespace {

// Runs the main window in English against a simulated device and checks that its texts are
// translated and have room. The fixture switches the language once the base fixture is set up, and
// puts Russian back afterwards for the tests that follow. A test prepares a device, starts the
// form, steps it by calling TimerMyTimer, and then examines a page, the status line or the
// messages caught. Untranslated text is found by its Cyrillic letters, since the texts in the
// source are Russian.
bool has_cyrillic(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x400 && c.unicode() <= 0x4FF) {
            return true;
        }
    }
    return false;
}

// The room a list gives its current text: the box without its arrow.
int text_room(const QComboBox* combo) {
    // The style works out the text field from the box's size, font and state, which initFrom
    // copies. It knows nothing of what is special to a combo box, so editable is set by hand.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
}

class EnglishWindow : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        translation::use(language::Language::English);
    }
    void TearDown() override {
        WindowTest::TearDown();
        translation::use(language::Language::Russian);
    }

    // Every control the page shows: in English, inside the page, clear of the others, and with room
    // for its text.
    static void expect_page_fits(const QWidget* page) {
        std::vector<const QWidget*> shown;
        // Only direct children have geometry in the page's own coordinates; deeper ones could not
        // be compared with each other.
        for (const QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const auto* label = qobject_cast<const QLabel*>(w);
            // Labels holding a picture are left out, so they may lie under other controls.
            const bool picture = label != nullptr && !label->pixmap().isNull();
            // isVisibleTo leaves out controls hidden on the page itself, whether or not the window
            // is on the screen.
            if (w->isVisibleTo(page) && !picture) {
                shown.push_back(w);
            }
        }
        for (const QWidget* w : shown) {
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_TRUE(page->contentsRect().contains(w->geometry()));
            const QFontMetrics metrics(w->font());
            if (const auto* label = qobject_cast<const QLabel*>(w)) {
                EXPECT_FALSE(has_cyrillic(label->text())) << label->text().toStdString();
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
                EXPECT_FALSE(has_cyrillic(button->text()));
                // Eight pixels of the width are kept free of text: a button 100 wide takes a text
                // of 91 at most.
                EXPECT_LT(metrics.horizontalAdvance(button->text()), button->width() - 8);
            } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
                // Every entry is measured, not just the current one, as the user may pick any of
                // them.
                for (int i = 0; i < combo->count(); ++i) {
                    SCOPED_TRACE(combo->itemText(i).toStdString());
                    EXPECT_FALSE(has_cyrillic(combo->itemText(i)));
                    EXPECT_LE(metrics.horizontalAdvance(combo->itemText(i)), text_room(combo));
                }
            }
            for (const QWidget* other : shown) {
                if (other != w) {
                    EXPECT_FALSE(w->geometry().intersects(other->geometry())) << other->objectName().toStdString();
                }
            }
        }
    }

    void expect_status_fits() {
        SCOPED_TRACE(status().toStdString());
        EXPECT_FALSE(has_cyrillic(status()));
        // right() is the last pixel inside the label, hence the + 1: a label at 10 that is 100
        // wide ends at 109, and the LED may start at 110.
        EXPECT_LE(form->status_lbl->geometry().right() + 1, form->led_green->x());
        EXPECT_GE(form->status_lbl->width(), form->status_lbl->sizeHint().width());
    }
};

TEST_F(EnglishWindow, EveryPageFitsTheWindow) {
    kiwel_sim::Device& kiwel = remembered_kiwel20();
    kiwel.set_param(param::kCutoffMode, 3);  // in volts: the voltage list shows too
    kiwel.set_param(param::kBrake, 2);
    write_file("kiwel20-2.0.upd", package_writer::sample_package({'H', 2, 0, 1, "", true}));
    start();
    form->show();
    // Called by hand, so the test need not wait for the timer to find the device.
    form->TimerMyTimer();
    ASSERT_EQ(page_shown(), 1);
    EXPECT_EQ(ui().combo_brake->currentText(), QStringLiteral("Hard"));
    expect_page_fits(ui().pan_settings);
    expect_status_fits();

    form->mn_fw_loadClick();
    wait_for_packages();
    ASSERT_EQ(page_shown(), 2);
    EXPECT_EQ(ui().fw_lst_av_vers->count(), 1);
    expect_page_fits(ui().pan_fw_update);

    form->mn_aboutClick();
    ASSERT_EQ(page_shown(), 3);
    expect_page_fits(ui().pan_about);

    for (const QAction* menu : form->menuBar()->actions()) {
        EXPECT_FALSE(has_cyrillic(menu->text())) << menu->text().toStdString();
        // Each entry of the menu bar must have a menu of its own, as its pointer is used here
        // unchecked.
        for (const QAction* entry : menu->menu()->actions()) {
            EXPECT_FALSE(has_cyrillic(entry->text())) << entry->text().toStdString();
        }
    }
}

TEST_F(EnglishWindow, TheLongestStatusTextsFit) {
    // A device of no known type has the longest name; no cable, the longest port name.
    remembered_cable().device().set_type('Z');
    start();
    form->show();
    form->TimerMyTimer();
    EXPECT_EQ(status(), QStringLiteral("Connected: Unsupported Device"));
    expect_status_fits();
    port().cable().unplug();
    form->TimerMyTimer();
    EXPECT_EQ(status(), QStringLiteral("USB cable not connected"));
    expect_status_fits();
    // These texts are put straight into the label, without bringing about the states they belong
    // to. tr runs after SetUp has switched the language, so it gives the English text for the
    // Russian one.
    for (const QString& text : {TForm1::tr("Шнурок найден на ") + QStringLiteral("\\\\.\\COM100"),
                                TForm1::tr("Дождитесь конца обновления")}) {
        TForm1::set_text(form->status_lbl, text);
        expect_status_fits();
    }
}

TEST_F(EnglishWindow, ASettingThatCouldNotBeReadIsExplainedInEnglish) {
    remembered_kiwel20();
    start();
    form->TimerMyTimer();
    ASSERT_EQ(page_shown(), 1);
    // The device falls silent only after its page is up, so filling the page again fails on each
    // of the five values, and the tip has to name them all.
    device().set_silent(true);
    form->settings_page().fill_settings_page();
    const QString tip = form->status_lbl->toolTip();
    // Only the end of the tip is compared; the Cyrillic check below covers the whole of it.
    EXPECT_TRUE(tip.endsWith(QStringLiteral(
        "\nCould not be read from the device: “Cutoff”, “Brake”, “Timing”, “Direction”, “Cutoff in volts”. Such a "
        "list stays empty until its value is read; pick a value in the list, or plug the device in again.")))
        << tip.toStdString();
    EXPECT_FALSE(has_cyrillic(tip)) << tip.toStdString();
}

TEST_F(EnglishWindow, AFailedUpdateSaysSoInEnglish) {
    remembered_kiwel20();
    write_file("kiwel20-2.0.upd", package_writer::sample_package({'H', 2, 0, 1, "", true}));
    start();
    form->TimerMyTimer();
    form->mn_fw_loadClick();
    wait_for_packages();
    ui().fw_lst_av_vers->setCurrentRow(0);
    // Ten refusals are the number the message reports, all of them for the first block, so the
    // update ends without getting past it.
    device().refuse_blocks(10);
    form->firmware_page().fw_but_updClick();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages.front().startsWith(QStringLiteral("Connection error!\nThe device refused block 1 of 97 10 times.")))
        << messages.front().toStdString();
    EXPECT_FALSE(has_cyrillic(messages.front()));
}

}  // namespace
