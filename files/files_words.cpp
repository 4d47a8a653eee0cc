// SPDX-License-Identifier: GPL-3.0-or-later
#include "files_words.h"

#include <cerrno>
#include <cstring>

#include "texts.h"

namespace files::words {
namespace {

// `code` stays 0 for failures that the program itself finds, with no system error behind them.
Failure of(Failure::Kind kind, std::string why, int code = 0) {
    Failure f;
    f.kind = kind;
    f.code = code;
    f.why = std::move(why);
    return f;
}

std::string system(int code) {
    return texts::system_error(code, std::strerror(code));
}

}  // namespace

Failure failure(int code) {
    // A failure whose errno was never set would otherwise be worded as success.
    if (code == 0) {
        code = EIO;
    }
    Failure::Kind kind = Failure::Kind::Other;
    // The kind steers the callers: Missing lets a save or an appender go on and make a new file,
    // while the other kinds stop it.
    if (code == ENOENT) {
        kind = Failure::Kind::Missing;
    } else if (code == EISDIR || code == ENOTDIR) {
        kind = Failure::Kind::NotRegular;
    } else if (code == ELOOP) {
        kind = Failure::Kind::Link;
    }
    return of(kind, system(code), code);
}

Failure not_regular() {
    return of(Failure::Kind::NotRegular, std::string(texts::text(texts::ini_not_regular)));
}

Failure too_large(std::uintmax_t size, std::size_t max) {
    // The limit is given in whole units of 1024 bytes, rounded down: 1048576 becomes "1024" and
    // 1500 becomes "1". The size is also kept as a number in the failure.
    Failure f = of(Failure::Kind::TooLarge,
                   texts::say(texts::save_too_large, {texts::count(size, texts::n_bytes), std::to_string(max / 1024)}));
    f.size = size;
    return f;
}

Failure read_link_of_other_user() {
    return of(Failure::Kind::Link, std::string(texts::text(texts::read_link_of_other_user)));
}

Failure chain_of_links_failure() {
    return of(Failure::Kind::Link, chain_of_links());
}

Failure folder_link_of_other_user(const std::string& part) {
    return of(Failure::Kind::Link, texts::say(texts::folder_link_of_other_user, {part}));
}

Failure own_folder_is_link() {
    return of(Failure::Kind::Link, std::string(texts::text(texts::own_folder_is_link)));
}

// Groups the codes by what the user can do about them; the system's own wording is put into each
// text except the one for EXDEV.
std::string save_reason(int code) {
    if (code == 0) {
        code = EIO;
    }
    const std::string why = system(code);
    switch (code) {
        case EACCES:
        case EPERM:
            return texts::say(texts::save_no_access, {why});
        case EROFS:
            return texts::say(texts::save_read_only, {why});
        case ENOSPC:
#ifdef EDQUOT
        // Not every system defines this code, hence the #ifdef; where it exists, a used-up quota
        // reads like a full disk.
        case EDQUOT:
#endif
            return texts::say(texts::save_no_space, {why});
        case ENOENT:
            return texts::say(texts::save_no_folder, {why});
        // open_at::reopen sets EXDEV when another file stands where the one looked at was, so the
        // system's words about devices would mislead and are left out.
        case EXDEV:
            return std::string(texts::text(texts::save_changed_meanwhile));
        default:
            return texts::say(texts::save_other_reason, {why});
    }
}

std::string link_of_other_user() {
    return std::string(texts::text(texts::save_link_of_other_user));
}

std::string chain_of_links() {
    return std::string(texts::text(texts::save_chain_of_links));
}

std::string link_to_missing_file() {
    return std::string(texts::text(texts::save_link_to_missing_file));
}

std::string link_to_other_users_file() {
    return std::string(texts::text(texts::save_link_to_other_users_file));
}

std::string link_to_no_file() {
    return std::string(texts::text(texts::save_link_to_no_file));
}

std::string hard_links_of_other_owner() {
    return std::string(texts::text(texts::save_hard_links_of_other_owner));
}

std::string save_not_regular() {
    return std::string(texts::text(texts::save_not_regular_file));
}

// A NotRegular failure, which failure() also makes from EISDIR and ENOTDIR, gets the wording for
// saving; the other kinds keep the reason they came with.
std::string save_failure(const Failure& f) {
    return f.kind == Failure::Kind::NotRegular ? save_not_regular() : f.why;
}

std::string link_not_written_through() {
    return std::string(texts::text(texts::save_link_not_written_through));
}

}  // namespace files::words
