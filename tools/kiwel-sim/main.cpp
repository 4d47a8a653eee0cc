// SPDX-License-Identifier: GPL-3.0-or-later
// kiwel-sim: the simulated cable and speed controller on a pseudo-terminal.
//
// Prints the terminal's path as the first line of standard output, then serves until "quit" on standard
// input or SIGINT/SIGTERM. The end of standard input is not an end: scripts start it with stdin from
// /dev/null and stop it with a signal.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "pty_server.h"

namespace {

// Runs a simulated serial device on a pseudo-terminal and steers it from standard input. Options
// are checked into a Config, which main applies to the server's cable and device before serving
// starts. From then on the server works in its own thread, while the main thread sits in poll on
// two sources: a pipe that the signal handler writes to, and standard input, whose lines go one by
// one to command(). Commands reach the simulated device through with_cable(), or through the
// server's own calls for plugging and noise. On the way out the server thread is stopped first,
// then the link is removed, then the terminal is closed.
constexpr const char* kUsage = R"(usage: kiwel-sim [options]

Serves a simulated USB-to-serial cable with a speed controller on a pseudo-terminal. The first line of
standard output is the terminal's path.

Device:
  --type T            type code: a letter (F to K) or a number (default G)
  --version M.N       firmware version (default 1.5)
  --hw N              hardware code (default 1)
  --param ADDR=VALUE  any parameter (repeatable)
  --no-device         cable only: echo, no device
  --answer-ms N       the device's time to answer, in milliseconds (default 0)
  --block-answer-ms N the same for firmware blocks alone, as a device busy writing its flash
  --refuse-blocks K   refuse the next K firmware blocks
  --silent-after-blocks N
                      fall silent after taking N more firmware blocks
  --keeps-version     keep the version of an image once it was whole and exact, whatever
                      blocks come after it (without: a further block makes it 0.0 again)
  --keeps-old-version report the version it had before an update, not 0.0, until the image is
                      whole and exact, and over any other image
Line:
  --paced             space bytes as at 19200 baud
  --local-echo        the cable returns the program's bytes on a path of their own, so a late
                      reply does not hold back the echo of the next request
  --latency-timer MS  a USB adapter that holds what it receives up to MS milliseconds before
                      passing it on (common chips: 16), 1 ms once low latency is on
  --unplug-after N    unplug the cable after N bytes from the program
  --link PATH         also make PATH a link to the terminal (removed at exit)
  --log               print every frame received to standard error
  --help              this text

Commands on standard input, one a line:
  attach | detach     put the device on the cable or take it off
  unplug | plug       pull the cable out or put it back
  set ADDR VALUE      set a parameter
  refuse K            refuse the next K firmware blocks
  keep ADDR on|off    the device refuses writes to parameter ADDR and keeps its value, or takes
                      them again
  silent on|off       the device stops or resumes answering
  silent after N      the device falls silent after taking N more firmware blocks
  fault N drop|corrupt [MASK]|junk|delay MS
                      the N-th reply byte from now (1: the next one) is lost, has its bits
                      flipped (those of MASK, default 0xFF), has a stray byte before it, or
                      leaves MS milliseconds late
                      (what the device sends after it waits behind it); once
  noise N             N stray bytes (1 to 1000) reach the program now, as noise on the line
  keep-version on|off the device keeps the version of a whole image, or not (see --keeps-version)
  keep-old-version on|off
                      the device reports its old version until an image is whole, or 0.0
                      (see --keeps-old-version)
  echo on|off|local|line
                      the cable returns the program's bytes, or stops doing so; local: on a
                      path of their own, line: in line with the device's replies (the default)
  low-latency on|off  the adapter's driver in low-latency mode, or not: what a program's request
                      does on a real adapter (a pseudo-terminal cannot carry the request)
  image               print the number of firmware blocks received and the version
  quit                end

The device stores every block it acknowledges. From the first one it reports version 0.0, as a
device whose old firmware is overwritten does (with --keeps-old-version: its old version). A package made by kiwel-mkupd carries its version and
a CRC of the whole image in its last 8 bytes: once the device has taken such an image whole and exact
(97 blocks in a row, 33 for type K, none missing or twice) for its own type and hardware code, it
reports that version.
)";

// Read end first, write end second. Both stay -1 until main creates the pipe, which has to happen
// before the handlers are installed, or an early signal would write to no descriptor.
int g_signal_pipe[2] = {-1, -1};

