#!/usr/bin/env bash
# Installs what is missing, builds, and starts the simulated cable and speed controller (kiwel-sim) on a
# pseudo-terminal. Ctrl-C ends it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build/release" -DKIWEL_TESTS=OFF

sim="$root/build/release/tools/kiwel-sim/kiwel-sim"
cat <<EOT
Starting the simulated cable with a speed controller. Its first line is the pseudo-terminal to open as
the serial port (19200 baud, 8N1); every frame it receives is printed. Type "help" for its commands.
See "$sim --help" for its options.
EOT
exec "$sim" --type H --version 1.5 --hw 1 --log
