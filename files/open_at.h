// SPDX-License-Identifier: GPL-3.0-or-later
// Files and ports opened as root in folders that belong to someone else, without being led elsewhere.
//
// The program is often run as root (serial ports want the dialout group) from a user's own folder. That
// user, or anyone who may rename a folder on the way, must not be able to turn a save into a write in
// another folder, or an open of a port into an open of some other device. So a path is resolved once:
// its folder is opened (O_PATH) and every later step on the file goes through that descriptor; the file
// itself is first looked at without being opened (O_PATH|O_NOFOLLOW, fstat), and only what was looked
// at is then opened, through /proc/self/fd. Nothing is resolved by name between a check and a use.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace open_at {

// A descriptor that is closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release();
    // Closes it now; false when the close reported an error.
    bool close();

private:
    int m_fd = -1;
};

// Which symbolic links a lookup follows, at most one and never a chain of them.
enum class Links {
    None,     // none: a link under the name is refused
    Trusted,  // a link that belongs to whoever runs the program, or to root (the system's own, as in /dev)
    Any,      // any link (for reading a file whose content is only parsed)
};

// A file looked up, not opened.
struct Entry {
    Fd folder;              // the folder that holds it (the link's target's folder when a link was followed)
    std::string name;       // its name in `folder`
    Fd node;                // O_PATH of the file itself; not set when there is none of that name
    struct stat st {};      // what `node` is
    bool via_link = false;  // reached through a symbolic link
    struct stat link {};    // the link, when via_link
    int error = 0;          // errno when the lookup failed (ENOENT: the folder or the name is missing)
    enum class Refusal { None, LinkNotFollowed, LinkOfOtherUser, ChainOfLinks } refusal = Refusal::None;

    bool found() const { return static_cast<bool>(node); }
    bool missing() const { return error == ENOENT; }
};

// Opens the folder of `path` and looks up its last part there, following one link as `links` allows.
// The folder is open even when the name is missing, so that a new file can be made in that very folder.
Entry look_up(const std::string& path, Links links);

// Opens the current folder, known by the path `name`, once for the program's whole run: a later look-up
// of a file in a folder of this very name goes through this descriptor, so that renaming the folder, or
// putting a link in its place, while the program runs leads nowhere else. A second call changes nothing.
void keep_working_folder(const std::string& name);
// Lets go of it (for tests, which work in many folders).
void forget_working_folder();

// Looks up `name` in the open folder `folder` (which stays open as the entry's), following no link.
Entry look_up_in(int folder, const std::string& name);
// The same, following one link at the name as `links` allows, as look_up does.
Entry look_up_at(int folder, const std::string& name, Links links);

// Opens what `entry` looked at, with `flags` (O_CLOEXEC and O_NOCTTY are added), and checks that it is
// still that very file. -1 with errno set when it cannot; EXDEV when something else stands there now.
int reopen(const Entry& entry, int flags);

// A name no one can guess in advance, for a temporary file: `prefix` and 16 random hex digits.
std::string random_name(const std::string& prefix);

// The steps of a file operation, named for tests: a test may swap a folder or a file between any two of
// them. Production code has no hook set.
using StepHook = void (*)(const char* step);
void set_step_hook(StepHook hook);
void step(const char* name);

}  // namespace open_at
