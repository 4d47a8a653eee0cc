#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every file the program reads or writes for the user goes through files/: no other part of the program
# opens a file by its name (QFile, QSaveFile, file streams, fopen), changes the process's current folder,
# or changes a file's permissions. A file that is the system's own, never a user's, may be read where it
# is needed; those places are listed below, each with why.
#   tests/one_door_test.sh SOURCE_DIR
set -euo pipefail
src="$1"
cd "$src"

# What the program's own code may not do outside files/.
forbidden='\bQFile\b|\bQSaveFile\b|std::ofstream|std::ifstream|std::fstream|\bfopen\b|_wfopen|'
forbidden+='current_path\((?!\s*(ec)?\s*\))|permissions\(|\bchdir\b|QDir::setCurrent'

# The system's own files, read where they are needed:
allowed=(
    # /proc/PID/comm: the name of the program that holds a busy port.
    'engine/port_reason_posix.cpp'
    # /sys/class/tty and /proc/self/stat: whether a port is the system's console or this program's terminal.
    'link/port_posix.cpp'
    # /sys/class/tty/*/device: what adapter a port belongs to, for the list of ports.
    'link/port_list_posix.cpp'
    # The report a test of the window asks for in KIWEL_WINDOW_REPORT: written for the test, not for a user.
    'window/window_report.cpp'
)

found=0
while IFS= read -r line; do
    file="${line%%:*}"
    skip=0
    for a in "${allowed[@]}"; do
        if [ "$file" = "$a" ]; then
            skip=1
        fi
    done
    if [ "$skip" = 0 ]; then
        echo "opens a file or folder outside files/: $line"
        found=1
    fi
done < <(grep -rnP "$forbidden" --include='*.cpp' --include='*.h' engine link cli window web main.cpp || true)

if [ "$found" != 0 ]; then
    echo "Read and write the user's files through files/ (files/files.h)."
    exit 1
fi
echo "every file goes through files/"
