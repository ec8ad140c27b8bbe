#!/usr/bin/env bash
# Runs a command on a private X server of its own (Xvfb, never reset), for tests that type real
# keys or record every client's keys and must not see, or be seen by, the tests running beside
# them. Usage: run-on-own-display.sh [--no-record] command [args…]
set -euo pipefail
xvfb_args=()
if [ "${1:-}" = --no-record ]; then xvfb_args+=(-extension RECORD); shift; fi

scratch=$(mktemp -d)
exec 3>"$scratch/displayfd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp "${xvfb_args[@]}" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
cleanup() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
for _ in $(seq 200); do [ -s "$scratch/displayfd" ] && break; sleep 0.05; done
[ -s "$scratch/displayfd" ] || { echo "run-on-own-display: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/displayfd")"
unset QT_QPA_PLATFORM
"$@"
