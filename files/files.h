// SPDX-License-Identifier: GPL-3.0-or-later
// Every file the program reads or writes for the user, and every folder it works in: KELD.ini, packages,
// settings documents, session logs, the working folder and the program's own folder. Nothing else in the
// program opens, makes, renames or removes such a file.
//
// The program is often run as root (serial ports want the dialout group) in folders that belong to
// other users. So a folder is opened once and every step on its files goes through that open folder: a
// folder renamed, or a link put in its place, while the program runs leads nowhere else. On the way to a
// folder, and at a file's name, only a link of whoever runs the program (or of the system) is followed,
// never one of another user, and never a chain of them. Only a regular file is read or written: a pipe
// that would hold the program, or a device, is refused without being opened. A new file is made under a
// name nobody can guess and renamed into place, whole. The process's working directory is never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace files {

// Why a file or folder could not be used, in the run's language.
struct Failure {
    enum class Kind {
        None,
        Missing,     // no such file or folder
        NotRegular,  // a pipe, a device, a folder where a file was wanted, or a file where a folder was
        Link,        // a link that is not followed: another user's, a chain of them, or one that leads nowhere
        TooLarge,    // larger than the reader takes: `size`
        Other,       // the system's own error: `code`
    };
    Kind kind = Kind::None;
    int code = 0;             // the system's error number, 0 when it gave none
    std::uintmax_t size = 0;  // TooLarge: the file's size (at least)
    std::string why;          // the words for it; "" for Kind::None
};

// A folder opened once. Copies share it; it is closed when the last one goes. Reading one from several
// threads at once is safe: nothing of it changes once it is open.
class Folder {
public:
    struct Handle;

    Folder() = default;
    Folder(std::shared_ptr<const Handle> handle, std::string path);

    bool open() const { return m_handle != nullptr; }
    // The path it was opened under, for messages and dialogs; "" for none.
    const std::string& path() const { return m_path; }
    // The path of `name` in it, for messages.
    std::string path_of(const std::string& name) const;
    const Handle* handle() const { return m_handle.get(); }

private:
    std::shared_ptr<const Handle> m_handle;
    std::string m_path;
};

// The process's current folder, opened now. The program never changes it, so this is the folder it was
// started in, whatever that folder is called by now: the system keeps a process's current folder by
// what it is, not by its name.
Folder current_folder();

// A folder opened, or why not.
struct OpenedFolder {
    Folder folder;
    Failure failure;
    bool ok() const { return folder.open(); }
};

// Opens the folder at `path`, absolute or relative to `from`. A link on the way is followed only when it
// belongs to whoever runs the program or to the system, and not in a chain longer than a few.
OpenedFolder open_folder(const std::string& path, const Folder& from = current_folder());

// The folder `name` in `parent`, made when it is not there (mode 0755, as the umask allows). A link
// under that name, something that is no folder, or a folder of another user is refused. Group and others
// may not write in it.
OpenedFolder own_folder(const Folder& parent, const std::string& name);

// A file as the user named it: the folder that holds it, opened, and its name there.
struct Place {
    Folder folder;
    std::string name;
    std::string shown;  // the path as given, for messages
    Failure failure;    // why its folder could not be opened
    bool ok() const { return folder.open(); }
};
// The place of `path`, absolute or relative to `from`; its folder is opened now, once.
Place place(const std::string& path, const Folder& from = current_folder());
// The file `name` in the open folder `folder`.
Place place_in(const Folder& folder, const std::string& name);

// Which link at a file's own name is followed for reading: none, or one of whoever runs the program or of
// the system (never a chain).
enum class Links { None, Trusted };

// A regular file open for reading.
class Reader {
public:
    struct Handle;

    Reader();
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    bool ok() const { return m_handle != nullptr; }
    const Failure& failure() const { return m_failure; }
    // Its size when it was opened.
    std::uintmax_t size() const { return m_size; }
    // Up to `n` bytes into `into`: how many came (0 at its end), or -1 when the read failed.
    long long read(char* into, std::size_t n);

private:
    friend Reader open_reader(const Place&, Links);
    std::unique_ptr<Handle> m_handle;
    Failure m_failure;
    std::uintmax_t m_size = 0;
};
// Opens the file at `place` for reading. Whatever stands under its name is looked at before anything is
// opened: a pipe or a device is refused unopened, and never waited for.
Reader open_reader(const Place& place, Links links = Links::Trusted);

// A whole file, read.
struct Loaded {
    enum class Result {
        Loaded,   // `text` holds it
        Missing,  // there is no such file
        Refused,  // no file of ours to read: too large, or no regular file; `failure` says which
        Failed,   // it could not be read; `failure` says why
    };
    Result result = Result::Missing;
    std::string text;
    Failure failure;
};
// Reads the file at `place` whole, when it is at most `max` bytes long.
Loaded read(const Place& place, std::size_t max, Links links = Links::Trusted);

// The new content for a file's current content; `existed` is false for a file being made.
using Compose = std::function<std::string(const std::string& old, bool existed)>;

// Writes the file at `place` with what `compose` makes of its current content (at most `max` bytes of
// it), read from the very file that is then written. It is replaced whole (keeping its owner and mode);
// a file with other names or extended attributes, or in a folder where no new file may be made, is
// written in place. A link is written through only when it and its file belong to whoever runs the
// program. Nothing when it was written; otherwise why not, in the run's language ("" when there is
// nothing more to say than that it failed). A failed write leaves the old content.
std::optional<std::string> write(const Place& place, const Compose& compose, std::size_t max);

// Saves `content` as the file at `place`, whole or not at all, by the rules of write(): for a file whose
// old content does not matter (a settings document, a log saved by the user).
std::optional<std::string> save(const Place& place, const std::string& content);

// A file being written as things happen (a session log): a new file, put in place at once under its name
// (replacing a regular file there; never a link, a pipe or a device), then written to as it goes.
class Appender {
public:
    struct Handle;

    Appender();
    Appender(Appender&&) noexcept;
    Appender& operator=(Appender&&) noexcept;
    ~Appender();

    bool ok() const { return m_handle != nullptr; }
    // False when the bytes could not all be written (a full disk).
    bool write(const std::string& bytes);
    // Makes what was written reach the disk; false when that failed.
    bool flush();

private:
    friend Appender create_appender(const Place&, std::string&);
    std::unique_ptr<Handle> m_handle;
};
// Makes the file at `place` anew for writing; with `why` set (in the run's language) when it cannot.
Appender create_appender(const Place& place, std::string& why);

// The names in `folder` that end in `suffix` (in any letter case), of whatever kind; empty when it
// cannot be listed.
std::vector<std::string> names(const Folder& folder, const std::string& suffix);

// The steps of a file operation, named for tests: a test may swap a folder or a file between any two of
// them. Production code sets no hook.
using StepHook = void (*)(const char* step);
void set_step_hook(StepHook hook);

}  // namespace files
