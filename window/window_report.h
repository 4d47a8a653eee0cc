// SPDX-License-Identifier: GPL-3.0-or-later
// A record of what the window shows, for checking a build on another system against this one: with
// KIWEL_WINDOW_REPORT naming a file, every page shown is written there with each of its controls (its
// place, its text, and whether the text fits), and so is every message box's text. Nothing otherwise.
#pragma once

#include <QString>

class QWidget;

namespace window_report {

// The page `number` of `window` is showing now: its controls and those of `strip` (the status line).
void page_shown(int number, const QWidget& page, const QWidget& strip, const QWidget& window);
// A message box says `text`.
void message(const QString& text);
// A close was refused, and the window says why: `text`.
void close_refused(const QString& text);

}  // namespace window_report
