// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry: the application, its title, the main window and the message loop.
#include <QApplication>
#include <QIcon>

#include <iostream>
#include <memory>

#include "close_on_signal.h"
#include "command_line.h"
#include "error_guard.h"
#include "folder_page.h"
#include "kiwel_version.h"
#include "language.h"
#include "message_box.h"
#include "texts.h"
#include "translation.h"
#include "unit1.h"

int main(int argc, char* argv[]) {
    // --help and --version answer at once, without a display; a command line the program does not take
    // is refused.
    command_line::Start start;
    if (const std::optional<int> status = command_line::answer(argc, argv, std::cout, std::cerr, start)) {
        return *status;
    }
    // Qt would abort without a display: the user is told what to do instead.
    if (!command_line::display_available(start)) {
        language::set(language::choose(std::nullopt));
        std::cerr << texts::text(texts::window_no_display) << '\n';
        return command_line::kNoDisplay;
    }
    // The one main window while it is there: what a signal from the system closes.
    TForm1* window = nullptr;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kiwel Prog Tool"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(kAppTitle));
    QApplication::setApplicationVersion(QStringLiteral(KIWEL_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tervan"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/app_icon.png")));
    // Russian or English, as the system or KIWEL_LANG chooses.
    translation::use(language::choose(std::nullopt));
    // Event handlers show their own errors; what could still escape is shown the same way, and the
    // program ends normally.
    try {
        // Asked to stop by the system: close the window (and any message box over it), as the user would;
        // during an update, as soon as it has ended.
        close_on_signal::install([&window] {
            if (window != nullptr) {
                window->request_stop();
            } else {
                QApplication::quit();
            }
        });
        // The working folder is opened before the window reads KELD.ini there; the process's own current
        // folder is never changed.
        const page::Folder::StartFolder folder = page::Folder::start_folder(start.folder, start.own_folder);
        auto form = std::make_unique<TForm1>(nullptr, port_os::platform(), folder.folder);
        window = form.get();
        form->show();
        if (!folder.problem.isEmpty()) {
            form->folder_page().folder_not_entered(folder.problem);
        }
        QApplication::exec();
        window = nullptr;
        // Its line thread ends with it, and the line's port goes back to how it was found, for the next
        // program, and its lock file goes.
        form.reset();
    } catch (...) {
        window = nullptr;
        error_guard::show_current_error();
    }
    return 0;
}
