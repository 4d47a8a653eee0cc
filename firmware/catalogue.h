// The catalogue: which firmware packages in a folder fit a device.
#pragma once

#include <functional>
#include <string>

namespace catalogue {

struct Entry {
    std::string file;     // the package's name in the folder, as find_packages gives it
    std::string path;     // the folder and the name
    std::string version;  // the version text of its header (Windows-1251)
};

// Hands each package in `folder` made for device type `type` and hardware code `hw` to `fits`, in the
// order of the names. A package with fewer lines than a package has is passed over. Throws AppError at
// the first package that cannot be read or whose type or hardware code is no number (its text decoded
// from Windows-1251); the packages handed over before it stay handed over.
void find(const std::string& folder, int type, int hw, const std::function<void(const Entry&)>& fits);

}  // namespace catalogue
