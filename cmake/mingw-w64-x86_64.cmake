# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers (the posix-thread variant, for
# std::thread in GoogleTest). The programs are linked statically: they run on Windows without extra
# DLLs. Under Wine, CMake can run what it builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# Qt built for MinGW (scripts/build-qt-mingw.sh), for the window: its prefix in KIWEL_MINGW_QT.
if(KIWEL_MINGW_QT)
    list(APPEND CMAKE_FIND_ROOT_PATH ${KIWEL_MINGW_QT})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIWEL_MINGW_QT)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KIWEL_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KIWEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KIWEL_WINE})
endif()
