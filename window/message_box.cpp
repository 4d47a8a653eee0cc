// SPDX-License-Identifier: GPL-3.0-or-later
#include "message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <vector>

#include "window_report.h"

namespace message_box {
namespace {

std::function<void(const QString&)>& hook_slot() {
    static std::function<void(const QString&)> hook;
    return hook;
}

std::function<void(const Message&)>& message_slot() {
    static std::function<void(const Message&)> hook;
    return hook;
}

std::function<bool(const QString&)>& question_slot() {
    static std::function<bool(const QString&)> hook;
    return hook;
}

int g_open = 0;

// The real boxes open now, innermost last, with the answer that closes each safely.
struct OpenBox {
    QMessageBox* box;
    QMessageBox::StandardButton safe;
};
std::vector<OpenBox> g_boxes;

// Runs `box` modally, listed as open meanwhile.
int run(QMessageBox& box, QMessageBox::StandardButton safe) {
    g_boxes.push_back({&box, safe});
    const int answer = box.exec();
    g_boxes.erase(std::find_if(g_boxes.begin(), g_boxes.end(), [&box](const OpenBox& b) { return b.box == &box; }));
    return answer;
}

QMessageBox::Icon box_icon(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Critical:
            return QMessageBox::Critical;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

OpenMessage::OpenMessage() {
    ++g_open;
}

OpenMessage::~OpenMessage() {
    --g_open;
}

void show(const Message& message) {
    const OpenMessage open;
    window_report::message(message.text);
    if (message_slot()) {
        message_slot()(message);
        return;
    }
    if (hook_slot()) {
        hook_slot()(message.text);
        return;
    }
    QMessageBox box(box_icon(message.icon), message.title.isEmpty() ? QString::fromUtf8(kAppTitle) : message.title,
                    message.text, QMessageBox::Ok, QApplication::activeWindow());
    // The text is shown as it is: a file's name or a field of a settings file holding markup must not
    // turn into text of its own.
    box.setTextFormat(Qt::PlainText);
    run(box, QMessageBox::Ok);
}

void show(const QString& text) {
    show(Message{text, {}, Icon::None});
}

void set_hook(std::function<void(const QString&)> hook) {
    hook_slot() = std::move(hook);
}

void set_message_hook(std::function<void(const Message&)> hook) {
    message_slot() = std::move(hook);
}

bool ask(const QString& text) {
    const OpenMessage open;
    if (question_slot()) {
        return question_slot()(text);
    }
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kAppTitle), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("TForm1", "Да"));
    box.button(QMessageBox::No)->setText(QCoreApplication::translate("TForm1", "Нет"));
    return run(box, QMessageBox::No) == QMessageBox::Yes;
}

void set_question_hook(std::function<bool(const QString&)> hook) {
    question_slot() = std::move(hook);
}

void close_all() {
    // Innermost first: an outer box's loop ends only once the inner ones have returned.
    for (auto it = g_boxes.rbegin(); it != g_boxes.rend(); ++it) {
        it->box->done(it->safe);
    }
}

bool is_open() {
    return g_open > 0;
}

}  // namespace message_box
