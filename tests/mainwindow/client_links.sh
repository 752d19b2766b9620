#!/usr/bin/env bash
# The client's executable starts without the media framework: neither it
# nor anything it links needs Qt Multimedia or the sound server's client;
# the media library beside it does (which also shows that the look works).
# Usage: client_links.sh <morvik32> <libmorvik_media.so>
set -euo pipefail
CLIENT="$1"
MODULE="$2"
fail() { echo "client_links: FAIL: $*" >&2; exit 1; }
[ -x "$CLIENT" ] || fail "no client at $CLIENT"
[ -f "$MODULE" ] || fail "no media library at $MODULE"

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
client_needs="$(needed "$CLIENT")"
module_needs="$(needed "$MODULE")"
echo "client NEEDs: $(echo $client_needs)"
grep -qx 'libQt5Widgets.so.5' <<<"$client_needs" || fail "readelf shows no Qt Widgets in the client: the look is broken"
grep -qx 'libQt5Multimedia.so.5' <<<"$module_needs" || fail "the media library does not need Qt Multimedia"
! grep -q 'libQt5Multimedia' <<<"$client_needs" || fail "the client NEEDs Qt Multimedia"

# What the dynamic loader maps before main: the whole tree.
closure="$(ldd "$CLIENT")"
grep -q 'libQt5Core.so.5' <<<"$closure" || fail "ldd shows no Qt Core: the look is broken"
for lib in libQt5Multimedia libpulse libmorvik_media; do
  ! grep -q "$lib" <<<"$closure" || fail "the client maps $lib at start: $(grep "$lib" <<<"$closure")"
done
grep -q 'libpulse' <<<"$(ldd "$MODULE")" || fail "the media library's tree has no sound server client: the look is broken"
echo "client_links: ok"
