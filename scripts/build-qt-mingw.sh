#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds what the window needs of Qt's base module (Core, Gui, Widgets and the Windows platform plugin)
# for 64-bit Windows with Debian's MinGW-w64 compiler, as static libraries, from Debian's own source
# package of the Qt the host has, and installs it in a cache folder outside the repository:
#   ${KIWEL_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/kiwel-prog-tool}/qt-VERSION-mingw64
# A build whose stamp matches is reused. Standard output is the install folder alone; the steps, with a
# line every 100 build steps, go to standard error.
#   scripts/build-qt-mingw.sh [--if-built]      (--if-built: only tell the folder; exit 3 when there is none)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# What it does goes to standard error, so that a caller can take the folder from standard output.
exec 3>&1 1>&2
# The one-time cost, as measured on two cores: configuring, building and installing.
KIWEL_QT_MINUTES=16
step() { echo "== $1 ($(date +%T))"; }
started=$SECONDS

# The host's Qt: its tools (moc, rcc, uic) build the Windows one, so the two must be the same version.
version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
upstream="${version%%+*}"
cache="${KIWEL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kiwel-prog-tool}"
prefix="$cache/qt-$upstream-mingw64"
# What the build was made from and how: a change of either builds it again. Only what the window uses
# is built: Core, Gui, Widgets and the Windows platform plugin, without Qt's examples, tests, tools or
# the modules and features the window never touches.
options=(
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DFEATURE_optimize_size=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_testlib=OFF
    -DFEATURE_dynamicgl=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF
    # Debian's source leaves out the tablet interface's header, which is not free.
    -DFEATURE_tabletevent=OFF
    # The third-party code Windows needs, from Qt's own tree.
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
    # The window draws with the raster engine and the system's font engine, and shows PNG pictures only.
    -DFEATURE_freetype=OFF -DFEATURE_directwrite3=OFF -DFEATURE_direct2d=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_movie=OFF -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF
    -DFEATURE_textmarkdownwriter=OFF -DFEATURE_systemtrayicon=OFF -DFEATURE_sessionmanager=OFF
    -DFEATURE_tuiotouch=OFF -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF
    -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF -DFEATURE_jalalicalendar=OFF
    -DFEATURE_islamiccivilcalendar=OFF -DFEATURE_hijricalendar=OFF
    # Widgets the window has none of: a menu bar, lists, labels, buttons, a progress bar and message boxes.
    # (The input dialog stays: the Windows style includes it.)
    -DFEATURE_commandlinkbutton=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_calendarwidget=OFF
    -DFEATURE_textbrowser=OFF -DFEATURE_splashscreen=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_fontcombobox=OFF
    -DFEATURE_toolbox=OFF -DFEATURE_dockwidget=OFF -DFEATURE_mdiarea=OFF -DFEATURE_dial=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF -DFEATURE_syntaxhighlighter=OFF
    -DFEATURE_keysequenceedit=OFF -DFEATURE_colordialog=OFF -DFEATURE_filedialog=OFF -DFEATURE_fontdialog=OFF
    -DFEATURE_progressdialog=OFF -DFEATURE_errormessage=OFF -DFEATURE_wizard=OFF
    -DFEATURE_columnview=OFF -DFEATURE_undoview=OFF -DFEATURE_datawidgetmapper=OFF -DFEATURE_tablewidget=OFF
    -DFEATURE_treewidget=OFF
)
stamp="qt6-base $version; $(printf '%s ' "${options[@]}")"
if [ -f "$prefix/kiwel-stamp" ] && [ "$(cat "$prefix/kiwel-stamp")" = "$stamp" ]; then
    echo "Qt $upstream for MinGW is built already"
    echo "$prefix" >&3
    exit 0
fi
if [ "${1:-}" = "--if-built" ]; then
    exit 3
fi

echo "Qt $upstream for MinGW is not in the cache ($prefix): building it once, which takes about" \
    "$KIWEL_QT_MINUTES minutes on two idle cores and longer on a busy machine. Later runs reuse it."
bash "$root/scripts/setup.sh" windows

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

build="$cache/build-qt-$upstream-mingw64"
rm -rf "$prefix"
# A build that broke off (a full disk, a stopped run) is carried on where it stopped, if it was begun
# with the same source and options; anything else starts afresh.
if [ -f "$build/kiwel-stamp" ] && [ "$(cat "$build/kiwel-stamp")" = "$stamp" ]; then
    step "carrying on with the build begun before, in $build"
else
    step "configuring (about a minute)"
    rm -rf "$build"
    cmake -G Ninja -S "$src" -B "$build" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" >"$cache/configure.log" 2>&1 ||
        { tail -n 40 "$cache/configure.log"; exit 1; }
    echo "$stamp" >"$build/kiwel-stamp"
fi

total="$(ninja -C "$build" -n | grep -c '^\[' || true)"
step "building: $total steps"
# A line every 100 steps, so that a long build is seen to go on; the whole output goes to the log.
NINJA_STATUS="[%f/%t] " cmake --build "$build" -j "$(nproc)" 2>&1 | tee "$cache/build.log" |
    while IFS= read -r line; do
        if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]] && { [ $((BASH_REMATCH[1] % 100)) -eq 0 ] || [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ]; }; then
            echo "   step ${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} ($(date +%T), $(((SECONDS - started) / 60)) min)"
        fi
    done || { tail -n 60 "$cache/build.log"; exit 1; }
step "installing"
cmake --install "$build" >"$cache/install.log" 2>&1 || { tail -n 20 "$cache/install.log"; exit 1; }
echo "$stamp" >"$prefix/kiwel-stamp"
rm -rf "$build"
echo "Qt $upstream for MinGW built in $(((SECONDS - started) / 60)) min"
echo "$prefix" >&3
