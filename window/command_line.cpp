// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "kiwel_version.h"
#include "language.h"
#include "texts.h"

namespace command_line {
namespace {

// Qt's own options that take a value (as the next word, or after "="), and those that take none. Qt
// reads them with one dash or two.
constexpr std::array<std::string_view, 13> kQtWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "qmljsdebugger",
};
constexpr std::array<std::string_view, 5> kQtAlone = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Platforms that show nothing on a screen and so need no display.
constexpr std::array<std::string_view, 6> kHeadless = {"offscreen", "minimal", "minimalegl", "vnc", "eglfs", "linuxfb"};

// Matches the whole name, case included: "Style" is not "style".
bool has(auto const& names, std::string_view name) {
    for (const std::string_view n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

// Called just before a text is printed; a start that prints no text, or only the version, leaves
// the language as it was.
void say_language() {
    language::set(language::choose(std::nullopt));
}

int refuse(std::ostream& err, const Text& text, std::string_view word) {
    say_language();
    err << texts::say(text, {word}) << '\n';
    return kUsage;
}

#if defined(__linux__)
// A variable that exists but is empty counts as not set.
bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}
#endif

}  // namespace

// Returns the exit code when the program should end at once, or nullopt when it should go on with
// what `start` now holds. Words are taken from left to right and the first decisive one wins:
// "--version --bogus" prints the version, "--bogus --version" is refused. After a refusal `start`
// may be partly filled.
std::optional<int> answer(int argc, char** argv, std::ostream& out, std::ostream& err, Start& start) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // No plain arguments are taken, so "--" is accepted only as the last word.
        if (word == "--") {
            if (i + 1 < argc) {
                return refuse(err, texts::window_unexpected_argument, argv[i + 1]);
            }
            break;
        }
        if (word == "--version") {
            out << "kiwel-prog-tool " << KIWEL_VERSION << '\n';
            return 0;
        }
        if (word == "-h" || word == "--help") {
            say_language();
            out << texts::text(texts::window_help);
            return 0;
        }
        if (word == "--own-folder") {
            start.own_folder = true;
            continue;
        }
        // The separate form takes the next word whatever it looks like: "--folder --version" names
        // a folder called "--version".
        if (word == "--folder" || word.starts_with("--folder=")) {
            if (word == "--folder" && (i + 1 >= argc || std::string_view(argv[i + 1]).empty())) {
                return refuse(err, texts::window_missing_value, word);
            }
            // 9 is the length of "--folder=". The ++i consumes the value, so the loop does not
            // meet it again as a word of its own. When the option is repeated, the last folder
            // stays.
            start.folder = word == "--folder" ? std::string(argv[++i]) : std::string(word.substr(9));
            // Reached with an empty value only by "--folder=", as the separate form was checked
            // above.
            if (start.folder->empty()) {
                return refuse(err, texts::window_missing_value, "--folder");
            }
            continue;
        }
        // Also catches an empty word and a lone "-".
        if (word.size() < 2 || word[0] != '-') {
            return refuse(err, texts::window_unexpected_argument, word);
        }
        std::string_view name = word.substr(word.starts_with("--") ? 2 : 1);
        const std::size_t eq = name.find('=');
        // Split at the first "=" only, and before `name` is cut: "--style=a=b" gives the name
        // "style" and the value "a=b".
        const std::optional<std::string_view> inline_value =
            eq == std::string_view::npos ? std::nullopt : std::optional(name.substr(eq + 1));
        name = name.substr(0, eq);
        // With a value attached, as in "-sync=1", such an option falls through and is refused as
        // unknown.
        if (has(kQtAlone, name) && !inline_value) {
            continue;
        }
        if (!has(kQtWithValue, name)) {
            return refuse(err, texts::window_unknown_option, word);
        }
        if (!inline_value && i + 1 >= argc) {
            return refuse(err, texts::window_missing_value, word);
        }
        // Without "=", the next word is consumed here, so in "-style fusion" the word "fusion" is
        // not refused as an argument.
        const std::string_view value = inline_value ? *inline_value : std::string_view(argv[++i]);
        if (name == "platform") {
            start.platform = std::string(value);
        }
    }
    // Checked after the loop, so the two options clash in either order.
    if (start.own_folder && start.folder) {
        say_language();
        err << texts::text(texts::window_two_folders) << '\n';
        return kUsage;
    }
    return std::nullopt;
}

bool display_available(const Start& start) {
#if defined(__linux__)
    const char* env = std::getenv("QT_QPA_PLATFORM");
    // The command line's platform goes before the environment's.
    const std::string platform = start.platform ? *start.platform : env != nullptr ? std::string(env) : std::string();
    // "offscreen", "offscreen:fontengine=freetype", or a list "wayland;xcb": any platform named that needs
    // no display will do.
    std::string_view rest = platform;
    // Takes one entry per pass and drops what follows its colon: "wayland;offscreen:x" is tried as
    // "wayland", then as "offscreen", which is enough. An empty platform skips the loop.
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        std::string_view one = rest.substr(0, end);
        one = one.substr(0, one.find(':'));
        if (has(kHeadless, one)) {
            return true;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
#else
    (void)start;
    return true;
#endif
}

}  // namespace command_line
