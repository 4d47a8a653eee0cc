#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "catalogue.h"
#include "com_names.h"
#include "comport.h"
#include "device_types.h"
#include "exit_status.h"
#include "hex_section.h"
#include "identify.h"
#include "ini_file.h"
#include "json.h"
#include "keld.h"
#include "package.h"
#include "package_check.h"
#include "params.h"
#include "port_reason.h"
#include "prepare.h"
#include "printable.h"
#include "settings_table.h"
#include "stop_signal.h"
#include "terminal.h"
#include "upload.h"

namespace {

using settings_table::Setting;

[[noreturn]] void fail(int status, const std::string& message) {
    throw CommandError(status, message);
}

std::string ini_path() {
    return keld::path_here();
}

// The port as the user sees it: the name, and the device node it stands for.
std::string port_text(const std::string& name) {
    const std::string path = com_names::device_path(name);
    return printable(path.empty() || path == name ? name : name + " (" + path + ")");
}

// Opens the cable's port: --port, else KELD.ini's, else a search. Returns its name.
std::string open_cable(const Options& o) {
    std::string name;
    if (o.port) {
        name = *o.port;
    } else if (keld::exists(ini_path())) {
        const IniFile ini(ini_path());
        name = keld::stored_port(ini);
        if (ini.unreadable()) {
            fail(exit_status::kNoCable,
                 ini_path() + " cannot be read: " + ini.unreadable()->why + " (give the port with --port)");
        }
    } else {
        name = com_find_cable();
        if (name == kNoPort) {
            fail(exit_status::kNoCable, port_reason::scan_failure());
        }
        return name;
    }
    if (name == kNoPort) {
        fail(exit_status::kNoCable, ini_path() +
                                        " names no port: connect the cable and run kiwel find --save, or "
                                        "give the port with --port");
    }
    if (com_open(name, kCableBaud) == port_os::kNoHandle) {
        const ComFailure& failure = com_last_failure();
        fail(exit_status::kNoCable, port_reason::reason(failure) + (port_reason::search_may_help(failure) && !o.port
                                                                        ? " (kiwel find --save searches for the cable)"
                                                                        : ""));
    }
    return name;
}

struct Identity {
    std::string port;
    std::uint8_t type = 0;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t hw = 0;

