/*
 * Picks the packages of a folder by the two codes in their headers, reading one head at a time and
 * handing a match to the caller's function before the next package is read.
 */
#include "catalogue.h"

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
        // Compared first, so the hardware code of a package for another type is not even converted
        // and cannot throw.
        if (package::package_text([&] { return package::to_int(package::header_value(head.type_line)); }) != type) {
            continue;
        }
        if (package::package_text([&] { return package::to_int(package::header_value(head.hw_line)); }) != hw) {
            continue;
        }
        fits(Entry{name, path, package::header_value(head.version_line)});
    }
}

}  // namespace catalogue
