// SPDX-License-Identifier: GPL-3.0-or-later
// Files and folders on Windows. Paths are the program's UTF-8 texts, handed to the system in its own
// UTF-16, so that a folder or a file named in any script works whatever the code page. Windows keeps an
// open folder, and a process's current folder, from being renamed or removed; a new file is written
// under a name nobody can guess and then put in place.
#include <io.h>
#include <stdio.h>
#include <wchar.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "files.h"
#include "files_backend.h"
#include "files_words.h"

namespace files {

namespace fs = std::filesystem;

// Holds the path that every later step on the folder starts from: full_path, own_folder and
// all_names join names to it or list it.
struct Folder::Handle {
    fs::path path;
};

namespace {

// The result of fclose is dropped here, so rewrite_in_place and replace_file keep a bare FILE* and
// close it themselves, to learn of a failed close.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr int kTemporaryNameTries = 100;

// Through char8_t the path constructor reads the bytes as UTF-8; given a plain char text it would
// read them in the code page.
fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string to_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// Returns a reference, so the folder's handle must outlive its use. A folder that is not open
// gives the static empty path, and joining a name to that leaves the name alone.
const fs::path& path_of(const Folder& folder) {
    static const fs::path none;
    return folder.handle() != nullptr ? folder.handle()->path : none;
}

fs::path full_path(const Place& place) {
    return path_of(place.folder) / from_utf8(place.name);
}

Folder folder_at(const fs::path& path, std::string shown) {
    auto handle = std::make_shared<Folder::Handle>();
    handle->path = path;
    return Folder(std::move(handle), std::move(shown));
}

// True for a name that stays in its folder. The colon is refused too, as "C:name" would lead to
// another drive's folder and "a:b" to a stream of the file "a". Callers report an empty name as
// ENOENT and other refused ones as EISDIR.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

std::FILE* open_file(const fs::path& path, const wchar_t* mode) {
    return _wfopen(path.c_str(), mode);
}

// _commit works on the descriptor and knows nothing of the stream's own buffer, so fflush has to
// come first.
bool sync_to_disk(std::FILE* f) {
    return _commit(_fileno(f)) == 0;
}

// Turns the library's error into the errno codes that words::failure sorts by. Comparing with
// std::errc matches system codes by their meaning; an error outside these three becomes EIO, and
// no error stays 0.
int error_of(const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory) {
        return ENOENT;
    }
    if (ec == std::errc::permission_denied) {
        return EACCES;
    }
    if (ec == std::errc::not_a_directory) {
        return ENOTDIR;
    }
    return ec.value() != 0 ? EIO : 0;
}

// Stays in the target's folder, so that the later rename does not cross volumes. A target "a.ini"
// with the tag 255 gives ".a.ini.00000000000000ff.tmp".
fs::path temporary_name(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The multiplier is odd, so different counts give different products in 64 bits, and two calls
    // within one clock tick still get different tags.
    const std::uint64_t tag = ticks ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    wchar_t hex[17];
    swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(tag));
    fs::path name = target;
    name.replace_filename(L"." + target.filename().wstring() + L"." + hex + L".tmp");
    return name;
}

// Writes `content` over the file itself, for a folder in which no new file may be made.
bool rewrite_in_place(const fs::path& target, const std::string& content) {
    // "r+b" opens only a file that exists and does not empty it, where "wb" would drop the old
    // content at once.
    std::FILE* file = open_file(target, L"r+b");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fflush(file) == 0 && ok;
    std::error_code ec;
    if (ok) {
        // Cuts off what is left of a longer old file: 4 new bytes over 10 old ones would otherwise
        // keep the last 6.
        fs::resize_file(target, content.size(), ec);
        ok = !ec;
    }
    ok = ok && sync_to_disk(file);
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// kNotHere means that the folder refused a new file, which leaves write_file the choice of writing
// over the old one; after kFailed it gives up.
enum class Replace { kDone, kFailed, kNotHere };

// Writes the content to a new file beside the target and renames it over the target as the last
// step, so a failure before that leaves the old file as it was.
Replace replace_file(const fs::path& target, bool existed, const std::string& content) {
    fs::path temporary;
    std::FILE* file = nullptr;
    for (int i = 0; i < kTemporaryNameTries && file == nullptr; ++i) {
        temporary = temporary_name(target);
        errno = 0;
        // The "x" makes the open fail when the name is taken, so no existing file is overwritten.
        // Only EEXIST leads to another try with a new name.
        file = open_file(temporary, L"wbx");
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
    // Closed before the rename, since Windows does not rename a file that the C library holds
    // open. The close comes first in the expression so that it happens even after a failed write.
    ok = std::fclose(file) == 0 && ok;
    std::error_code ec;
    // The new file takes over the old one's permissions. An error here leaves `ok` alone: the save
    // goes on without them.
    if (ok && existed) {
        const fs::file_status status = fs::status(target, ec);
        if (!ec) {
            fs::permissions(temporary, status.permissions(), ec);
        }
    }
    if (ok) {
        fs::rename(temporary, target, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temporary, ec);
    }
    return ok ? Replace::kDone : Replace::kFailed;
}

// What stands at `path`: nothing when it is a regular file; why not otherwise.
std::optional<Failure> unfit(const fs::path& path, std::uintmax_t& size) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Asked before `ec`, because a missing path may set `ec` as well, and callers that make new
    // files need to see it as Missing.
    if (status.type() == fs::file_type::not_found) {
        return words::failure(ENOENT);
    }
    if (ec) {
        return words::failure(error_of(ec));
    }
    if (status.type() == fs::file_type::directory) {
        return words::failure(EISDIR);
    }
    if (status.type() != fs::file_type::regular) {
        return words::not_regular();
    }
    // On an error file_size returns the largest value of its type, so the size is put back to 0;
    // the file still counts as fit.
    size = fs::file_size(path, ec);
    if (ec) {
        size = 0;
    }
    return std::nullopt;
}

}  // namespace

