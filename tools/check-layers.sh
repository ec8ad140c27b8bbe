#!/usr/bin/env bash
# Checks that the source folders depend on each other one way only, lowest first:
#   platform → account → engine → onboarding, settings → app
# A folder's files may include their own folder's headers and those of lower folders, never a
# higher or a sibling folder's. The desktop's own libraries (X11, xcb, Tesseract, Leptonica,
# libsecret, GLib, xkbcommon, OpenGL) are included only under platform/. Prints each breach and
# fails when there is one. Usage: tools/check-layers.sh [src-folder]
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}
[ -d "$src" ] || { echo "check-layers: no folder $src" >&2; exit 2; }

declare -A rank=([platform]=0 [account]=1 [engine]=2 [onboarding]=3 [settings]=3 [app]=4)
system_libraries='^#[[:space:]]*include[[:space:]]*<(X11/|xcb/|tesseract/|leptonica/|libsecret/|glib|gio/|xkbcommon/|GL/)'

breaches=0
while IFS= read -r -d '' file; do
    relative=${file#"$src"/}
    room=${relative%%/*}
    if [ -z "${rank[$room]+set}" ]; then
        echo "check-layers: $relative: $room/ has no place in the layers (add it to tools/check-layers.sh)"
        breaches=$((breaches + 1))
        continue
    fi
    while IFS= read -r line; do
        number=${line%%:*}
        text=${line#*:}
        if [[ $text =~ ^#[[:space:]]*include[[:space:]]*\"([a-z]+)/ ]]; then
            included=${BASH_REMATCH[1]}
            [ "$included" = "$room" ] && continue
            if [ -z "${rank[$included]+set}" ] || [ "${rank[$included]}" -ge "${rank[$room]}" ]; then
                echo "check-layers: $relative:$number: $room/ includes $included/: ${text}"
                breaches=$((breaches + 1))
            fi
        elif [ "$room" != platform ] && [[ $text =~ $system_libraries ]]; then
            echo "check-layers: $relative:$number: only platform/ includes the desktop's libraries: ${text}"
            breaches=$((breaches + 1))
        fi
    done < <(grep -n '^#[[:space:]]*include' "$file" || true)
done < <(find "$src" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$breaches" -gt 0 ]; then
    echo "check-layers: $breaches include(s) against the layers" >&2
    exit 1
fi
echo "check-layers: the layers hold"
