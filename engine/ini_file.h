// SPDX-License-Identifier: GPL-3.0-or-later
// The program's settings file, in the Windows initialization-file format, read and written the way the
// Windows profile routines (GetPrivateProfileString / WritePrivateProfileString) do it:
//
//   [KELD]
//   Port=\\.\COM5
//
// Lines are taken as bytes and never decoded. A line is a section header when its first non-blank
// character is '[' and a ']' follows somewhere after it; the name is the text between them, and any text
// after the ']' is ignored. A line is a key line when it holds an '=' and does not start with ';' or '[';
// the key is the text before the first '='. Blanks (spaces and tabs) around section names, key names and
// values do not count, names compare without regard to ASCII letter case, and a value with the same quote
// ('"' or '\'') at both ends loses the two quotes. Only the first section of a name and the first key of
// a name within it count. Every other line (comments starting with ';', blank lines, lines without '=')
// is kept, but means nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files.h"

class IniFile {
public:
    // A settings file holds a few lines. One far larger is no settings file of ours, and is neither read
    // nor rewritten: reading it on every check of the monitor would cost memory and time in proportion.
    static constexpr std::size_t kMaxSize = 64 * 1024;

    // The file at `place`, whose folder is open. Neither reads nor creates the file: each call below goes
    // to the file itself, through that folder.
    explicit IniFile(files::Place place);
    // The file at `path`, its folder opened now, once.
    explicit IniFile(const std::string& path);

    const std::string& path() const { return m_place.shown; }

    // The value of `key` in `section`, or `default_value` when the file, the section or the key is missing
    // or the file cannot be read. A key that is present with nothing after the '=' reads as "".
    // A file of more than 64 KiB, or one that is no regular file (a pipe, a folder), is not read.
    std::string read_string(std::string_view section, std::string_view key, std::string_view default_value) const;

    // Why the last read_string did not read the file although it is there, for the user's eyes; nothing
    // when it was read, or is missing, or could not be opened.
    struct Unreadable {
        std::string why;          // in words: "it is 123456 bytes long, and ..."
        std::uintmax_t size = 0;  // too large: its size (at least); 0: it is no regular file
    };
    const std::optional<Unreadable>& unreadable() const { return m_unreadable; }

    // Sets `key` in `section` to `value`, written as "key=value" with the key spelled as passed here.
    //  - An existing key's line is replaced where it stands and keeps its own line end.
    //  - A missing key goes right after the section's last key line (after its header when it has none).
    //  - A missing section goes at the end of the file as "[section]" and then the key line.
    //  - A missing file is created, with CR LF line ends; root creating it in another user's folder gives
    //    it to the folder's owner.
    // New lines take the line end of the file's first line (CR LF when the file has none yet); every line
    // not named above stays byte for byte. The new content goes to a temporary file in the same folder
    // that then replaces the file, so a failed write leaves the old file as it was and no temporary file
    // behind; the file's owner and permissions are kept. A file with other names (hard links) or with
    // extended attributes is written in place instead, and so is one in a folder that takes no new file.
    // A symbolic link is written through only when it and the file it names belong to whoever runs the
    // program. Throws AppError("Unable to write to " + path()) when the file cannot be read or written
    // (including a file that is write-protected), with ": " and the reason, in the run's language, added
    // where there is one to give (a link of another user, a file too large to be a settings file).
    void write_string(std::string_view section, std::string_view key, std::string_view value);

    // Makes sure what was written is on disk. Every write_string already reaches the disk before it
    // returns, so there is nothing left to do here; callers still call it after their writes, as the
    // program always has, so that it stays the one place to change should writes ever be held back.
    void update_file();

private:
    files::Place m_place;
    mutable std::optional<Unreadable> m_unreadable;
};
