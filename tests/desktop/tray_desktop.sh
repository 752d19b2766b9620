#!/usr/bin/env bash
# The tray icon on a desktop with a window manager, a tray host and a
# compositor, clicked through the X server: the close button only hides the
# window, a left click on the icon brings it back, a right click opens the
# menu, and its 退出 ends the program.
# Usage: tray_desktop.sh <bin folder> <x_probe> <screenshot folder>
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/desktop_stack.sh"
source "$HERE/desktop_client.sh"
desktop_test_begin tray "$@"

desktop_start "$WORK"
service_start "$WORK" "$BIN"
client_start "$WORK" "$BIN"

# (Whole outputs are read: grep -q would leave the writer a broken pipe.)
viewable() { [[ "$(xwininfo -id "$1" 2>/dev/null)" == *"Map State: IsViewable"* ]]; }
wait_until() {
  local what="$1"; shift
  for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done
  fail "$what"
}
not() { ! "$@"; }

# The client's icon is the window the tray host embedded for it.
tray_icon() { xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ { p = 1 } p && /"morvik32"/ && !f { print $1; f = 1 }'; }
ICON=""
for _ in $(seq 1 100); do ICON="$(tray_icon)"; [ -n "$ICON" ] && break; sleep 0.1; done
[ -n "$ICON" ] || fail "no tray icon"
wait_until "the tray icon is not shown" viewable "$ICON"
wait_until "the window is not shown" viewable "$WIN"

# The close button (in the title bar) only hides the window.
client_geometry
xdotool mousemove $((X + 1116)) $((Y + 19)) click 1
wait_until "the close button did not hide the window" not viewable "$WIN"
kill -0 "$CLIENT_PID" || fail "the close button ended the program"
import -window root "$OUT/tray_hidden.png"

# A left click on the icon brings it back.
xdotool mousemove --window "$ICON" 11 11 click 1
wait_until "a left click on the tray icon did not restore the window" viewable "$WIN"
import -window root "$OUT/tray_restored.png"

# A right click shows the menu: a new window of the client, near the icon.
menu_window() {
  local w
  for w in $(xdotool search --pid "$CLIENT_PID" --onlyvisible '' 2>/dev/null); do
    [ "$w" = "$WIN" ] && continue
    local info; info="$(xwininfo -id "$w")"
    [[ "$info" == *"Override Redirect State: yes"* && "$info" == *"Map State: IsViewable"* ]] || continue
    eval "$(xdotool getwindowgeometry --prefix M --shell "$w")"
    # The comment overlay is the other window that bypasses the manager.
    [ "$MX" -ge 0 ] && [ "$MY" -ge 0 ] && [ "$MWIDTH" -lt 300 ] && [ "$MHEIGHT" -lt 100 ] && { echo "$w"; return 0; }
  done
  return 1
}
xdotool mousemove --window "$ICON" 11 11 click 3
MENU=""
for _ in $(seq 1 100); do MENU="$(menu_window || true)"; [ -n "$MENU" ] && break; sleep 0.1; done
[ -n "$MENU" ] || fail "a right click on the tray icon showed no menu"
import -window root "$OUT/tray_menu.png"
eval "$(xdotool getwindowgeometry --prefix M --shell "$MENU")"
# Its only action, 退出, ends the program.
xdotool mousemove $((MX + MWIDTH / 2)) $((MY + MHEIGHT / 2))
sleep 0.3
xdotool click 1
for _ in $(seq 1 150); do kill -0 "$CLIENT_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$CLIENT_PID" 2>/dev/null; then fail "退出 did not end the program"; fi
wait "$CLIENT_PID" && rc=0 || rc=$?
[ "$rc" = 0 ] || fail "the program ended with $rc"
echo "tray_desktop: ok"
