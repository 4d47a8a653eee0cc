#include "message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace message_box {
namespace {

std::function<void(const QString&)>& hook_slot() {
    static std::function<void(const QString&)> hook;
    return hook;
}

int g_open = 0;

}  // namespace

void show(const QString& text) {
    if (hook_slot()) {
        hook_slot()(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kAppTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    ++g_open;
    box.exec();
    --g_open;
}

void set_hook(std::function<void(const QString&)> hook) {
    hook_slot() = std::move(hook);
}

bool is_open() {
    return g_open > 0;
}

}  // namespace message_box
