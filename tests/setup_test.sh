#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/setup.sh without root and without touching the system: dpkg-query, apt-get and sudo are
# stand-ins on PATH (nothing counts as installed, apt-get writes down how it was called), and the
# package manager's lock is a file of the test's own.
#   bash tests/setup_test.sh
# Reports every fault it finds, then fails if there was one.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
setup_pid=""
cleanup() {
    [ -n "$setup_pid" ] && kill "$setup_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

faults=0
fail() {
    echo "FAIL: $*" >&2
    faults=$((faults + 1))
}

mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'EOT'
#!/bin/sh
exit 1
EOT
cat >"$work/bin/apt-get" <<EOT
#!/bin/sh
echo "\$*" >>"$work/apt.log"
EOT
cat >"$work/bin/sudo" <<'EOT'
#!/bin/sh
exec "$@"
EOT
chmod +x "$work/bin"/*
touch "$work/lock"
export PATH="$work/bin:$PATH" KIWEL_SETUP_LOCKS="$work/other-lock $work/lock"

setup() {
    rm -f "$work/apt.log"
    bash "$root/scripts/setup.sh" "$@" >"$work/out" 2>&1
}
installed() { grep ' install ' "$work/apt.log" 2>/dev/null; }

# Each way of calling it installs its groups' packages, and no others.
#   arguments | packages that must be installed | packages that must not
cases=(
    "run|g++ qt6-base-dev scdoc fonts-liberation|lintian appstream man-db libgtest-dev xvfb wine64 emscripten"
    "|g++ qt6-base-dev libgtest-dev xvfb lintian appstream man-db|wine64 emscripten chromium"
    "test|g++ libgtest-dev lintian|wine64 emscripten"
    "--windows|g++ libgtest-dev lintian wine64 googletest emscripten node-acorn chromium|"
    "windows|g++ wine64 g++-mingw-w64-x86-64-posix|lintian libgtest-dev emscripten"
    "web|g++ emscripten node-acorn chromium googletest|lintian wine64 libgtest-dev"
    "run windows test|qt6-base-dev wine64 lintian|"
)
for c in "${cases[@]}"; do
    IFS='|' read -r args wanted unwanted <<<"$c"
    # shellcheck disable=SC2086
    if ! setup $args; then
        fail "setup.sh $args failed: $(cat "$work/out")"
        continue
    fi
    line="$(installed)"
    for p in $wanted; do
        [[ " $line " == *" $p "* ]] || fail "setup.sh $args does not install $p: $line"
    done
    for p in $unwanted; do
        [[ " $line " == *" $p "* ]] && fail "setup.sh $args installs $p: $line"
    done
    [ "$(tr ' ' '\n' <<<"$line" | sort | uniq -d)" = "" ] || fail "setup.sh $args names a package twice: $line"
done
setup nonsense && fail "setup.sh nonsense succeeded"
grep -q 'no such group: nonsense' "$work/out" || fail "setup.sh nonsense: $(cat "$work/out")"

# Another package manager holds the lock: setup.sh says so and waits, and goes on once it is free.
exec 9>"$work/lock"
flock 9
KIWEL_SETUP_LOCK_TIMEOUT=120 setup run 9>&- &
setup_pid=$!
for _ in $(seq 600); do
    grep -q 'waiting for another package manager to finish' "$work/out" 2>/dev/null && break
    kill -0 "$setup_pid" 2>/dev/null || break
    sleep 0.1
done
grep -qE "waiting for another package manager to finish \(process [0-9]+ holds $work/lock\)" "$work/out" ||
    fail "no word of the held lock: $(cat "$work/out")"
[ -e "$work/apt.log" ] && fail "apt-get ran while the lock was held: $(cat "$work/apt.log")"
flock -u 9
wait "$setup_pid" || fail "setup.sh failed after the lock was freed: $(cat "$work/out")"
setup_pid=""
if [ "$(cut -d' ' -f1-3 "$work/apt.log" 2>/dev/null)" != "-o DPkg::Lock::Timeout=120 update
-o DPkg::Lock::Timeout=120 install" ]; then
    fail "after the wait, apt-get was not asked to update and install: $(cat "$work/apt.log" 2>/dev/null)"
fi

# A lock that stays held past the time limit: a clear failure, nothing installed.
flock 9
if KIWEL_SETUP_LOCK_TIMEOUT=1 setup run 9>&-; then
    fail "setup.sh succeeded although the lock stayed held"
fi
grep -q "still holds $work/lock after 1 s" "$work/out" || fail "no word of the time limit: $(cat "$work/out")"
[ -e "$work/apt.log" ] && fail "apt-get ran although the lock stayed held: $(cat "$work/apt.log")"
exec 9>&-

if [ "$faults" -ne 0 ]; then
    echo "setup: $faults fault(s)" >&2
    exit 1
fi
echo "setup: every check passed"
