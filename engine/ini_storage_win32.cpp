// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file on Windows: read and written with the C run-time, the new content going to a
// temporary file in the same folder that then replaces the file.
#include <io.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ini_storage.h"
#include "texts.h"

namespace ini_storage {
namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryNameTries = 100;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string too_large_text(std::uintmax_t size) {
    return texts::say(texts::save_too_large, {texts::count(size, texts::n_bytes), std::to_string(kMaxSize / 1024)});
}

// Reads the whole file, `mode` "r+b" also proving that it may be written. Refused: what is no regular
// file, or too large.
Loaded load(const fs::path& path, const char* mode) {
    Loaded loaded;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        loaded.result = Loaded::Result::Missing;
        return loaded;
    }
    if (ec || status.type() != fs::file_type::regular) {
        loaded.result = ec ? Loaded::Result::Failed : Loaded::Result::Refused;
        loaded.why = ec ? std::string() : std::string(texts::text(texts::save_not_regular_file));
        return loaded;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > kMaxSize) {
        loaded.result = Loaded::Result::Refused;
        loaded.why = too_large_text(size);
        loaded.size = size;
        return loaded;
    }
    FilePtr file(std::fopen(path.string().c_str(), mode));
    if (!file) {
        loaded.result = Loaded::Result::Failed;
        return loaded;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        loaded.text.append(buffer, got);
        if (loaded.text.size() > kMaxSize) {
            loaded.result = Loaded::Result::Refused;
            loaded.why = too_large_text(loaded.text.size());
            loaded.size = loaded.text.size();
            loaded.text.clear();
            return loaded;
        }
    }
    loaded.result = std::ferror(file.get()) ? Loaded::Result::Failed : Loaded::Result::Loaded;
    return loaded;
}

bool sync_to_disk(std::FILE* f) {
    return _commit(_fileno(f)) == 0;
}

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

// Writes `content` over the file itself, for a folder in which no new file may be made.
bool rewrite_in_place(const fs::path& target, const std::string& content) {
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

Replace replace_file(const fs::path& target, bool existed, const std::string& content) {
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

}  // namespace

Loaded read(const std::string& path) {
    return load(path, "rb");
}

std::optional<std::string> write(const std::string& path, const Compose& compose) {
    const Loaded loaded = load(path, "r+b");
    if (loaded.result == Loaded::Result::Failed) {
        return std::string();
    }
    if (loaded.result == Loaded::Result::Refused) {
        return loaded.why;
    }
    const bool existed = loaded.result == Loaded::Result::Loaded;
    const std::string content = compose(loaded.text, existed);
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

void keep_working_folder(const std::string& /*name*/) {
    // Windows keeps a process's current folder from being renamed or removed while the process is in it.
}

void forget_working_folder() {}

}  // namespace ini_storage
