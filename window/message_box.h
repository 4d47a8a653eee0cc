// SPDX-License-Identifier: GPL-3.0-or-later
// Every modal message of the program goes through here, captioned with the application title unless it
// names a caption of its own. Tests can take the messages instead of a real modal box.
#pragma once

#include <QString>

#include <functional>

class QWidget;

inline const char* const kAppTitle = "Tervan Kiwel Prog Tool";

namespace message_box {

enum class Icon { None, Information, Warning, Critical };

// A message: its text, the box's caption (empty: the application title) and its icon.
struct Message {
    QString text;
    QString title;
    Icon icon = Icon::None;
};

// Shows `message` in a modal box with an Ok button and returns when the user closed it.
void show(const Message& message);
// The same, captioned with the application title and without an icon.
void show(const QString& text);

// While set, show() hands its text to `hook` and returns at once instead of opening a box.
void set_hook(std::function<void(const QString&)> hook);
// The same, for a test that looks at the caption and the icon too; it goes before the other.
void set_message_hook(std::function<void(const Message&)> hook);

// Asks `text` with the answers Yes and No; No is the default, so Enter and Escape give it. True for Yes.
bool ask(const QString& text);

// While set, ask() hands its text to `hook` and returns its answer instead of opening a box.
void set_question_hook(std::function<bool(const QString&)> hook);

// Closes every box that is open, as its safe answer would (Ok, or No to a question): for when the
// program is asked to stop and no one may be there to answer.
void close_all();

// True while a box is open: the modal loop lets timer events through, and the connection monitor must
// not start a tick of its own inside another handler's message.
bool is_open();

// Counts another modal dialog (a file dialog) as an open box for as long as it lives.
class OpenMessage {
public:
    OpenMessage();
    OpenMessage(const OpenMessage&) = delete;
    OpenMessage& operator=(const OpenMessage&) = delete;
    ~OpenMessage();
};

}  // namespace message_box
