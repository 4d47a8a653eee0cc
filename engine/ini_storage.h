// SPDX-License-Identifier: GPL-3.0-or-later
// How the settings file's bytes come from the disk and go back to it: the part of the settings file that
// depends on the operating system (ini_storage_posix.cpp, ini_storage_win32.cpp). The format itself is
// ini_file.cpp's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ini_storage {

// A settings file holds a few lines. One far larger is no settings file of ours, and is neither read
// nor rewritten: reading it on every check of the monitor would cost memory and time in proportion.
inline constexpr std::size_t kMaxSize = 64 * 1024;

struct Loaded {
    enum class Result {
        Loaded,   // `text` holds the file
        Missing,  // there is no such file
        Refused,  // it is no file of ours to read: too large, not a regular file; `why` says which
        Failed,   // it could not be read
    };
    Result result = Result::Missing;
    std::string text;
    std::string why;
    std::uintmax_t size = 0;  // Refused for its size: how large it is (at least); 0 otherwise
};

// Keeps the current folder (where the settings file is), known by the path `name`, open for the whole
// run, so that every later step on a file in it goes to this very folder, whatever is renamed meanwhile.
void keep_working_folder(const std::string& name);
// Lets go of the folder kept, for when the program moves to another working folder: the next
// keep_working_folder() keeps that one.
void forget_working_folder();

// Reads the file at `path` (one link is followed for reading, a chain of them is refused). Never waits,
// and opens nothing but a regular file: a pipe or a device under the name is refused unopened.
Loaded read(const std::string& path);

// Gives the new content for the file's current content; `existed` is false for a file being created.
using Compose = std::function<std::string(const std::string& old, bool existed)>;

// Writes the file at `path` with what `compose` makes of its current content, read from the very file
// that is then written. Nothing when it was written; otherwise why not, in the run's language: the
// reason and what the user can do ("" when there is nothing more to say than that it failed). A failed
// write leaves the old content.
std::optional<std::string> write(const std::string& path, const Compose& compose);

}  // namespace ini_storage
