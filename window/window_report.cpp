// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_report.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextStream>
#include <QWidget>

#include <algorithm>

namespace window_report {
namespace {

// Appends to the file named by the environment variable, opening and closing it on each call, so
// the records of successive calls follow one another. With no name set, or a file that cannot be
// opened, the lines are dropped and the caller is not told.
void write(const QString& lines) {
    const QString path = qEnvironmentVariable("KIWEL_WINDOW_REPORT");
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        // The temporary stream flushes into the file as it is destroyed at the end of this
        // statement, while the file is still open.
        QTextStream(&file) << lines;
    }
}

// Keeps a record on one line of the report: each line break becomes a backslash and the letter n.
QString one_line(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// A control's text, and whether it fits the room the control gives it.
bool text_of(const QWidget& w, QString& text) {
    const QFontMetrics metrics = w.fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(&w)) {
        text = label->text();
        // A picture or an empty label has nothing to measure; `text` is already set for the
        // caller.
        if (!label->pixmap().isNull() || text.isEmpty()) {
            return true;
        }
        // A label of several lines: its widest line across, all its lines down.
        const QStringList lines = text.split(QLatin1Char('\n'));
        int widest = 0;
        for (const QString& line : lines) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        // The first line takes the font's height, each further one a line spacing: with a height
        // of 16 and a spacing of 18, three lines need 16 + 2 * 18 = 52.
        const int tall = metrics.height() + static_cast<int>(lines.size() - 1) * metrics.lineSpacing();
        const QRect room = label->contentsRect();
        return widest <= room.width() && tall <= room.height();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(&w)) {
        text = combo->currentText();
        QStyleOptionComboBox option;
        option.initFrom(combo);
        // The style tells how much of the box is left for the text beside its frame and arrow.
        const QRect room =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        return metrics.horizontalAdvance(text) <= room.width();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) {
        text = button->text();
        return metrics.horizontalAdvance(text) <= button->contentsRect().width();
    }
    // For other kinds of widget `text` stays as the caller passed it, and the control counts as
    // fitting.
    return true;
}

// The menu bar's menus and their entries, where a click finds them: an entry's place is where it is
// when its menu opens under its title.
QString menus(const QWidget& window) {
    QString lines;
    const auto* bar = window.findChild<const QMenuBar*>();
    if (bar == nullptr) {
        return lines;
    }
    // The text is filled in last, so a percent sign and digit inside it are not taken for a place
    // marker. It comes by value because removing the shortcut marks changes it.
    const auto place = [&lines](const char* kind, const QString& name, QPoint at, QSize size, QString text) {
        lines += QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                     .arg(QLatin1String(kind), name)
                     .arg(at.x())
                     .arg(at.y())
                     .arg(size.width())
                     .arg(size.height())
                     .arg(one_line(text.remove(QLatin1Char('&'))));
    };
    for (QAction* title : bar->actions()) {
        QMenu* menu = title->menu();
        if (menu == nullptr) {
            continue;
        }
        const QRect on_bar = bar->actionGeometry(title);
        // QRect's bottom is its last row inside, hence the 1: a title at y 0 and 20 high ends at
        // row 19, and its menu starts at 20.
        const QPoint under = bar->mapTo(&window, on_bar.bottomLeft() + QPoint(0, 1));
        place("menu", menu->objectName(), bar->mapTo(&window, on_bar.topLeft()), on_bar.size(), title->text());
        // A menu that has not been opened yet may lack its final style and font, which the
        // entries' sizes depend on.
        menu->ensurePolished();
        (void)menu->sizeHint();  // lays the entries out
        for (QAction* entry : menu->actions()) {
            if (!entry->isSeparator()) {
                const QRect r = menu->actionGeometry(entry);
                place("entry", entry->objectName(), under + r.topLeft(), r.size(), entry->text());
            }
        }
    }
    return lines;
}

}  // namespace

// `page` and `strip` must lie inside `window`, since places are mapped up to it.
void page_shown(int number, const QWidget& page, const QWidget& strip, const QWidget& window) {
    if (qEnvironmentVariableIsEmpty("KIWEL_WINDOW_REPORT")) {
        return;
    }
    QString lines = QStringLiteral("page %1\n").arg(number);
    QList<QWidget*> controls = page.findChildren<QWidget*>();
    controls += strip.findChildren<QWidget*>();
    for (const QWidget* w : controls) {
        // isHidden() tells of a control hidden itself, not of one whose parent is not showing.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || w->isHidden()) {
            continue;
        }
        QString text;
        const bool fits = text_of(*w, text);
        const QPoint at = w->mapTo(&window, QPoint(0, 0));
        lines += QStringLiteral("control %1 %2 %3 %4 %5 %6 %7\n")
                     .arg(w->objectName())
                     .arg(at.x())
                     .arg(at.y())
                     .arg(w->width())
                     .arg(w->height())
                     .arg(fits ? QStringLiteral("fits") : QStringLiteral("clipped"), one_line(text));
    }
    write(lines + menus(window));
}

void message(const QString& text) {
    write(QStringLiteral("message %1\n").arg(one_line(text)));
}

void close_refused(const QString& text) {
    write(QStringLiteral("close refused %1\n").arg(one_line(text)));
}

}  // namespace window_report
