#!/usr/bin/env bash
# Runs bench/shell_bench on a private Xvfb, with a session bus and an unlocked keyring in
# throw-away folders. The program runs with the renderer it chooses for itself (and, beside it,
# with the software renderer forced). Usage:
#   bench/run-shell-bench.sh [build-folder] [--rounds N] [other builds' quorvel…]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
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
    here=$1 build=$2; shift 2
    exec "$here/tests/common/run-on-own-display.sh" "$build/bench/shell_bench" "$@"
' sh "$here" "$build" "$@"