struct Reader::Handle {
    FilePtr file;
};

struct Appender::Handle {
    FilePtr file;
};

// Builds the path as shown to the user, not the one opened: "logs" and "a.txt" give "logs\a.txt",
// "C:\" gives "C:\a.txt", and "." or an empty path gives "a.txt" alone.
std::string Folder::path_of(const std::string& name) const {
    if (m_path.empty() || m_path == ".") {
        return name;
    }
    const char last = m_path.back();
    return last == '\\' || last == '/' ? m_path + name : m_path + "\\" + name;
}

Folder current_folder() {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    return ec ? Folder() : folder_at(here, to_utf8(here));
}

OpenedFolder open_folder(const std::string& path, const Folder& from) {
    OpenedFolder out;
    if (path.empty()) {
        out.failure = words::failure(ENOENT);
        return out;
    }
    fs::path full = from_utf8(path);
    if (full.is_relative()) {
        // A path with a root but no drive counts as relative too: "\x" joined to "C:\work" becomes
        // "C:\x".
        full = path_of(from) / full;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(full, ec);
    if (status.type() == fs::file_type::not_found) {
        out.failure = words::failure(ENOENT);
    } else if (ec) {
        out.failure = words::failure(error_of(ec));
    } else if (status.type() != fs::file_type::directory) {
        out.failure = words::failure(ENOTDIR);
    } else {
        out.folder = folder_at(full, path);
    }
    return out;
}

// Makes the folder if need be and opens it, one level below `parent`.
OpenedFolder own_folder(const Folder& parent, const std::string& name) {
    OpenedFolder out;
    if (!parent.open() || !plain_name(name)) {
        out.failure = words::failure(ENOENT);
        return out;
    }
    const fs::path full = path_of(parent) / from_utf8(name);
    std::error_code ec;
    fs::create_directory(full, ec);
    // The outcome of create_directory is overwritten here: what stands at the name now decides, so
    // a folder that existed before is fine. symlink_status does not follow a link, which lets the
    // link be told apart and refused.
    const fs::file_status status = fs::symlink_status(full, ec);
    if (ec) {
        out.failure = words::failure(error_of(ec));
    } else if (status.type() == fs::file_type::symlink) {
        out.failure = words::own_folder_is_link();
    } else if (status.type() != fs::file_type::directory) {
        out.failure = words::failure(ENOTDIR);
    } else {
        out.folder = folder_at(full, parent.path_of(name));
    }
    return out;
}

Place place(const std::string& path, const Folder& from) {
    Place p;
    p.shown = path;
    const std::size_t slash = path.find_last_of("/\\");
    p.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos) {
        // "C:name" names a file in the drive's current folder: taken as the name it is, and refused.
        p.folder = from;
        if (!from.open()) {
            p.failure = words::failure(ENOENT);
        }
        return p;
    }
    // The separator is kept for a root: "C:\a" opens "C:\", as "C:" alone would be the drive's
    // current folder, and "\a" opens "\", not an empty path. "dir\a" opens "dir".
    OpenedFolder opened = open_folder(
        slash == 0 || (slash == 2 && path[1] == ':') ? path.substr(0, slash + 1) : path.substr(0, slash), from);
    p.folder = std::move(opened.folder);
    p.failure = std::move(opened.failure);
    return p;
}

// Defaulted here, where Handle is complete, since destroying the handle needs its full type.
Reader::Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

// Returns the number of bytes, 0 at the end, or -1 without a file or on an error. Bytes that came
// before an error are still handed over.
long long Reader::read(char* into, std::size_t n) {
    if (!m_handle) {
        return -1;
    }
    const std::size_t got = std::fread(into, 1, n, m_handle->file.get());
    if (got == 0 && std::ferror(m_handle->file.get())) {
        return -1;
    }
    return static_cast<long long>(got);
}

