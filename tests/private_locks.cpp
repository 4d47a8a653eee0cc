// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program locks the serial ports it opens (pseudo-terminals) in a lock folder of its own,
// never in the machine's: the folder is made before the tests start, named in KIWEL_LOCK_DIR for the
// port layer and for every program a test starts, and removed at the end. A folder named there already
// (by whoever runs the tests) is used as it is.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateLocks {
    PrivateLocks() {
        const char* given = std::getenv("KIWEL_LOCK_DIR");
        if (given != nullptr && *given != '\0') {
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "kiwel-test-locks-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        folder = pattern;
        ::setenv("KIWEL_LOCK_DIR", folder.c_str(), 1);
    }
    PrivateLocks(const PrivateLocks&) = delete;
    PrivateLocks& operator=(const PrivateLocks&) = delete;
    ~PrivateLocks() {
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }

    std::string folder;
};

const PrivateLocks g_private_locks;

}  // namespace
