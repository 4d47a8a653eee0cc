// SPDX-License-Identifier: GPL-3.0-or-later
// Lock files for serial ports in the UUCP convention that the serial programs of this system honour:
// a file "LCK..ttyUSB0" in /run/lock (or /var/lock) holding the process id of the program that uses
// the port. A port whose lock names a running process belongs to that process; a lock whose process
// is gone is stale and may be taken over.
#pragma once

#include <string>
#include <vector>

namespace uucp_lock {

// The folders looked in, in order; the lock is made in the first one where that works: /run/lock and
// /var/lock, or the one folder that the environment variable KIWEL_LOCK_DIR names. Tests point them at
// folders of their own.
void set_folders(std::vector<std::string> folders);
const std::vector<std::string>& folders();

// The lock file's name for a device node: "LCK.." and the node's path below /dev with "/" written
// as "_" ("LCK..ttyUSB0", "LCK..pts_3"); a node elsewhere goes by its file name.
std::string lock_name(const std::string& device_path);

struct Outcome {
    enum class Kind {
        Taken,     // this process holds the lock in `file`
        NoFolder,  // no lock folder could take a lock: the port may be used without one
        Held,      // another running process, `holder`, holds the lock in `file`
    };
    Kind kind = Kind::NoFolder;
    std::string file;
    int holder = 0;           // Held: the process holding it; -1 when its lock file does not say
    bool unreadable = false;  // Held: the lock file cannot be read as one (a link, a pipe, no process id)
};

// Takes the lock for the device at `device_path` (links are followed to the node itself). A stale lock
// (its process is gone) is taken over in one step, so that of several programs doing so at once only
// one holds the lock. What stands under a lock's name without being a readable lock (a link, a pipe, a
// folder, a file far too large) is another program's lock that cannot be read: the port is held.
Outcome acquire(const std::string& device_path);
// Removes a lock file this process took; one that names another process is left alone.
void release(const std::string& file);

// Removes every lock file this process holds, using only what a signal handler may use.
void remove_all_now();

}  // namespace uucp_lock