    std::string model() const { return device_types::name(type); }
    std::string version() const { return std::to_string(major) + "." + std::to_string(minor); }
    std::string letter() const { return type >= 0x21 && type < 0x7F ? std::string(1, static_cast<char>(type)) : "?"; }
};

// Ends kiwel when the read of `address` failed even after its retries.
[[noreturn]] void stopped_reading(std::uint8_t address) {
    const std::string reading = " (reading parameter " + std::to_string(address) + ")";
    if (dev_last_exchange() == DevExchange::NoPort) {
        fail(exit_status::kNoCable, "the cable's port stopped working" + reading + ": was the cable pulled?");
    }
    fail(exit_status::kStopped, "the device stopped answering" + reading);
}

std::uint8_t read_or_stop(std::uint8_t address) {
    const std::optional<std::uint8_t> value = dev_read_value(address);
    if (!value) {
        stopped_reading(address);
    }
    return *value;
}

// Opens the cable, makes sure a device answers, and identifies it.
Identity connect(const Options& o) {
    Identity id;
    id.port = open_cable(o);
    bool present = false;
    for (int attempt = 0; attempt < kReadTries && !present; ++attempt) {
        present = dev_check();
    }
    if (!present) {
        switch (dev_last_exchange()) {
            case DevExchange::NoPort:
                fail(exit_status::kNoCable,
                     "the port " + port_text(id.port) + " stopped working: was the cable pulled?");
            case DevExchange::NoEcho:
                // The port works; nothing comes back, not even what was sent.
                fail(exit_status::kNoDevice, "nothing answers on " + port_text(id.port) +
                                                 ", not even the cable's echo: is the cable plugged into this port?");
            default:
                fail(exit_status::kNoDevice,
                     "no device answers on " + port_text(id.port) + ": is it plugged into the cable and powered?");
        }
    }
    const identify::Read<identify::Identity> read = identify::read_identity();
    if (!read.value) {
        stopped_reading(read.failed);
    }
    id.type = read.value->type;
    id.major = read.value->major;
    id.minor = read.value->minor;
    id.hw = read.value->hw;
    return id;
}

void need_settings(const Identity& id) {
    if (id.type == device_types::kProgCard) {
        fail(exit_status::kNoDevice, "the attached device is the programming card: it has no settings");
    }
}

std::string entry_text(const Setting& s, int value) {
    const std::optional<int> entry = s.entry_of(value);
    return entry ? s.text(static_cast<std::size_t>(*entry)) : std::string("?");
}

// A settings document is a few hundred bytes: one far larger is refused before it is read.
constexpr std::uintmax_t kMaxSettingsDocument = 64 * 1024;

// The text of the settings document `from`: a regular file, or standard input for "-". What is no
// regular file (a pipe that may never end, a device such as /dev/zero) is refused.
std::string settings_document(const std::string& from) {
    std::string text;
    const auto read_bounded = [&text](std::istream& in) {
        std::array<char, 4096> chunk{};
        while (text.size() <= kMaxSettingsDocument && (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)) {
            text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        }
        return !in.bad();
    };
    const std::string too_large = " is more than " + std::to_string(kMaxSettingsDocument / 1024) +
                                  " KiB long: no settings document of \"kiwel get --json\"";
    if (from == "-") {
        if (!read_bounded(std::cin)) {
            fail(exit_status::kUsage, "standard input cannot be read");
        }
        if (text.size() > kMaxSettingsDocument) {
            fail(exit_status::kUsage, "standard input" + too_large);
        }
        return text;
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(from, ec);
    if (!std::filesystem::exists(status)) {
        fail(exit_status::kUsage, printable(from) + ": no such file");
    }
    if (!std::filesystem::is_regular_file(status)) {
        fail(exit_status::kUsage, printable(from) + " is not a regular file (use - for standard input)");
    }
    if (std::filesystem::file_size(from, ec) > kMaxSettingsDocument) {
        fail(exit_status::kUsage, printable(from) + too_large);
    }
    std::ifstream in(from, std::ios::binary);
    if (!in || !read_bounded(in)) {
        fail(exit_status::kUsage, printable(from) + " cannot be read");
    }
    if (text.size() > kMaxSettingsDocument) {
        fail(exit_status::kUsage, printable(from) + too_large);
    }
    return text;
}

struct Assignment {
    const Setting* setting;
    int value;
};

std::vector<Assignment> assignments(const Options& o) {
    std::vector<Assignment> out;
    auto add = [&out](const std::string& name, const std::string& value) {
        const Setting* s = settings_table::named(name);
        if (s == nullptr) {
            fail(exit_status::kUsage, "no setting named " + name + " (cutoff, voltage, brake, timing, direction)");
        }
        const std::optional<int> v = settings_table::value_of(*s, value);
        if (!v) {
            std::string choices;
            for (std::size_t i = 0; i < s->entries.size(); ++i) {
                choices += (choices.empty() ? "" : ", ") + s->text(i);
            }
            fail(exit_status::kUsage, name + "=" + value + " is no value of " + name + " (" + std::to_string(s->low()) +
                                          " to " + std::to_string(s->high()) + ", or one of: " + choices + ")");
        }
        out.push_back({s, *v});
    };
    if (o.from) {
        const std::optional<std::vector<json::Setting>> settings = json::settings(settings_document(*o.from));
        if (!settings) {
            fail(exit_status::kUsage, printable(*o.from) + " is no settings document of \"kiwel get --json\"");
        }
        for (const json::Setting& setting : *settings) {
            if (!setting.value) {
                fail(exit_status::kUsage, printable(*o.from) + ": " + setting.name + " has no whole-number value");
            }
            add(setting.name, std::to_string(*setting.value));
        }
    }
    for (const std::string& a : o.args) {
        const auto eq = a.find('=');
        if (eq == std::string::npos) {
            fail(exit_status::kUsage, a + " is no NAME=VALUE");
        }
        add(a.substr(0, eq), a.substr(eq + 1));
    }
    return out;
}

void cmd_find(const Options& o) {
    std::vector<std::pair<std::string, std::string>> tried;
    const std::string name =
        com_find_cable([&tried](const ComFailure& f) { tried.emplace_back(f.name, port_reason::reason(f)); });
    if (o.verbose && !o.json) {
        for (const auto& [port, why] : tried) {
            std::cerr << printable(port) << ": " << printable(why) << '\n';
        }
    }
    if (name == "0") {
        fail(exit_status::kNoCable, port_reason::scan_failure());
    }
    if (o.save) {
        IniFile ini(ini_path());
        keld::store_port(ini, name);
    }
    if (o.json) {
        json::Document doc{{"port", name}, {"path", com_names::device_path(name)}, {"saved", o.save}};
        doc["tried"] = json::Document::array();
        for (const auto& [port, why] : tried) {
            doc["tried"].push_back({{"port", port}, {"reason", why}});
        }
        std::cout << json::text(doc) << '\n';
        return;
    }
    std::cout << port_text(name) << '\n';
    if (o.save) {
        std::cout << "stored in " << printable(ini_path()) << '\n';
    }
}

void cmd_info(const Options& o) {
    const Identity id = connect(o);
    const auto blocks = device_types::image_blocks(id.type);
    if (o.json) {
        const json::Document doc{{"port", id.port},          {"model", id.model()},
                                 {"type", id.letter()},      {"type_code", int{id.type}},
                                 {"firmware", id.version()}, {"major", int{id.major}},
                                 {"minor", int{id.minor}},   {"hardware", int{id.hw}},
                                 {"blocks", blocks},         {"known", device_types::find(id.type) != nullptr}};
        std::cout << json::text(doc) << '\n';
        return;
    }
    std::cout << "port:      " << port_text(id.port) << '\n'
              << "model:     " << id.model() << '\n'
              << "type:      " << id.letter() << " (" << int{id.type} << ")\n"
              << "firmware:  " << id.version() << '\n'
              << "hardware:  " << int{id.hw} << '\n'
              << "blocks:    " << blocks << '\n';
}

void cmd_get(const Options& o) {
    const Identity id = connect(o);
    need_settings(id);
    std::vector<std::pair<const Setting*, int>> values;
    for (const Setting& s : settings_table::all()) {
        values.emplace_back(&s, read_or_stop(s.address));
    }
    if (o.json) {
        json::Document doc = json::Document::object();
        for (const auto& [s, v] : values) {
            doc[s->name] = {{"value", v}, {"text", entry_text(*s, v)}};
        }
        std::cout << json::text(doc) << '\n';
        return;
    }
    for (const auto& [s, v] : values) {
        std::cout << s->name << std::string(11 - std::string(s->name).size(), ' ') << v << "  " << entry_text(*s, v)
                  << '\n';
    }
}

void cmd_set(const Options& o) {
    const std::vector<Assignment> wanted = assignments(o);
    const Identity id = connect(o);
    need_settings(id);
    std::string refused;
    for (const Assignment& a : wanted) {
        dev_write_param(a.setting->address, static_cast<std::uint8_t>(a.value));
        const int held = read_or_stop(a.setting->address);
        std::cout << a.setting->name << " = " << held << " (" << entry_text(*a.setting, held) << ")\n";
        if (held != a.value) {
            refused += (refused.empty() ? "" : "; ") + std::string(a.setting->name) + "=" + std::to_string(a.value) +
                       " (it holds " + std::to_string(held) + ")";
        }
    }
    if (!refused.empty()) {
        fail(exit_status::kSettingRefused, "the device did not take " + refused);
    }
}

void cmd_packages(const Options& o) {
    const std::string folder = o.args.empty() ? std::filesystem::current_path().string() : o.args.front();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        fail(exit_status::kUsage, folder + " is no folder");
    }
    const Identity id = connect(o);
    const std::vector<catalogue::Survey> all = catalogue::survey(folder, id.type, id.hw);
    if (o.json) {
        json::Document doc{{"device", {{"model", id.model()}, {"type_code", int{id.type}}, {"hardware", int{id.hw}}}}};
        doc["packages"] = json::Document::array();
        for (const catalogue::Survey& s : all) {
            if (!o.all && !s.fits) {
                continue;
            }
            doc["packages"].push_back({{"file", s.path},
                                       {"version", package::utf8_from_cp1251(s.version)},
                                       {"type_code", s.type ? json::Document(*s.type) : json::Document()},
                                       {"hardware", s.hw ? json::Document(*s.hw) : json::Document()},
                                       {"fits", s.fits},
                                       {"why", s.why}});
        }
        std::cout << json::text(doc) << '\n';
        return;
    }
    int shown = 0;
    for (const catalogue::Survey& s : all) {
        if (s.fits) {
            std::cout << printable(package::utf8_from_cp1251(package::excerpt(s.version))) << "  " << printable(s.path)
                      << '\n';
            ++shown;
        } else if (o.all) {
            std::cout << "-  " << printable(s.path) << "  type " << (s.type ? std::to_string(*s.type) : "?")
                      << ", hardware " << (s.hw ? std::to_string(*s.hw) : "?") << ": " << s.why << '\n';
        }
    }
    if (shown == 0 && !o.all && !o.quiet) {
        std::cerr << "no package in " << printable(folder) << " is made for " << id.model() << ", hardware "
                  << int{id.hw} << " (kiwel packages --all tells why)\n";
    }
}

// Shows how far an update is: a bar on a terminal, a line for every tenth otherwise, nothing when quiet.
class Progress {
public:
    Progress(std::size_t total, bool quiet) : m_total(total), m_terminal(stderr_is_terminal()), m_quiet(quiet) {}
    void operator()(std::size_t done) {
        if (m_quiet) {
            return;
        }
        if (m_terminal) {
            constexpr std::size_t kWidth = 40;
            const std::size_t filled = m_total == 0 ? kWidth : done * kWidth / m_total;
            std::cerr << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done << "/"
                      << m_total << (done == m_total ? "\n" : "") << std::flush;
            return;
        }
        const std::size_t tenth = m_total == 0 ? 10 : done * 10 / m_total;
        if (tenth > m_tenth) {
            m_tenth = tenth;
            std::cerr << "flash: " << tenth * 10 << "% (" << done << " of " << m_total << " blocks)\n";
        }
    }
    void end_line() {
        if (m_terminal && !m_quiet) {
            std::cerr << '\n';
        }
    }

private:
    std::size_t m_total;
    bool m_terminal;
    bool m_quiet;
    std::size_t m_tenth = 0;
};

void cmd_flash(const Options& o) {
    const std::string file = o.args.front();
    const Identity id = connect(o);

    // The whole package is checked before anything is sent.
    const prepare::Prepared prepared = prepare::prepare(
        file, id.type, id.hw, o.force ? prepare::WholeImage::NotRequired : prepare::WholeImage::Required);
    const package::Checked& checked = prepared.checked;
    const std::vector<FirmwareBlock>& blocks = checked.blocks;
    switch (prepared.fault) {
        case prepare::Prepared::Fault::None:
            break;
        case prepare::Prepared::Fault::CannotOpen:
        case prepare::Prepared::Fault::ReadFailed:
        case prepare::Prepared::Fault::TooLarge:
            fail(exit_status::kBadPackage, prepared.message);
        case prepare::Prepared::Fault::HeaderDamaged:
            if (prepared.lines < package::kMinLines) {
                fail(exit_status::kBadPackage,
                     file + ": no firmware package (it has " + std::to_string(prepared.lines) + " lines)");
            }
            fail(exit_status::kBadPackage,
                 file + ": its header is damaged: " + prepared.message + ": nothing was sent");
        case prepare::Prepared::Fault::NotForDevice:
            if (prepared.lines < package::kMinLines) {
                fail(exit_status::kBadPackage,
                     file + ": no firmware package (it has " + std::to_string(prepared.lines) + " lines)");
            }
            fail(exit_status::kWrongDevice,
                 file + " is made for " + device_types::name(static_cast<std::uint8_t>(checked.type)) + " (type " +
                     std::to_string(checked.type) + "), hardware " + std::to_string(checked.hw) +
                     "; the attached device is " + id.model() + " (type " + std::to_string(id.type) + "), hardware " +
                     std::to_string(id.hw) + ": nothing was sent");
        case prepare::Prepared::Fault::BadLine:
            fail(exit_status::kBadPackage,
                 file + " line " + std::to_string(checked.bad_line) + ": no firmware data line: nothing was sent");
        case prepare::Prepared::Fault::NoData:
            fail(exit_status::kBadPackage, file + ": no firmware data: nothing was sent");
        case prepare::Prepared::Fault::NotWholeImage:
            fail(exit_status::kBadPackage, file + " has " + std::to_string(blocks.size()) +
                                               " firmware blocks, a whole image for " + id.model() + " has " +
                                               std::to_string(checked.image_blocks) +
                                               ": nothing was sent (--force sends it all the same)");
    }

    const std::string version = printable(package::utf8_from_cp1251(package::excerpt(checked.version)));
    if (!o.quiet) {
        std::cerr << "flashing " << printable(file) << " (version " << version << ", " << blocks.size()
                  << " blocks) into " << id.model() << " " << id.version() << " on " << port_text(id.port) << '\n';
    }
    Progress progress(blocks.size(), o.quiet);
    // A request to stop lets the block in flight finish: the device is then told nothing half.
    stop_signal::set_flashing(true);
    const upload::Result result = upload::send(
        blocks, [&progress](std::size_t done) { progress(done); }, {}, [] { return stop_signal::requested() != 0; });
    if (result.outcome == upload::Outcome::Stopped) {
        progress.end_line();
        const int request = stop_signal::requested();
        fail(128 + request,
             std::string("stopped by ") + stop_signal::name(request) + " after block " + std::to_string(result.sent) +
                 " of " + std::to_string(blocks.size()) +
                 (result.written() ? ": the firmware in the device is now incomplete; flash it again (kiwel flash " +
                                         printable(file) + ")"
                                   : ": nothing was written; the device keeps its firmware"));
    }
    if (result.outcome != upload::Outcome::Completed) {
        progress.end_line();
        const std::string at = "block " + std::to_string(result.sent + 1) + " of " + std::to_string(blocks.size());
        const std::string times = std::to_string(upload::kAttemptsPerBlock) + " times";
        const std::string held = result.written() ? ". The firmware in the device is now incomplete: "
                                                  : ". Nothing was written; the device keeps its firmware: ";
        switch (result.outcome) {
            case upload::Outcome::Refused:
                fail(exit_status::kRefused, "the device refused " + at + " " + times + held + "flash it again");
            case upload::Outcome::Garbled:
                fail(exit_status::kUnclear, "the device's replies to " + at + " came damaged " + times +
                                                " (a loose plug or a noisy line?)" + held + "flash it again");
            case upload::Outcome::Unclear:
                fail(exit_status::kUnclear, "the device's reply to " + at +
                                                " could not be told: it may hold that block twice" + held +
                                                "flash it again");
            case upload::Outcome::Silent:
                fail(exit_status::kStopped, "the device stopped answering at " + at + held +
                                                "check its power and the plugs, then flash it again");
            case upload::Outcome::PortLost:
                fail(exit_status::kNoCable, "the cable's port stopped working at " + at + " (was the cable pulled?)" +
                                                held + "plug it in and flash it again");
            case upload::Outcome::Completed:
            case upload::Outcome::Stopped:
                break;
        }
    }
    // Every block was stored: the update is good only when the device now runs the package's version.
    const upload::Confirmation confirmed = upload::confirm_version(checked.major, checked.minor);
    switch (confirmed.state) {
        case upload::Confirmation::State::Confirmed:
            break;
        case upload::Confirmation::State::Differs:
            fail(exit_status::kNotConfirmed, "every block was sent, but the device reports firmware " +
                                                 std::to_string(confirmed.reported.major) + "." +
                                                 std::to_string(confirmed.reported.minor) + ", not " + version +
                                                 ": the firmware was not written right; flash it again");
        case upload::Confirmation::State::NoAnswer:
            fail(exit_status::kNotConfirmed,
                 "every block was sent, but the device did not answer when asked for its version: the update is "
                 "not confirmed; check it with kiwel info, and flash it again");
        case upload::Confirmation::State::PortLost:
            fail(exit_status::kNoCable,
                 "every block was sent, but the cable's port stopped working before the version could be read: the "
                 "update is not confirmed; plug it in and check it with kiwel info");
    }
    std::cout << "flashed " << printable(file) << ": " << id.model() << " now reports firmware "
              << int{confirmed.reported.major} << "." << int{confirmed.reported.minor} << '\n';
}

}  // namespace

void run_command(const Options& o) {
    struct ClosePort {
        ~ClosePort() { com_close(); }
    } close_port;
    if (o.command == "find") {
        cmd_find(o);
    } else if (o.command == "info") {
        cmd_info(o);
    } else if (o.command == "get") {
        cmd_get(o);
    } else if (o.command == "set") {
        cmd_set(o);
    } else if (o.command == "packages") {
        cmd_packages(o);
    } else if (o.command == "flash") {
        cmd_flash(o);
    }
}
