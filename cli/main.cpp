// kiwel: the command-line front end. The same engine as the window, without a desktop.
#include <iostream>

#include "commands.h"
#include "exit_status.h"
#include "options.h"
#include "printable.h"
#include "stop_signal.h"

int main(int argc, char** argv) {
    std::string error;
    const std::optional<Options> o = parse_options(argc, argv, error);
    if (!o) {
        std::cerr << "kiwel: " << printable(error) << " (kiwel --help tells how to use it)\n";
        return exit_status::kUsage;
    }
    if (o->version) {
        std::cout << "kiwel " << KIWEL_VERSION << '\n';
        return exit_status::kOk;
    }
    if (o->help) {
        std::cout << help_text(o->command);
        return exit_status::kOk;
    }
    stop_signal::install();
    try {
        run_command(*o);
    } catch (const CommandError& e) {
        std::cout.flush();
        std::cerr << "kiwel: " << printable(e.what()) << '\n';
        return e.status();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "kiwel: " << printable(e.what()) << '\n';
        return exit_status::kInternal;
    }
    return exit_status::kOk;
}
