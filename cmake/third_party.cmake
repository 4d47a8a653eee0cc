# SPDX-License-Identifier: GPL-3.0-or-later
# Header-only libraries from the system's packages: nlohmann-json (nlohmann-json3-dev) for JSON and
# CLI11 (libcli11-dev) for command lines. A cross build must not see the rest of the system's headers,
# so only the libraries' own folders are made visible, through links in the build tree.
find_path(KIWEL_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(KIWEL_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(KIWEL_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third-party-include)
file(MAKE_DIRECTORY ${KIWEL_THIRD_PARTY_INCLUDE})
file(CREATE_LINK ${KIWEL_NLOHMANN_JSON_DIR}/nlohmann ${KIWEL_THIRD_PARTY_INCLUDE}/nlohmann SYMBOLIC)
file(CREATE_LINK ${KIWEL_CLI11_DIR}/CLI ${KIWEL_THIRD_PARTY_INCLUDE}/CLI SYMBOLIC)

add_library(kiwel_json INTERFACE)
target_include_directories(kiwel_json SYSTEM INTERFACE ${KIWEL_THIRD_PARTY_INCLUDE})
add_library(kiwel_cli11 INTERFACE)
target_include_directories(kiwel_cli11 SYSTEM INTERFACE ${KIWEL_THIRD_PARTY_INCLUDE})
