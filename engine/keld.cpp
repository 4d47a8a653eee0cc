// SPDX-License-Identifier: GPL-3.0-or-later
#include "keld.h"

#include <cerrno>

#include "texts.h"

namespace keld {

files::Place place_in(const files::Folder& folder) {
    return files::place_in(folder, kFileName);
}

bool exists(const files::Place& place) {
    const files::Reader r = files::open_reader(place, files::Links::Trusted);
    if (r.ok()) {
        return true;
    }
    // Whatever else stands under the name (a pipe, a link that is not followed) is there, and is said.
    return r.failure().kind != files::Failure::Kind::Missing && r.failure().code != EISDIR;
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
