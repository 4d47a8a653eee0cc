// SPDX-License-Identifier: GPL-3.0-or-later
#include "ini_file.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app_error.h"
#include "texts.h"

namespace {

constexpr std::string_view kBlanks = " \t";
// A file that has no line end yet gets the one of the system the format comes from.
constexpr std::string_view kDefaultLineEnd = "\r\n";

std::string_view trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Only A-Z fold: the bytes above 0x7F belong to whatever code page wrote the file.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

struct Line {
    std::size_t begin;  // first byte of the line
    std::size_t end;    // one past its last byte before the line end
    std::size_t next;   // first byte of the next line; equal to `end` for a last line without a line end
};

// Lines end at LF; a CR right before the LF belongs to the line end.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) {
            lines.push_back({pos, text.size(), text.size()});
            break;
        }
        const std::size_t end = lf > pos && text[lf - 1] == '\r' ? lf - 1 : lf;
        lines.push_back({pos, end, lf + 1});
        pos = lf + 1;
    }
    return lines;
}

enum class Kind { kOther, kSection, kKey };

struct Entry {
    Kind kind = Kind::kOther;
    std::string_view name;
    std::string_view value;  // blanks trimmed, quotes still on
};

Entry classify(std::string_view line) {
    const std::string_view s = trim(line);
    if (s.empty() || s.front() == ';') {
        return {};
    }
    if (s.front() == '[') {
        const std::size_t close = s.find(']', 1);
        if (close == std::string_view::npos) {
            return {};
        }
        return {Kind::kSection, trim(s.substr(1, close - 1)), {}};
    }
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) {
        return {};
    }
    return {Kind::kKey, trim(s.substr(0, eq)), trim(s.substr(eq + 1))};
}

// Where a key lives in the file's text: only the first section of the name counts, and in it only the
// first key line of the name.
struct Place {
    std::vector<Line> lines;
    std::optional<std::size_t> header;  // line of the section's header
    std::optional<std::size_t> key;     // line of the key
    std::string_view value;             // the key's value, blanks trimmed, quotes still on
    std::size_t last_entry = 0;         // the section's last key line, or its header when it has none
};

Place locate(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    place.lines = split_lines(text);
    for (std::size_t i = 0; i < place.lines.size(); ++i) {
        const Line& line = place.lines[i];
        const Entry entry = classify(text.substr(line.begin, line.end - line.begin));
        if (entry.kind == Kind::kSection) {
            if (place.header) {
                break;
            }
            if (same_name(entry.name, section)) {
                place.header = i;
                place.last_entry = i;
            }
        } else if (entry.kind == Kind::kKey && place.header) {
            place.last_entry = i;
            if (!place.key && same_name(entry.name, key)) {
                place.key = i;
                place.value = entry.value;
            }
        }
    }
    return place;
}

// New lines follow the file's first line end.
std::string_view line_end_of(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
        return kDefaultLineEnd;
    }
    return lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

// The file's content with `key` in `section` set to `value`.
std::string with_value(const std::string& text, std::string_view section, std::string_view key,
                       std::string_view value) {
    const std::string_view eol = line_end_of(text);
    const Place place = locate(text, section, key);
    std::string key_line = std::string(key) + "=" + std::string(value);
    std::string out;
    if (place.key) {
        const Line& line = place.lines[*place.key];
        out = text.substr(0, line.begin) + key_line + text.substr(line.end);
    } else if (place.header) {
        const Line& line = place.lines[place.last_entry];
        out = text.substr(0, line.next);
        if (line.next == line.end) {
            out += eol;  // the file ended right there, without a line end
        }
        out += key_line;
        out += eol;
        out += text.substr(line.next);
    } else {
        out = text;
        if (!out.empty() && out.back() != '\n') {
            out += eol;
        }
        out += "[" + std::string(section) + "]";
        out += eol;
        out += key_line;
        out += eol;
    }
    return out;
}

}  // namespace

IniFile::IniFile(files::Place place) : m_place(std::move(place)) {}

IniFile::IniFile(const std::string& path) : m_place(files::place(path)) {}

std::string IniFile::read_string(std::string_view section, std::string_view key, std::string_view default_value) const {
    // One link of whoever runs the program is followed; a pipe or a device under the name is refused
    // without being opened.
    const files::Loaded loaded = files::read(m_place, kMaxSize, files::Links::Trusted);
    m_unreadable = std::nullopt;
    if (loaded.result == files::Loaded::Result::Refused) {
        const files::Failure& f = loaded.failure;
        m_unreadable = Unreadable{
            f.kind == files::Failure::Kind::NotRegular ? std::string(texts::text(texts::save_not_regular_file)) : f.why,
            f.kind == files::Failure::Kind::TooLarge ? f.size : 0};
    }
    if (loaded.result != files::Loaded::Result::Loaded) {
        return std::string(default_value);
    }
    const Place place = locate(loaded.text, trim(section), trim(key));
    if (!place.key) {
        return std::string(default_value);
    }
    return std::string(unquote(place.value));
}

void IniFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view s = trim(section);
    const std::string_view k = trim(key);
    const std::optional<std::string> why = files::write(
        m_place, [&](const std::string& old, bool) { return with_value(old, s, k, value); }, kMaxSize);
    if (why) {
        std::string message = texts::say(texts::save_unable_to_write, {path()});
        if (!why->empty()) {
            message += ": ";
            message += *why;
        }
        throw AppError(message);
    }
}

void IniFile::update_file() {}
