#include "ini_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app_error.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBlanks = " \t";
// A file that has no line end yet gets the one of the system the format comes from.
constexpr std::string_view kDefaultLineEnd = "\r\n";
constexpr int kTemporaryNameTries = 100;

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

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

enum class Load { kLoaded, kMissing, kFailed };

// Reads the whole file. `mode` "r+b" also proves that the file may be written, without changing it.
Load load(const fs::path& path, const char* mode, std::string& text) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        return Load::kMissing;
    }
    // Anything but a plain file (a folder, a pipe, a device) could block or never end: not ours to read.
    if (ec || status.type() != fs::file_type::regular) {
        return Load::kFailed;
    }
    FilePtr file(std::fopen(path.string().c_str(), mode));
    if (!file) {
        return Load::kFailed;
    }
    text.clear();
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, got);
    }
    return std::ferror(file.get()) ? Load::kFailed : Load::kLoaded;
}

bool sync_to_disk(std::FILE* f) {
#if defined(_WIN32)
    return _commit(_fileno(f)) == 0;
#else
    return fsync(fileno(f)) == 0;
#endif
}

// A name for the temporary file next to `target` that nobody else uses at this moment; the exclusive
// create below settles any clash.
fs::path temporary_name(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t tag = ticks ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(tag));
    fs::path name = target;
    name.replace_filename("." + target.filename().string() + "." + hex + ".tmp");
    return name;
}

// Gives `temporary` the owner and group of `target`, so that replacing a file (by root, say, in a
// user's folder) does not take it away from its owner. False when that cannot be done.
bool keep_owner(const fs::path& temporary, const fs::path& target) {
#if defined(_WIN32)
    (void)temporary;
    (void)target;
    return true;
#else
    struct stat old_file {};
    struct stat new_file {};
    if (::stat(target.c_str(), &old_file) != 0 || ::stat(temporary.c_str(), &new_file) != 0) {
        return false;
    }
    if (old_file.st_uid == new_file.st_uid && old_file.st_gid == new_file.st_gid) {
        return true;
    }
    return ::chown(temporary.c_str(), old_file.st_uid, old_file.st_gid) == 0;
#endif
}

// Writes `content` over the file itself, for a folder in which no new file may be made. The file is
// cut to the new length only after everything was written.
bool rewrite_in_place(const fs::path& target, std::string_view content) {
    std::FILE* file = std::fopen(target.string().c_str(), "r+b");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fflush(file) == 0 && ok;
    std::error_code ec;
    if (ok) {
        fs::resize_file(target, content.size(), ec);
        ok = !ec;
    }
    ok = ok && sync_to_disk(file);
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

enum class Replace { kDone, kFailed, kNotHere };

// Puts `content` in place of `target` in one step: the readers of the file see either the old or the
// new content, never a part of it. kNotHere when the folder takes no new file, or the file would not
// keep its owner.
Replace replace_file(const fs::path& target, bool existed, std::string_view content) {
    fs::path temporary;
    std::FILE* file = nullptr;
    for (int i = 0; i < kTemporaryNameTries && file == nullptr; ++i) {
        temporary = temporary_name(target);
        errno = 0;
        file = std::fopen(temporary.string().c_str(), "wbx");
        if (file == nullptr && errno != EEXIST) {
            return errno == EACCES || errno == EPERM || errno == EROFS ? Replace::kNotHere : Replace::kFailed;
        }
    }
    if (file == nullptr) {
        return Replace::kFailed;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fflush(file) == 0 && ok;
    ok = ok && sync_to_disk(file);
    ok = std::fclose(file) == 0 && ok;
    std::error_code ec;
    bool owner_kept = true;
    if (ok && existed) {
        // The file keeps who may read and write it. Should the folder let us replace the file but not set
        // the permissions, the settings still get written.
        const fs::file_status status = fs::status(target, ec);
        if (!ec) {
            fs::permissions(temporary, status.permissions(), ec);
        }
        owner_kept = keep_owner(temporary, target);
    }
    if (ok && owner_kept) {
        fs::rename(temporary, target, ec);
        ok = !ec;
    }
    if (!ok || !owner_kept) {
        fs::remove(temporary, ec);
    }
    if (!owner_kept) {
        return Replace::kNotHere;
    }
    return ok ? Replace::kDone : Replace::kFailed;
}

bool store(const fs::path& path, std::string_view section, std::string_view key, std::string_view value) {
    std::error_code ec;
    fs::path target = path;
    // A link stays a link: the file it points to gets the new content.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::weakly_canonical(target, ec);
        if (ec) {
            return false;
        }
    }
    std::string text;
    const Load loaded = load(target, "r+b", text);
    if (loaded == Load::kFailed) {
        return false;
    }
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
        out = std::move(text);
        if (!out.empty() && out.back() != '\n') {
            out += eol;
        }
        out += "[" + std::string(section) + "]";
        out += eol;
        out += key_line;
        out += eol;
    }
    switch (replace_file(target, loaded == Load::kLoaded, out)) {
        case Replace::kDone:
            return true;
        case Replace::kNotHere:
            // As the system's own routines do: a file that may be written is written where it is.
            return loaded == Load::kLoaded && rewrite_in_place(target, out);
        case Replace::kFailed:
            break;
    }
    return false;
}

}  // namespace

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

std::string IniFile::read_string(std::string_view section, std::string_view key, std::string_view default_value) const {
    std::string text;
    if (load(m_path, "rb", text) != Load::kLoaded) {
        return std::string(default_value);
    }
    const Place place = locate(text, trim(section), trim(key));
    if (!place.key) {
        return std::string(default_value);
    }
    return std::string(unquote(place.value));
}

void IniFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
    if (!store(m_path, trim(section), trim(key), value)) {
        throw AppError("Unable to write to " + m_path);
    }
}

void IniFile::update_file() {}
