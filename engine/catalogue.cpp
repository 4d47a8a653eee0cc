// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue.h"

#include "texts.h"

#include <filesystem>

#include "package.h"

namespace catalogue {

void find(const std::string& folder, int type, int hw, const std::function<void(const Entry&)>& fits) {
    for (const std::string& name : package::find_packages(folder)) {
        const std::string path = (std::filesystem::path(folder) / name).string();
        const package::Head head = package::read_head(path);
        if (!head.complete) {
            continue;
        }
        if (package::package_text([&] { return package::to_int(package::header_value(head.type_line)); }) != type) {
            continue;
        }
        if (package::package_text([&] { return package::to_int(package::header_value(head.hw_line)); }) != hw) {
            continue;
        }
        fits(Entry{name, path, package::header_value(head.version_line)});
    }
}

std::vector<Survey> survey(const std::string& folder, int type, int hw) {
    std::vector<Survey> out;
    for (const std::string& name : package::find_packages(folder)) {
        Survey s;
        s.file = name;
        s.path = (std::filesystem::path(folder) / name).string();
        try {
            const package::Head head = package::read_head(s.path);
            if (!head.complete) {
                s.why = texts::text(texts::catalogue_too_short);
                out.push_back(std::move(s));
                continue;
            }
            s.version = package::header_value(head.version_line);
            s.type = package::package_text([&] { return package::to_int(package::header_value(head.type_line)); });
            s.hw = package::package_text([&] { return package::to_int(package::header_value(head.hw_line)); });
            if (*s.type != type) {
                s.why = texts::text(texts::catalogue_other_type);
            } else if (*s.hw != hw) {
                s.why = texts::text(texts::catalogue_other_hardware);
            } else {
                s.fits = true;
            }
        } catch (const AppError& e) {
            s.why = e.what();
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace catalogue
