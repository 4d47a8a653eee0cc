// SPDX-License-Identifier: GPL-3.0-or-later
// How the window's controls are made: at a fixed place and size in pixels, in the designed font and the
// system's colours. The shell and each page make their own controls with these.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QFrame;
class QLabel;

namespace layout {

// The fonts and colours every control is drawn in, taken once when the window is made.
struct Looks {
    QFont font;  // 8 pt (11 pixels) sans serif
    QFont bold;
    QColor button_face;
    QColor window_background;
    QColor window_text;
    QColor label_text;  // the status line's
};
// The designed font and the system's colours. Where the designed face is missing, the nearest faces the
// system has stand in.
Looks looks();

// The colour of the pages.
inline const QColor kPageColour(220, 0, 0);

template <typename W>
W* make(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QFrame* make_panel(QWidget* parent, const char* name, int left, int top, int width, int height, const QColor& colour);
// A page: a panel at one place with the others, its edges just outside the client area.
QFrame* make_page(QWidget* client, const char* name);
// A label that takes the size of its text.
QLabel* make_label(QWidget* parent, const char* name, int left, int top, const QString& text, const QFont& font,
                   const QColor& colour);
QLabel* make_picture(QWidget* parent, const char* name, int left, int top, int width, int height,
                     const QString& resource);
QComboBox* make_list(QWidget* parent, const char* name, int left, int top, int width, const QStringList& entries,
                     const QFont& font);

// Sets a label's text and lets the label take the size of its text. A text too long for the room the
// label has, up to `ends_at` in its parent or else to its parent's edge (with a wider stand-in face), is
// drawn smaller rather than cut.
void set_text(QLabel* label, const QString& text, std::optional<int> ends_at = std::nullopt);

}  // namespace layout
