// SPDX-License-Identifier: GPL-3.0-or-later
#include "keld.h"

#include "ini_storage.h"

#include "texts.h"

namespace keld {

std::string path_in(const std::filesystem::path& folder) {
    return (folder / kFileName).string();
}

std::string path_here() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (ec) {
        return std::string(kFileName);
    }
    ini_storage::keep_working_folder(folder.string());
    return path_in(folder);
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

std::string stored_port(const IniFile& ini) {
    return ini.read_string(kSection, kKey, kNoPort);
}

std::string unreadable_text(const IniFile::Unreadable& problem) {
    return problem.size != 0 ? texts::say(texts::ini_too_large, {texts::count(problem.size, texts::n_bytes)})
                             : std::string(texts::text(texts::ini_not_regular));
}

void store_port(IniFile& ini, const std::string& port) {
    ini.write_string(kSection, kKey, port);
    ini.update_file();
}

}  // namespace keld
