#!/usr/bin/env bash
# Runs the CTest suite of a build folder the way the tests expect their world: a private X display
# (Xvfb, never reset), a session bus with an unlocked gnome-keyring in a throw-away data folder,
# and single-threaded text recognition. Extra arguments go to ctest.
set -euo pipefail
build=${1:-build}
shift || true
how_to_build="Build the tests with ./tools/setup.sh test, or with
  cmake -S . -B $build -DQUORVEL_BUILD_TESTS=ON && cmake --build $build"
if [ ! -d "$build" ]; then
    printf 'run-tests: there is no build folder %s. %s\n' "$build" "$how_to_build" >&2
    exit 1
fi
build=$(cd "$build" && pwd)
# A build made by `setup.sh run` (QUORVEL_BUILD_TESTS=OFF) has no tests, and CTest would call an
# empty run a success. A folder built with tests before keeps CTest's old list of them, whose
# programs are no longer built: the setting decides.
why=
if grep -q '^QUORVEL_BUILD_TESTS:BOOL=OFF$' "$build/CMakeCache.txt" 2>/dev/null; then
    why="was built without tests (QUORVEL_BUILD_TESTS=OFF, as ./tools/setup.sh run builds)"
elif ! grep -Eq '^Total Tests: [1-9]' <<<"$(ctest --test-dir "$build" -N 2>/dev/null || true)"; then
    why="has no tests"
fi
if [ -n "$why" ]; then
    printf 'run-tests: %s %s. %s\n' "$build" "$why" "$how_to_build" >&2
    exit 1
fi
# Likewise a choice of tests (-R, -L…) that matches none of them.
if [ $# -gt 0 ] && ! grep -Eq '^Total Tests: [1-9]' <<<"$(ctest --test-dir "$build" -N "$@" 2>/dev/null || true)"; then
    printf 'run-tests: no test of %s matches %s.\n' "$build" "$*" >&2
    exit 1
fi

scratch=$(mktemp -d)
chmod 700 "$scratch"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# nproc follows OMP_THREAD_LIMIT, so count the processors before limiting recognition to one.
jobs=${QUORVEL_TEST_JOBS:-$(nproc)}
export OMP_THREAD_LIMIT=1
export QT_QUICK_BACKEND=software
unset QT_QPA_PLATFORM

display=
for n in $(seq 90 160); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "run-tests: no free X display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1920x1080x24 -noreset -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "run-tests: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
# The tests share this display, and its pointer starts in the middle of the screen, inside most of
# their windows. A window that one test maps or unmaps under it sends crossing events to another
# test's window, which undo the hover that test made. The corner lies outside all of them.
xdotool mousemove 1919 1079

dbus-run-session -- sh -c '
    printf quorvel-tests | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    build=$1 jobs=$2; shift 2
    exec ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs" "$@"
' sh "$build" "$jobs" "$@"
