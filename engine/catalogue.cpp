// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue.h"

#include "texts.h"

#include <algorithm>

#include "hex_section.h"
#include "package.h"
#include "prepare.h"

namespace catalogue {
namespace {

// The numbers of a version line, or nothing when it does not hold two (such a package is listed, and
// the update refuses it).
std::optional<std::pair<int, int>> version_key(const std::string& version_line) {
    try {
        return package::version_numbers(version_line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Orders `items` (each with a `key` from version_key, and whether it is `usable`) usable ones first, then
// highest version first; versions that are no numbers come last. Items alike keep their order, which is
// that of their names.
template <typename T>
void order_by_version(std::vector<T>& items) {
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
        if (a.usable != b.usable) {
            return a.usable;
        }
        if (a.key && b.key) {
            return *a.key > *b.key;
        }
        return a.key.has_value() && !b.key.has_value();
    });
}

struct Keyed {
    Entry entry;
    std::optional<std::pair<int, int>> key;
    bool usable = false;
};

// Whether the package at `place` may go to the device as it is: read whole and checked, a package too
// big for any whole image, damaged or short is not.
bool usable_for(const files::Place& place, int type, int hw) {
    if (type < 0 || type > 0xFF || hw < 0 || hw > 0xFF) {
        return false;
    }
    return prepare::prepare(place, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(hw),
                            prepare::WholeImage::Required)
               .fault == prepare::Prepared::Fault::None;
}

}  // namespace

void find(const files::Folder& folder, int type, int hw, const std::function<void(const Entry&)>& fits,
          const std::function<bool()>& stop) {
    std::vector<Keyed> found;
    // What was found before a package that cannot be read is handed over all the same, in its order.
    const auto hand_over = [&] {
        order_by_version(found);
        for (const Keyed& k : found) {
            fits(k.entry);
        }
    };
    try {
        for (const std::string& name : package::find_packages(folder)) {
            if (stop && stop()) {
                return;
            }
            const files::Place place = files::place_in(folder, name);
            const std::string path = place.shown;
            const package::Head head = package::read_head(place);
            if (!head.complete) {
                continue;
            }
            if (package::package_text([&] { return package::to_int(package::header_value(head.type_line)); }) != type) {
                continue;
            }
            if (package::package_text([&] { return package::to_int(package::header_value(head.hw_line)); }) != hw) {
                continue;
            }
            const bool usable = usable_for(place, type, hw);
            found.push_back({Entry{name, path, package::header_value(head.version_line), usable},
                             version_key(head.version_line), usable});
        }
    } catch (...) {
        hand_over();
        throw;
    }
    hand_over();
}

namespace {

struct Device {
    int type;
    int hw;
};

std::vector<Survey> surveyed(const files::Folder& folder, const std::optional<Device>& device) {
    struct KeyedSurvey {
        Survey survey;
        std::optional<std::pair<int, int>> key;
        bool usable = false;
    };
    std::vector<KeyedSurvey> keyed;
    for (const std::string& name : package::find_packages(folder)) {
        Survey s;
        std::optional<std::pair<int, int>> key;
        s.file = name;
        const files::Place place = files::place_in(folder, name);
        s.path = place.shown;
        try {
            const package::Head head = package::read_head(place);
            if (!head.complete) {
                s.why = texts::text(texts::catalogue_too_short);
                keyed.push_back({std::move(s), std::nullopt});
                continue;
            }
            s.version = package::header_value(head.version_line);
            key = version_key(head.version_line);
            s.type = package::package_text([&] { return package::to_int(package::header_value(head.type_line)); });
            s.hw = package::package_text([&] { return package::to_int(package::header_value(head.hw_line)); });
            if (!device) {
                // Nothing to fit it to.
            } else if (*s.type != device->type) {
                s.why = texts::text(texts::catalogue_other_type);
            } else if (*s.hw != device->hw) {
                s.why = texts::text(texts::catalogue_other_hardware);
            } else {
                s.fits = true;
                s.usable = usable_for(place, device->type, device->hw);
            }
        } catch (const AppError& e) {
            s.why = e.what();
        }
        const bool usable = s.usable;
        keyed.push_back({std::move(s), key, usable});
    }
    order_by_version(keyed);
    std::vector<Survey> out;
    out.reserve(keyed.size());
    for (KeyedSurvey& k : keyed) {
        out.push_back(std::move(k.survey));
    }
    return out;
}

}  // namespace

std::vector<Survey> survey(const files::Folder& folder, int type, int hw) {
    return surveyed(folder, Device{type, hw});
}

std::vector<Survey> survey(const files::Folder& folder) {
    return surveyed(folder, std::nullopt);
}

}  // namespace catalogue
