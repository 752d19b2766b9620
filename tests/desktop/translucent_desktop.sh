#!/usr/bin/env bash
# The client's translucent windows on a desktop without a compositor look
# as they do with one: settings, the gift popup and a viewer's card are
# opened by clicks with the compositor running and again after it stopped,
# and the black under each is compared (a translucent window that is not
# shaped shows black where it is clear).
# Usage: translucent_desktop.sh <bin folder> <x_probe> <screenshot folder>
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/desktop_stack.sh"
source "$HERE/desktop_client.sh"
desktop_test_begin translucent "$@"
viewable() { [[ "$(xwininfo -id "$1" 2>/dev/null)" == *"Map State: IsViewable"* ]]; }

desktop_start "$WORK"
service_start "$WORK" "$BIN"
client_start "$WORK" "$BIN"
# More viewers in the first room: the strip shows their portraits.
for u in 50001 50002 50003; do
  curl -s -o /dev/null -X POST "$BASE/_live/barrage/join" -d "{\"uid\":$u,\"room\":101}"
done
client_geometry
sleep 2

# window_of <width> <height>: the client's shown window of that size.
window_of() {
  local w
  for _ in $(seq 1 100); do
    for w in $(xdotool search --pid "$CLIENT_PID" --onlyvisible '' 2>/dev/null || true); do
      [[ "$(xwininfo -id "$w" 2>/dev/null)" == *"Width: $1"*"Height: $2"* ]] && viewable "$w" && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
# shoot <name> <window>: the screen under that window, once it is drawn.
shoot() {
  eval "$(xdotool getwindowgeometry --prefix D --shell "$2")"
  sleep 1
  import -window root -crop "${DWIDTH}x${DHEIGHT}+${DX}+${DY}" +repage "$OUT/$1.png"
}
# One round: each window opened by its click, shot, closed again.
round() {
  local tag="$1" d
  click 1098 58
  d="$(window_of 548 375)" || fail "$tag: the settings button opened no settings"
  shoot "settings_$tag" "$d"
  xdotool mousemove $((DX + 511)) $((DY + 49)) click 1
  for _ in $(seq 1 50); do viewable "$d" || break; sleep 0.1; done

  click 1003 53
  d="$(window_of 242 185)" || fail "$tag: 下载App opened no gift popup"
  shoot "gift_$tag" "$d"
  click 1003 53
  for _ in $(seq 1 50); do viewable "$d" || break; sleep 0.1; done

  click 598 130
  d="$(window_of 350 273)" || fail "$tag: a viewer's portrait opened no card"
  shoot "card_$tag" "$d"
  xdotool mousemove $((DX + 335)) $((DY + 44)) click 1
  for _ in $(seq 1 50); do viewable "$d" || break; sleep 0.1; done
}

round composited
compositor_stop
round plain

# Black where the window is clear is the fault; what lies beneath (the
# banner turns its pages) may differ between the two rounds.
black_share() { convert "$1" -colorspace Gray -threshold 2% -format '%[fx:1-mean]' info:; }
for name in settings gift card; do
  with="$(black_share "$OUT/${name}_composited.png")"
  without="$(black_share "$OUT/${name}_plain.png")"
  echo "translucent_desktop: $name black share $with with a compositor, $without without"
  awk -v a="$with" -v b="$without" 'BEGIN { exit !(b - a < 0.01) }' \
    || fail "$name without a compositor shows black where it is clear ($without against $with)"
done
echo "translucent_desktop: ok"