// Only turns the signal into a byte that the poll in main can see, because a handler may call
// nothing but async-signal-safe functions, and write is one. The byte's value carries no meaning,
// and whichever thread the signal lands on, the main loop wakes.
void on_signal(int) {
    const char b = 0;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &b, 1);
}

// Accepts a whole number in low..high, both ends included, or returns nothing. Base 0 lets the
// prefix decide: "71" and "0x47" are both 71, while "010" is octal and gives 8.
std::optional<long> number(const std::string& text, long low, long high) {
    // strtol would turn an empty text into 0 with the end pointer on the terminator, so a missing
    // argument would pass as a valid zero. Callers rely on this rejection to notice absent words.
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    // The first test refuses trailing text such as "12ms". A number too large for long comes back
    // from strtol as the largest or smallest long, which the range test refuses because the limits
    // used here are far inside those.
    if (*end != '\0' || v < low || v > high) {
        return std::nullopt;
    }
    return v;
}

std::optional<std::uint8_t> byte_value(const std::string& text) {
    const auto v = number(text, 0, 255);
    return v ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*v)) : std::nullopt;
}

// Settings gathered by parse() and applied once by main. An empty optional means the option was
// not given, so main skips that setter and the device or cable keeps its own default; the plain
// fields are handed over in any case, which makes their initial values the defaults.
struct Config {
    kiwel_sim::PtyServer::Options server;
    std::optional<std::uint8_t> type;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> version;
    std::optional<std::uint8_t> hw;
    // Address and value pairs in command-line order; main sets them in that order, so a repeated
    // address ends with the value given last.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> params;
    bool device = true;
    bool local_echo = false;
    bool keeps_version = false;
    bool keeps_old_version = false;
    long answer_ms = 0;
    std::optional<long> block_answer_ms;
    long latency_timer_ms = 0;
    int refuse_blocks = 0;
    int silent_after_blocks = 0;
    std::optional<int> unplug_after;
    std::string link;
};