Reader open_reader(const Place& place, Links /*links*/) {
    Reader r;
    if (!place.ok()) {
        r.m_failure = place.failure;
        return r;
    }
    if (!plain_name(place.name)) {
        r.m_failure = words::failure(place.name.empty() ? ENOENT : EISDIR);
        return r;
    }
    const fs::path path = full_path(place);
    std::uintmax_t size = 0;
    // Looked at before opening, so that a folder gets its own reason instead of the access error
    // that opening it would give.
    if (const auto why = unfit(path, size)) {
        r.m_failure = *why;
        return r;
    }
    FilePtr file(open_file(path, L"rb"));
    if (!file) {
        r.m_failure = words::failure(errno != 0 ? errno : EIO);
        return r;
    }
    r.m_handle = std::make_unique<Reader::Handle>();
    r.m_handle->file = std::move(file);
    r.m_size = size;
    return r;
}

namespace {

// Returns nothing when the file was written, otherwise the reason, which is an empty text where
// there are no words for it. With `old_matters` the old text is read and given to `compose`;
// without it `compose` gets an empty text and only learns whether the file existed.
std::optional<std::string> write_file(const Place& place, const Compose& compose, std::size_t max, bool old_matters) {
    if (!place.ok()) {
        return place.failure.why;
    }
    if (!plain_name(place.name)) {
        return words::save_reason(place.name.empty() ? ENOENT : EISDIR);
    }
    const fs::path path = full_path(place);
    std::string old;
    bool existed = false;
    if (old_matters) {
        const Loaded loaded = read(place, max);
        // Both failures end before `compose` runs, so a file whose old content could not be had is
        // not replaced.
        if (loaded.result == Loaded::Result::Failed) {
            return std::string();
        }
        if (loaded.result == Loaded::Result::Refused) {
            return words::save_failure(loaded.failure);
        }
        existed = loaded.result == Loaded::Result::Loaded;
        old = loaded.text;
    } else {
        std::uintmax_t size = 0;
        const auto why = unfit(path, size);
        if (why && why->kind != Failure::Kind::Missing) {
            return words::save_failure(*why);
        }
        existed = !why;
    }
    const std::string content = compose(old, existed);
    switch (replace_file(path, existed, content)) {
        case Replace::kDone:
            return std::nullopt;
        case Replace::kNotHere:
            // As the system's own routines do: a file that may be written is written where it is.
            return existed && rewrite_in_place(path, content) ? std::nullopt : std::optional(std::string());
        case Replace::kFailed:
            break;
    }
    return std::string();
}

}  // namespace

std::optional<std::string> write(const Place& place, const Compose& compose, std::size_t max) {
    return write_file(place, compose, max, true);
}

std::optional<std::string> save(const Place& place, const std::string& content) {
    // `max` limits only the reading of the old text, which does not happen here.
    return write_file(
        place, [&content](const std::string&, bool) { return content; }, SIZE_MAX, false);
}

Appender::Appender() = default;
Appender::Appender(Appender&&) noexcept = default;
Appender& Appender::operator=(Appender&&) noexcept = default;
Appender::~Appender() = default;

// Flushes after each write, so the bytes are with the system when it returns; flush also asks for
// them to be put on the disk.
bool Appender::write(const std::string& bytes) {
    return m_handle && std::fwrite(bytes.data(), 1, bytes.size(), m_handle->file.get()) == bytes.size() &&
           std::fflush(m_handle->file.get()) == 0;
}

bool Appender::flush() {
    return m_handle && std::fflush(m_handle->file.get()) == 0 && sync_to_disk(m_handle->file.get());
}

Appender create_appender(const Place& place, std::string& why) {
    Appender a;
    if (!place.ok()) {
        why = place.failure.why;
        return a;
    }
    if (!plain_name(place.name)) {
        why = words::save_reason(place.name.empty() ? ENOENT : EISDIR);
        return a;
    }
    const fs::path path = full_path(place);
    std::uintmax_t size = 0;
    if (const auto unfit_why = unfit(path, size); unfit_why && unfit_why->kind != Failure::Kind::Missing) {
        why = words::save_failure(*unfit_why);
        return a;
    }
    // "wb" makes the file or empties an existing one, and writes go straight to it, with no
    // temporary file between.
    FilePtr file(open_file(path, L"wb"));
    if (!file) {
        why = words::save_reason(errno);
        return a;
    }
    a.m_handle = std::make_unique<Appender::Handle>();
    a.m_handle->file = std::move(file);
    return a;
}

namespace backend {

std::vector<std::string> all_names(const Folder& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // An error ends the loop, and the names gathered so far are returned. Folders are listed along
    // with files, in the order the system gives.
    for (fs::directory_iterator it(path_of(folder), ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(to_utf8(it->path().filename()));
    }
    return out;
}

}  // namespace backend

void set_step_hook(StepHook /*hook*/) {}

}  // namespace files
