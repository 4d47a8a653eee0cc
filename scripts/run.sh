#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the program in the current directory, with the real
# cable. The program keeps KELD.ini there and lists the firmware packages (*.upd) found there.
# Without hardware, try scripts/demo.sh instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
here="$(pwd)"

bash "$root/scripts/setup.sh" run
bash "$root/scripts/build.sh" "$root/build/app" -DKIWEL_TESTS=OFF
cd "$here"
exec "$root/build/app/kiwel-prog-tool"
