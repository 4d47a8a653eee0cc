#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scripts pass shellcheck, and the C++ sources are laid out as .clang-format says. Both look at what
# git tracks, so that a build tree or a tool's download is never looked at.
#   bash scripts/check-style.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

mapfile -t scripts < <(git ls-files '*.sh' .ci/run)
shellcheck --severity=style "${scripts[@]}"

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "style: ${#scripts[@]} scripts and ${#sources[@]} C++ files checked"
