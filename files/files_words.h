// SPDX-License-Identifier: GPL-3.0-or-later
// The words for why a file or folder could not be used, shared by the systems' ways of using them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files.h"

namespace files::words {

// The system's error `code`, as a failure of its kind, in the run's language.
Failure failure(int code);
Failure not_regular();
Failure too_large(std::uintmax_t size, std::size_t max);
Failure read_link_of_other_user();
Failure chain_of_links_failure();
Failure folder_link_of_other_user(const std::string& part);
Failure own_folder_is_link();

// Why a file could not be saved, from the system's error: the reason and what the user can do.
std::string save_reason(int code);
std::string link_of_other_user();
std::string chain_of_links();
std::string link_to_missing_file();
std::string link_to_other_users_file();
std::string link_to_no_file();
std::string hard_links_of_other_owner();
std::string link_not_written_through();
// What is no regular file is not written: the reason and what to do.
std::string save_not_regular();
// The reason for a failure of reading or writing, as a save gives it.
std::string save_failure(const Failure& f);

}  // namespace files::words
