#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Qt's base module (Core, Gui, Widgets, Test and the Windows platform plugin) for 64-bit Windows
# with Debian's MinGW-w64 compiler, as static libraries, from Debian's own source package of the Qt the
# host has, and installs it in a cache folder outside the repository:
#   ${KIWEL_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/kiwel-prog-tool}/qt-VERSION-mingw64
# A build whose stamp matches is reused. The last line of the output is the install folder.
#   scripts/build-qt-mingw.sh [--if-built]      (--if-built: only tell the folder; exit 3 when there is none)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

step() { echo "== $1 ($(date +%T))"; }
started=$SECONDS

# The host's Qt: its tools (moc, rcc, uic) build the Windows one, so the two must be the same version.
version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
upstream="${version%%+*}"
cache="${KIWEL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kiwel-prog-tool}"
prefix="$cache/qt-$upstream-mingw64"
# What the build was made from and how: a change of either builds it again.
options=(
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF
    -DFEATURE_dynamicgl=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF
    # Debian's source leaves out the tablet interface's header, which is not free.
    -DFEATURE_tabletevent=OFF
    # The third-party code Windows needs, from Qt's own tree.
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
)
stamp="qt6-base $version; $(printf '%s ' "${options[@]}")"
if [ -f "$prefix/kiwel-stamp" ] && [ "$(cat "$prefix/kiwel-stamp")" = "$stamp" ]; then
    echo "Qt $upstream for MinGW is built already"
    echo "$prefix"
    exit 0
fi
if [ "${1:-}" = "--if-built" ]; then
    exit 3
fi

bash "$root/scripts/setup.sh" --windows

# Debian's source package, through an apt configuration of our own: the system's sources stay as they are.
step "fetching the source package qt6-base $version"
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$cache/src"
cat >"$apt_dir/sources.list" <<SOURCES
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
SOURCES
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
# root: the files are root's own, so apt need not hand the download to its unprivileged user.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq
src="$cache/src/qtbase-$version"
if [ ! -f "$src/CMakeLists.txt" ]; then
    (cd "$cache/src" && apt-get "${apt_options[@]}" source --download-only -qq "qt6-base=$version")
    rm -rf "$src"
    dpkg-source -x "$cache/src/qt6-base_${version#*:}.dsc" "$src" >/dev/null
fi

step "configuring (about 3 minutes)"
build="$cache/build-qt-$upstream-mingw64"
rm -rf "$build" "$prefix"
cmake -G Ninja -S "$src" -B "$build" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >"$cache/configure.log" 2>&1 ||
    { tail -n 40 "$cache/configure.log"; exit 1; }

step "building (about 1,100 steps: half an hour or more on two cores)"
cmake --build "$build" -j "$(nproc)" >"$cache/build.log" 2>&1 || { tail -n 60 "$cache/build.log"; exit 1; }
step "installing"
cmake --install "$build" >"$cache/install.log" 2>&1 || { tail -n 20 "$cache/install.log"; exit 1; }
echo "$stamp" >"$prefix/kiwel-stamp"
rm -rf "$build"
echo "Qt $upstream for MinGW built in $(((SECONDS - started) / 60)) min"
echo "$prefix"