// Parses the command line into `cfg`; false with a message on standard error when it is wrong.
bool parse(int argc, char** argv, Config& cfg, bool& help) {
    // Works in two passes: CLI11 sorts the arguments into flags and raw texts, then the code below
    // checks each text itself. Keeping the texts raw lets number() apply the same syntax and
    // limits as it does for the commands on standard input. Because the checks run even with
    // --help, a bad value beside it still makes parse() fail.
    CLI::App app("kiwel-sim");
    app.set_help_flag();  // the usage text above
    app.add_flag("-h,--help", help);
    bool no_device = false;
    bool log = false;
    app.add_flag("--no-device", no_device);
    app.add_flag("--paced", cfg.server.paced);
    app.add_flag("--local-echo", cfg.local_echo);
    app.add_flag("--keeps-version", cfg.keeps_version);
    app.add_flag("--keeps-old-version", cfg.keeps_old_version);
    app.add_flag("--log", log);
    std::string type, version, hw, answer_ms, block_answer_ms, refuse, silent_after, unplug_after, latency;
    std::vector<std::string> params;
    CLI::Option* type_option = app.add_option("--type", type);
    CLI::Option* version_option = app.add_option("--version", version);
    CLI::Option* hw_option = app.add_option("--hw", hw);
    CLI::Option* param_option = app.add_option("--param", params);
    CLI::Option* answer_option = app.add_option("--answer-ms", answer_ms);
    CLI::Option* block_answer_option = app.add_option("--block-answer-ms", block_answer_ms);
    CLI::Option* refuse_option = app.add_option("--refuse-blocks", refuse);
    CLI::Option* silent_option = app.add_option("--silent-after-blocks", silent_after);
    CLI::Option* unplug_option = app.add_option("--unplug-after", unplug_after);
    CLI::Option* latency_option = app.add_option("--latency-timer", latency);
    CLI::Option* link_option = app.add_option("--link", cfg.link);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError&) {
        // ExtrasError is itself a ParseError, so its handler has to stand before the general one
        // to be reached. Only the first leftover argument is named.
        const std::vector<std::string> extras = app.remaining();
        std::cerr << "kiwel-sim: unknown option " << (extras.empty() ? std::string() : extras.front())
                  << " (see --help)\n";
        return false;
    } catch (const CLI::ParseError& e) {
        // Keeps what stands before the first colon of the library's message; with no colon, find
        // gives npos and the whole message is shown.
        const std::string text = e.what();
        std::cerr << "kiwel-sim: bad or missing value for " << text.substr(0, text.find(':')) << " (see --help)\n";
        return false;
    }
    cfg.device = !no_device;
    if (log) {
        cfg.server.frame_log = &std::cerr;
    }
    // Each option given, checked; the first bad one is named.
    const auto bad = [](const CLI::Option* option) {
        // Returns false in every case, so a failed check can report and leave parse() in one
        // statement.
        std::cerr << "kiwel-sim: bad or missing value for " << option->get_name() << " (see --help)\n";
        return false;
    };
    if (type_option->count() > 0) {
        // One character that is not a digit is taken as its character code, so "G" becomes 71.
        // Digits and longer texts are read as numbers instead: "7" is 7, and "0x47" is again 71.
        if (type.size() == 1 && !std::isdigit(static_cast<unsigned char>(type[0]))) {
            cfg.type = static_cast<std::uint8_t>(type[0]);
        } else if (!(cfg.type = byte_value(type))) {
            return bad(type_option);
        }
    }
    if (version_option->count() > 0) {
        // Major and minor are two separate bytes, not a decimal fraction: "1.10" is major 1, minor
        // 10. The split is at the first dot, so "1.2.3" fails because "2.3" is no number, and a
        // text without a dot leaves both halves empty.
        const auto dot = version.find('.');
        const auto major = dot != std::string::npos ? byte_value(version.substr(0, dot)) : std::nullopt;
        const auto minor = dot != std::string::npos ? byte_value(version.substr(dot + 1)) : std::nullopt;
        if (!major || !minor) {
            return bad(version_option);
        }
        cfg.version = {{*major, *minor}};
    }
    if (hw_option->count() > 0 && !(cfg.hw = byte_value(hw))) {
        return bad(hw_option);
    }
    for (const std::string& param : params) {
        // Splits at the first equals sign, so "0x10=5" sets address 16 to 5. With the sign
        // missing, or nothing on one side of it, at least one half is empty and the option is
        // refused.
        const auto eq = param.find('=');
        const auto addr = eq != std::string::npos ? byte_value(param.substr(0, eq)) : std::nullopt;
        const auto val = eq != std::string::npos ? byte_value(param.substr(eq + 1)) : std::nullopt;
        if (!addr || !val) {
            return bad(param_option);
        }
        cfg.params.emplace_back(*addr, *val);
    }
    // A number option within its range, when given.
    const auto in_range = [](CLI::Option* option, const std::string& text, long low, long high, auto&& use) {
        // An option that was not given counts as valid and leaves the Config default alone; `use`
        // runs only with a number already inside the limits. That is why the casts to int below
        // cannot overflow: the largest limit passed is 1'000'000'000.
        if (option->count() == 0) {
            return true;
        }
        const auto n = number(text, low, high);
        if (!n) {
            return false;
        }
        use(*n);
        return true;
    };
    if (!in_range(answer_option, answer_ms, 0, 60'000, [&](long n) { cfg.answer_ms = n; })) {
        return bad(answer_option);
    }
    if (!in_range(block_answer_option, block_answer_ms, 0, 60'000, [&](long n) { cfg.block_answer_ms = n; })) {
        return bad(block_answer_option);
    }
    if (!in_range(refuse_option, refuse, 0, 1'000'000, [&](long n) { cfg.refuse_blocks = static_cast<int>(n); })) {
        return bad(refuse_option);
    }
    // The lowest value accepted is 1, so the 0 that Config starts with can only mean that the
    // option was not given.
    if (!in_range(silent_option, silent_after, 1, 1'000'000,
                  [&](long n) { cfg.silent_after_blocks = static_cast<int>(n); })) {
        return bad(silent_option);
    }
    if (!in_range(unplug_option, unplug_after, 1, 1'000'000'000,
                  [&](long n) { cfg.unplug_after = static_cast<int>(n); })) {
        return bad(unplug_option);
    }
    if (!in_range(latency_option, latency, 1, 255, [&](long n) { cfg.latency_timer_ms = n; })) {
        return bad(latency_option);
    }
    // TerminalLink reads an empty path as "no link wanted", so an empty --link has to be refused
    // here or it would be ignored without a word.
    if (link_option->count() > 0 && cfg.link.empty()) {
        return bad(link_option);
    }
    return true;
}

// The --link symlink: made at start, moved when the terminal changes, removed at exit.
class TerminalLink {
public:
    // An empty path turns the object into a no-op: point_to() then succeeds without touching the
    // file system, and the destructor has nothing to remove.
    explicit TerminalLink(std::string path) : m_path(std::move(path)) {}
    ~TerminalLink() {
        // Removes only a link this object made, so a start that was refused because an ordinary
        // file holds the path leaves that file in place.
        if (m_made) {
            ::unlink(m_path.c_str());
        }
    }
    // Two copies would both believe they own the link, and the first one destroyed would remove it
    // under the other.
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

    // Called at start and again when plugging back yields another terminal, where the link being
    // replaced is the object's own. False means that no link to `target` was made.
    bool point_to(const std::string& target) {
        if (m_path.empty()) {
            return true;
        }
        struct stat st {};
        // Replace a link left by an earlier run, but never a file that is not a link.
        if (::lstat(m_path.c_str(), &st) == 0) {
            // lstat looks at the link itself rather than at what it points to, so a dangling link
            // to a terminal that is long gone is still found and replaced. It has to be unlinked
            // first because symlink fails on an existing path.
            if (!S_ISLNK(st.st_mode) || ::unlink(m_path.c_str()) != 0) {
                return false;
            }
        }
        m_made = ::symlink(target.c_str(), m_path.c_str()) == 0;
        return m_made;
    }

private:
    std::string m_path;
    bool m_made = false;
};

// Runs one command line; false for "quit".
bool command(const std::string& line, kiwel_sim::PtyServer& server, TerminalLink& link) {
    // Answers go to standard output and are flushed with endl, so a script reading through a pipe
    // can wait for them. A command that falls through to the end is answered with "ok"; a rejected
    // one prints an "error:" line and returns true, since bad input does not end the program.
    // Splitting on white space also discards a carriage return at the end of the line.
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) {
        return true;
    }
    // Missing words leave these empty, and the checks of the commands that need them reject empty
    // text. Words beyond those a command reads are ignored.
    std::string a, b;
    in >> a >> b;
    using kiwel_sim::Cable;
    if (word == "quit") {
        return false;
    }
    if (word == "attach" || word == "detach") {
        server.with_cable([&](Cable& c) { word == "attach" ? c.attach() : c.detach(); });
    } else if (word == "unplug") {
        // Goes through the server rather than just unplugging the cable, because hang_up() also
        // hangs up the terminal and, where it had to close it, waits for the serving thread's poll
        // to let go. By the time "ok" is printed the program's side has been hung up.
        server.hang_up();
    } else if (word == "plug") {
        // Plugging back normally reopens the same terminal, but if the hang-up had to end it, a
        // new one is created. Comparing the paths tells whether anything changed for users of the
        // path; if so, the link is moved and a "path" line comes before the "ok".
        const std::string before = server.slave_path();
        server.plug_back();
        const std::string path = server.slave_path();
        if (path != before) {
            link.point_to(path);
            std::cout << "path " << path << std::endl;
        }
    } else if (word == "set") {
        const auto addr = byte_value(a);
        const auto value = byte_value(b);
        if (!addr || !value) {
            std::cout << "error: set ADDR VALUE" << std::endl;
            return true;
        }
        server.with_cable([&](Cable& c) { c.device().set_param(*addr, *value); });
    } else if (word == "keep") {
        const auto addr = byte_value(a);
        if (!addr || (b != "on" && b != "off")) {
            std::cout << "error: keep ADDR on|off" << std::endl;
            return true;
        }
        server.with_cable([&](Cable& c) { c.device().set_refuse_writes_at(*addr, b == "on"); });
    } else if (word == "noise") {
        const auto n = number(a, 1, 1000);
        if (!n) {
            std::cout << "error: noise N" << std::endl;
            return true;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*n));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A fixed pattern instead of random bytes, so that runs can be repeated: it begins 13,
            // 110, 207, 48, the last being 3 * 97 + 13 = 304 cut to a byte. As 97 is odd, 256
            // bytes in a row are all different before the pattern repeats.
            bytes[i] = static_cast<std::uint8_t>(i * 97 + 13);
        }
        server.noise(bytes);
    } else if (word == "keep-version") {
        if (a != "on" && a != "off") {
            std::cout << "error: keep-version on|off" << std::endl;
            return true;
        }
        server.with_cable([&](Cable& c) { c.device().keep_version(a == "on"); });
    } else if (word == "keep-old-version") {
        if (a != "on" && a != "off") {
            std::cout << "error: keep-old-version on|off" << std::endl;
            return true;
        }
        server.with_cable([&](Cable& c) { c.device().keep_old_version(a == "on"); });
    } else if (word == "refuse") {
        const auto k = number(a, 0, 1'000'000);
        if (!k) {
            std::cout << "error: refuse K" << std::endl;
            return true;
        }
        server.with_cable([&](Cable& c) { c.device().refuse_blocks(static_cast<int>(*k)); });
    } else if (word == "silent") {
        // Set only for "after" with a valid count, so inside the lambda its presence alone selects
        // the countdown form. "silent after 0" leaves it empty and matches neither on nor off,
        // hence the error.
        const auto n = a == "after" ? number(b, 1, 1'000'000) : std::nullopt;
        if (a != "on" && a != "off" && !n) {
            std::cout << "error: silent on|off|after N" << std::endl;
            return true;
        }
        server.with_cable([&](Cable& c) {
            if (n) {
                c.device().silent_after_blocks(static_cast<int>(*n));
            } else {
                c.device().set_silent(a == "on");
            }
        });
    } else if (word == "fault") {
        const auto n = number(a, 1, 1'000'000);
        // Stays empty for an unknown kind as well as for a bad mask or delay, so the one test
        // after the chain covers all of these together with a bad N.
        std::optional<kiwel_sim::ByteFault> fault;
        if (b == "drop") {
            fault = kiwel_sim::ByteFault::drop();
        } else if (b == "corrupt") {
            std::string mask_text;
            in >> mask_text;
            // Without a mask all eight bits are flipped. A mask of 0 is refused, as it would flip
            // nothing and the fault would have no effect.
            const auto mask = mask_text.empty() ? std::optional<long>(0xFF) : number(mask_text, 1, 255);
            if (mask) {
                fault = kiwel_sim::ByteFault::corrupt(static_cast<std::uint8_t>(*mask));
            }
        } else if (b == "junk") {
            fault = kiwel_sim::ByteFault::junk_before();
        } else if (b == "delay") {
            std::string ms_text;
            in >> ms_text;
            if (const auto ms = number(ms_text, 1, 60'000)) {
                // The command takes milliseconds and the simulation counts in microseconds: "delay
                // 5" becomes 5000.
                fault = kiwel_sim::ByteFault::delay(*ms * 1000);
            }
        }
        if (!n || !fault) {
            std::cout << "error: fault N drop|corrupt [MASK]|junk|delay MS" << std::endl;
            return true;
        }
        server.with_cable([&](Cable& c) { c.device().fault_once(static_cast<int>(*n), *fault); });
    } else if (word == "echo") {
        if (a != "on" && a != "off" && a != "local" && a != "line") {
            std::cout << "error: echo on|off|local|line" << std::endl;
            return true;
        }
        server.with_cable([&](Cable& c) {
            // Two independent settings share this command: local and line choose the path of the
            // echo, on and off install or clear the filter. The first pair makes no call on the
            // filter, and the second makes none on the path.
            if (a == "local" || a == "line") {
                c.set_local_echo(a == "local");
            } else if (a == "off") {
                // A filter that returns an empty optional for each byte it is given, so nothing is
                // echoed; "on" takes it away again by setting a null filter.
                c.set_echo_filter([](std::uint8_t) { return std::optional<std::uint8_t>(); });
            } else {
                c.set_echo_filter(nullptr);
            }
        });
    } else if (word == "low-latency") {
        if (a != "on" && a != "off") {
            std::cout << "error: low-latency on|off" << std::endl;
            return true;
        }
        server.with_cable([&](Cable& c) { c.set_low_latency(a == "on"); });
    } else if (word == "image") {
        // The text is built inside a single with_cable() call, so the block count and both halves
        // of the version are read together. The reply is one line such as "image 97 version 1.5",
        // with no "ok" after it.
        const std::string text = server.with_cable([](Cable& c) {
            const kiwel_sim::Device& d = c.device();
            return std::to_string(d.image().size()) + " version " + std::to_string(d.param(param::kFwMajor)) + "." +
                   std::to_string(d.param(param::kFwMinor));
        });
        std::cout << "image " << text << std::endl;
        return true;
    } else if (word == "help") {
        std::cout << "commands: attach detach unplug plug set keep refuse silent fault noise keep-version "
                     "keep-old-version echo low-latency image quit"
                  << std::endl;
        return true;
    } else {
        std::cout << "error: unknown command " << word << std::endl;
        return true;
    }
    std::cout << "ok" << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 stands for a wrong command line and 1 for a failed setup, so a script can tell
    // them apart.
    Config cfg;
    bool help = false;
    if (!parse(argc, argv, cfg, help)) {
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }

    if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
        std::perror("kiwel-sim: pipe2");
        return 1;
    }
    // The empty initialiser leaves sa_flags at 0. A signal makes poll return EINTR, the loop goes
    // round, and the next poll finds the handler's byte in the pipe.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // A script that stops reading our output must not kill us with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // An optional, so that the constructor can run inside the try block while the server itself
    // lives on until main returns.
    std::optional<kiwel_sim::PtyServer> server;
    try {
        server.emplace(cfg.server);
    } catch (const std::exception& e) {
        std::cerr << "kiwel-sim: cannot create a pseudo-terminal: " << e.what() << '\n';
        return 1;
    }
    // Done before the thread starts and before the path is printed, so no program can meet a
    // half-configured device. The --param values follow type, version and hardware code and are
    // thus applied after them.
    server->with_cable([&](kiwel_sim::Cable& c) {
        kiwel_sim::Device& d = c.device();
        if (cfg.type) {
            d.set_type(*cfg.type);
        }
        if (cfg.version) {
            d.set_version(cfg.version->first, cfg.version->second);
        }
        if (cfg.hw) {
            d.set_hw_code(*cfg.hw);
        }
        for (const auto& [addr, value] : cfg.params) {
            d.set_param(addr, value);
        }
        // Options are in milliseconds, the setters take microseconds. The limit of 60'000 ms gives
        // at most 60'000'000.
        d.set_answer_time(cfg.answer_ms * 1000);
        if (cfg.block_answer_ms) {
            d.set_block_answer_time(*cfg.block_answer_ms * 1000);
        }
        c.set_local_echo(cfg.local_echo);
        c.set_latency_timer(cfg.latency_timer_ms * 1000);
        d.refuse_blocks(cfg.refuse_blocks);
        d.silent_after_blocks(cfg.silent_after_blocks);
        d.keep_version(cfg.keeps_version);
        d.keep_old_version(cfg.keeps_old_version);
        if (!cfg.device) {
            c.detach();
        }
        if (cfg.unplug_after) {
            c.unplug_after(*cfg.unplug_after);
        }
    });

    // Declared after the server and so destroyed before it: the link is gone before the terminal
    // it points to is closed.
    TerminalLink link(cfg.link);
    if (!link.point_to(server->slave_path())) {
        std::cerr << "kiwel-sim: cannot make the link " << cfg.link << '\n';
        return 1;
    }
    // Printed only once the link exists, so a script that has read this line can use either name.
    // The terminal is already open and raw, and what a program writes before the thread runs waits
    // in it.
    std::cout << server->slave_path() << std::endl;
    server->start_thread();

    // Cleared at the end of standard input. From then on only the signal pipe is polled, because a
    // descriptor at its end, such as /dev/null, is ready at once each time and would make this
    // loop spin.
    bool stdin_open = true;
    std::string pending;
    for (;;) {
        // Built anew each round, which also zeroes revents; when only the first entry is polled,
        // the second cannot show an old event.
        pollfd fds[2] = {{g_signal_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int ready = ::poll(fds, stdin_open ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("kiwel-sim: poll");
            break;
        }
        // Looked at before standard input, so a signal ends the program even if commands are
        // waiting. The byte is not read out, as the loop is left for good.
        if (fds[0].revents & POLLIN) {
            break;
        }
        // A hang-up counts as readable, because a pipe whose writer has gone may still hold
        // commands; they are read until read returns 0.
        if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                stdin_open = false;
                continue;
            }
            pending.append(buf, static_cast<std::size_t>(n));
            bool quit = false;
            // One read may bring several lines or part of one. From "silent on\nqu" the first line
            // runs and "qu" stays in `pending` until its newline arrives. Lines after "quit" are
            // not run, as `quit` is tested before the next search.
            for (std::size_t eol; !quit && (eol = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                quit = !command(line, *server, link);
            }
            if (quit) {
                break;
            }
        }
    }
    // Joins the serving thread while the link and the terminal still exist; the server's
    // destructor calls stop() again, which then finds no thread left to join.
    server->stop();
    return 0;
}
