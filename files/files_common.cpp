// SPDX-License-Identifier: GPL-3.0-or-later
// What every system's way of using files shares: a folder's handle, a file named in an open folder, a
// whole file read through a reader, and the names of a folder that end in a suffix.
#include <algorithm>
#include <cctype>
#include <cerrno>

#include "files.h"
#include "files_backend.h"
#include "files_words.h"

namespace files {

// Copies of a Folder share one handle, so what it holds lives until the last copy is gone.
Folder::Folder(std::shared_ptr<const Handle> handle, std::string path)
    : m_handle(std::move(handle)), m_path(std::move(path)) {}

// A folder that is not open still gives a Place, with name and shown path filled in and a failure
// set, which open_reader hands on. The name itself is not checked until then.
Place place_in(const Folder& folder, const std::string& name) {
    Place p;
    p.folder = folder;
    p.name = name;
    p.shown = folder.path_of(name);
    if (!folder.open()) {
        p.failure = words::failure(ENOENT);
    }
    return p;
}

// The text is filled only when the result is Loaded: the other outcomes leave it empty, so that a
// part is not taken for the whole. A file of exactly `max` bytes is accepted.
Loaded read(const Place& place, std::size_t max, Links links) {
    Loaded loaded;
    Reader r = open_reader(place, links);
    if (!r.ok()) {
        loaded.failure = r.failure();
        // Missing is kept apart from the other failures because a caller may go on from it:
        // write() in files_web.cpp then composes a new file, but stops on Refused and Failed.
        switch (r.failure().kind) {
            case Failure::Kind::Missing:
                loaded.result = Loaded::Result::Missing;
                break;
            case Failure::Kind::NotRegular:
            case Failure::Kind::Link:
            case Failure::Kind::TooLarge:
                loaded.result = Loaded::Result::Refused;
                break;
            case Failure::Kind::None:
            case Failure::Kind::Other:
                loaded.result = Loaded::Result::Failed;
                break;
        }
        return loaded;
    }
    // The size noted at opening spares reading a file that is already too large.
    if (r.size() > max) {
        loaded.result = Loaded::Result::Refused;
        loaded.failure = words::too_large(r.size(), max);
        return loaded;
    }
    char buffer[8192];
    for (;;) {
        const long long n = r.read(buffer, sizeof buffer);
        if (n < 0) {
            loaded.result = Loaded::Result::Failed;
            // A reader may return -1 without setting errno, as one with no handle does; EIO then
            // stands in.
            loaded.failure = words::failure(errno != 0 ? errno : EIO);
            loaded.text.clear();
            return loaded;
        }
        if (n == 0) {
            break;
        }
        loaded.text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each piece, so the text exceeds `max` by at most one buffer: with `max`
        // 10000 and full pieces, 8192 passes and 16384 is refused.
        if (loaded.text.size() > max) {
            // It grew while it was read.
            loaded.result = Loaded::Result::Refused;
            loaded.failure = words::too_large(loaded.text.size(), max);
            loaded.text.clear();
            return loaded;
        }
    }
    loaded.result = Loaded::Result::Loaded;
    return loaded;
}

std::vector<std::string> names(const Folder& folder, const std::string& suffix) {
    const auto lower = [](std::string s) {
        // Taken as unsigned char because tolower is undefined for negative values, which bytes of
        // non-ASCII names can be.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    const std::string wanted = lower(suffix);
    std::vector<std::string> out;
    for (std::string& name : backend::all_names(folder)) {
        // The length is compared first, or the subtraction would wrap around for a short name. For
        // "A.ZIP" and ".zip" the part from 5 - 4 = 1 is compared. An empty suffix matches every
        // name.
        if (name.size() >= wanted.size() && lower(name.substr(name.size() - wanted.size())) == wanted) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

}  // namespace files
