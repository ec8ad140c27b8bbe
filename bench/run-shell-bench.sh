#!/usr/bin/env bash
# Runs bench/shell_bench (or another benchmark of the whole program) on a private Xvfb, with a
# session bus and an unlocked keyring in throw-away folders.
# Usage: bench/run-shell-bench.sh [build-folder [benchmark]]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
program=${2:-shell_bench}
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 700 "$scratch"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" OMP_THREAD_LIMIT=1 QT_QUICK_BACKEND=software
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
exec dbus-run-session -- sh -c '
    printf quorvel-bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$1/tests/common/run-on-own-display.sh" "$2/bench/$3"
' sh "$here" "$build" "$program"
