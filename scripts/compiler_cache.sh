# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the test scripts: compiles through ccache where it is installed, so that the builds of one
# run share what they have in common and a later run reuses it. The cache lives outside the repository
# (ccache's own folder, ~/.cache/ccache unless CCACHE_DIR says otherwise); paths below the repository
# are taken relative to it, so that another clone hits the same entries.
# shellcheck disable=SC2034  # for the script that sources this one
kiwel_compiler_cache=()
if command -v ccache >/dev/null; then
    kiwel_compiler_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
fi
