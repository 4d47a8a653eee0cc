// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue: which firmware packages in a folder fit a device.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files.h"

namespace catalogue {

struct Entry {
    std::string file;     // the package's name in the folder, as find_packages gives it
    std::string path;     // the folder and the name, for messages
    std::string version;  // the version text of its header (Windows-1251)
    // The whole package checked for the device: undamaged and a whole image, it may go as it is. One
    // that is not is listed after every one that is, and is never the one offered first.
    bool usable = false;
};

// Hands each package in `folder` made for device type `type` and hardware code `hw` to `fits`, once all
// are known: the usable ones first, each part with the highest version first, versions that are no two
// numbers last, packages of the same version in the order of their names. A package with fewer lines than a package has
// is passed over. Throws AppError at the first package that cannot be read or whose type or hardware code is no number
// (its text decoded from Windows-1251), having handed over, in the same order, the packages found
// before it. When `stop` says so between two packages, it returns without handing over any.
void find(const files::Folder& folder, int type, int hw, const std::function<void(const Entry&)>& fits,
          const std::function<bool()>& stop = {});

// Every package in `folder` and whether it fits, for a listing that shows them all.
struct Survey {
    std::string file;
    std::string path;
    std::string version;  // Windows-1251
    std::optional<int> type;
    std::optional<int> hw;
    bool fits = false;
    bool usable = false;  // it fits, is undamaged and a whole image: it may go as it is
    std::string why;      // why it does not fit (in the run's language), or why it cannot be used (UTF-8)
};
// Looks at every package in `folder` as find() does, but goes on past one that cannot be used; in
// find()'s order (usable ones first), those without a readable version after the others, by name.
std::vector<Survey> survey(const files::Folder& folder, int type, int hw);
// Every package in `folder` by its header, with no device to fit it to: none `fits`, and `why` is set
// only for one that cannot be used.
std::vector<Survey> survey(const files::Folder& folder);

}  // namespace catalogue
