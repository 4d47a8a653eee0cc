// SPDX-License-Identifier: GPL-3.0-or-later
// Files in a web page: the packages the user picked or dropped, kept in the page's own memory. Nothing
// else can stand under their names and no other user shares them, so a file is reached by its name.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>

#include "files.h"
#include "files_backend.h"
#include "files_words.h"

namespace files {

// Only a path, not an open directory: each step on a file in the folder resolves the path again.
struct Folder::Handle {
    std::string path;
};

struct Reader::Handle {
    std::ifstream in;
};

struct Appender::Handle {
    std::ofstream out;
};

namespace {

const std::string& path_of(const Folder& folder) {
    // Static, so that the reference returned for a folder without a handle stays valid.
    static const std::string none;
    return folder.handle() != nullptr ? folder.handle()->path : none;
}

std::string full_path(const Place& place) {
    return path_of(place.folder) + "/" + place.name;
}

Folder folder_at(const std::string& path) {
    auto handle = std::make_shared<Folder::Handle>();
    handle->path = path;
    return Folder(std::move(handle), path);
}

// To be asked before full_path, which joins without any check: a name such as "../x" would lead
// out of the folder.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

// Puts in a slash only where one is needed: "/" and "a" give "/a", "/data" and "a" give "/data/a".
// With no path, or ".", the name stands alone.
std::string Folder::path_of(const std::string& name) const {
    return m_path.empty() || m_path == "." ? name : (m_path.back() == '/' ? m_path + name : m_path + "/" + name);
}

Folder current_folder() {
    // Made at the first call and then copied, so the callers share one handle. It is the root,
    // whatever the working directory of the process.
    static const Folder start = folder_at("/");
    return start;
}

OpenedFolder open_folder(const std::string& path, const Folder& from) {
    OpenedFolder out;
    // An absolute path ignores `from`; any other is joined to it, so "b" from "/a" becomes "/a/b".
    // An empty path gives "/a/", the folder `from` itself.
    const std::string full = !path.empty() && path.front() == '/' ? path : files::path_of(from) + "/" + path;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) {
        out.failure = words::failure(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        out.failure = words::failure(ENOTDIR);
    } else {
        out.folder = folder_at(full);
    }
    return out;
}

OpenedFolder own_folder(const Folder& parent, const std::string& name) {
    const std::string full = files::path_of(parent) + "/" + name;
    ::mkdir(full.c_str(), 0755);
    // The result of mkdir is not needed: a folder that was already there is welcome, and if none
    // could be made, open_folder reports what it finds, ENOTDIR for a file of that name. `full`
    // starts with a slash, so the parent is not put in front twice.
    return open_folder(full, parent);
}

Place place(const std::string& path, const Folder& from) {
    Place p;
    p.shown = path;
    // Split at the last slash: "a/b.zip" is "b.zip" in folder "a". A path that ends in a slash
    // leaves an empty name, which open_reader, save and create_appender refuse.
    const std::size_t slash = path.rfind('/');
    p.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos) {
        p.folder = from;
        return p;
    }
    // For "/b.zip" the part before the slash is empty and would mean `from`, so the root is named
    // outright.
    OpenedFolder opened = open_folder(slash == 0 ? "/" : path.substr(0, slash), from);
    p.folder = opened.folder;
    p.failure = opened.failure;
    return p;
}

Reader::Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

long long Reader::read(char* into, std::size_t n) {
    if (!m_handle) {
        return -1;
    }
    m_handle->in.read(into, static_cast<std::streamsize>(n));
    // A read that meets the end of the file sets the fail and eof bits too, so only bad() counts
    // as an error. A file of 10000 bytes read by 8192 gives 8192, 1808 and then 0, which ends the
    // loop in files::read.
    if (m_handle->in.bad()) {
        return -1;
    }
    return static_cast<long long>(m_handle->in.gcount());
}

// `links` has no effect here, and stat follows links. The kind of file is settled before the
// stream is opened.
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
    const std::string path = full_path(place);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        r.m_failure = words::failure(errno);
        return r;
    }
    if (S_ISDIR(st.st_mode)) {
        r.m_failure = words::failure(EISDIR);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.m_failure = words::not_regular();
        return r;
    }
    // Handed to the reader only once the stream is open, so a reader that failed has no handle and
    // its read returns -1.
    auto handle = std::make_unique<Reader::Handle>();
    handle->in.open(path, std::ios::binary);
    if (!handle->in) {
        // A stream that fails to open need not set errno, hence EIO as the fallback.
        r.m_failure = words::failure(errno != 0 ? errno : EIO);
        return r;
    }
    r.m_handle = std::move(handle);
    r.m_size = static_cast<std::uintmax_t>(st.st_size);
    return r;
}

std::optional<std::string> write(const Place& place, const Compose& compose, std::size_t max) {
    const Loaded old = read(place, max);
    // Refused and Failed end here, before save cuts the old file to nothing. Missing goes on:
    // `compose` gets an empty text and false.
    if (old.result == Loaded::Result::Refused || old.result == Loaded::Result::Failed) {
        return words::save_failure(old.failure);
    }
    return save(place, compose(old.text, old.result == Loaded::Result::Loaded));
}

std::optional<std::string> save(const Place& place, const std::string& content) {
    if (!place.ok() || !plain_name(place.name)) {
        return words::save_reason(ENOENT);
    }
    std::ofstream out(full_path(place), std::ios::binary | std::ios::trunc);
    // The flush is part of the test because the stream buffers: an error met only when the
    // destructor writes the rest would go unseen.
    if (!out || !out.write(content.data(), static_cast<std::streamsize>(content.size())) || !out.flush()) {
        return words::save_reason(EIO);
    }
    return std::nullopt;
}

Appender::Appender() = default;
Appender::Appender(Appender&&) noexcept = default;
Appender& Appender::operator=(Appender&&) noexcept = default;
Appender::~Appender() = default;

// After a failed write the stream keeps its error state, so later calls of write and flush return
// false as well.
bool Appender::write(const std::string& bytes) {
    return m_handle && static_cast<bool>(m_handle->out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

bool Appender::flush() {
    return m_handle && static_cast<bool>(m_handle->out.flush());
}

// Starts with an empty file, cutting an old one to nothing. On failure `why` is set and the
// Appender has no handle, so its write and flush return false.
Appender create_appender(const Place& place, std::string& why) {
    Appender a;
    if (!place.ok() || !plain_name(place.name)) {
        why = words::save_reason(ENOENT);
        return a;
    }
    auto handle = std::make_unique<Appender::Handle>();
    handle->out.open(full_path(place), std::ios::binary | std::ios::trunc);
    if (!handle->out) {
        why = words::save_reason(EIO);
        return a;
    }
    a.m_handle = std::move(handle);
    return a;
}

namespace backend {

std::vector<std::string> all_names(const Folder& folder) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(path_of(folder).c_str());
    if (dir == nullptr) {
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // Copied at once, since the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            out.push_back(name);
        }
    }
    ::closedir(dir);
    return out;
}

}  // namespace backend

// The hook is dropped: the code for web pages announces no steps.
void set_step_hook(StepHook /*hook*/) {}

}  // namespace files
