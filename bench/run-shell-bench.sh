#!/usr/bin/env bash
# Runs bench/shell_bench (or another benchmark of the whole program, given after the build
# folder) on a private Xvfb, with a session bus and an unlocked keyring in throw-away folders. The
# program runs with the renderer it chooses for itself. Usage:
#   bench/run-shell-bench.sh [build-folder] [benchmark] [the benchmark's arguments…]
# e.g. bench/run-shell-bench.sh build --rounds 3 OTHER-BUILD/src/app/quorvel
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
program=shell_bench
if [ $# -gt 0 ] && [[ $1 != */* ]] && [ -x "$build/bench/$1" ]; then program=$1; shift; fi
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 700 "$scratch"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" OMP_THREAD_LIMIT=1
unset QT_QUICK_BACKEND QMLSCENE_DEVICE QSG_RHI_BACKEND
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
exec dbus-run-session -- sh -c '
    printf quorvel-bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    here=$1 build=$2 program=$3; shift 3
    exec "$here/tests/common/run-on-own-display.sh" "$build/bench/$program" "$@"
' sh "$here" "$build" "$program" "$@"
