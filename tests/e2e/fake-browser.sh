#!/usr/bin/env bash
# A browser stand-in for the end-to-end sign-in test, made its user's default browser: it asks for
# the page and, when the server sends it on (a redirect), hands the new address to the desktop with
# xdg-open, as a browser does with an address of a scheme it does not know. Plain http to this
# machine only.
set -euo pipefail
url=$1
rest=${url#http://}
hostport=${rest%%/*}
path=/${rest#*/}
exec 3<>"/dev/tcp/${hostport%:*}/${hostport##*:}"
printf 'GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$path" "$hostport" >&3
location=$(tr -d '\r' <&3 | sed -n 's/^[Ll]ocation: //p' | head -n 1)
exec 3<&-
[ -n "$location" ] || exit 0
# As on a GIO desktop: xdg-utils' generic fallback takes an address whose scheme holds digits (as
# Google's callback scheme does) for a file name.
XDG_CURRENT_DESKTOP=GNOME exec xdg-open "$location"
