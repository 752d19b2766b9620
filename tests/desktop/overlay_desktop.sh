#!/usr/bin/env bash
# The comment overlay on a desktop with a window manager and a compositor,
# driven through the X server: the overlay is no managed window, lies right
# above the main window, lets every click through to the video beneath
# (hover tip, change-camera picture, closing the gift popup, Alt+drag), and
# never blacks out the video while the compositor stops and starts again.
# Usage: overlay_desktop.sh <bin folder> <x_probe> <screenshot folder>
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/desktop_stack.sh"
source "$HERE/desktop_client.sh"
desktop_test_begin overlay "$@"
wait_until() {
  local what="$1"; shift
  for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done
  fail "$what"
}
not() { ! "$@"; }
viewable() { [[ "$(xwininfo -id "$1" 2>/dev/null)" == *"Map State: IsViewable"* ]]; }

desktop_start "$WORK"
service_start "$WORK" "$BIN"
client_start "$WORK" "$BIN"
OV=""
for _ in $(seq 1 100); do OV="$(overlay_window "$CLIENT_PID")"; [ -n "$OV" ] && break; sleep 0.1; done
[ -n "$OV" ] || fail "no comment overlay (a window over the video that no window manager frames)"
wait_until "the overlay is not right above the main window" "$X_PROBE" above "$OV" "$WIN"

# The camera picture shown: the stacked page the video is drawn into (the
# hidden one is unmapped).
shown_page() {
  local p
  for p in $(xwininfo -id "$WIN" -tree | awk '/ 390x525\+0\+0 / { print $1 }'); do viewable "$p" && echo "$p"; done
  return 0
}

# Where the overlay is, and the video beneath it (its picture is still
# until a game starts). The reference is taken while the compositor runs:
# then the server keeps every window's picture.
overlay_at() { eval "$(xdotool getwindowgeometry --prefix O --shell "$OV")"; }
overlay_at
wait_until "no camera picture" test -n "$(shown_page)"
sleep 1
import -window "$(shown_page)" "$WORK/video.png"
screen() { import -window root -crop "390x525+$OX+$OY" +repage "$WORK/screen.png"; }
pixels() {
  local f="$1"; shift
  local fmt="" p
  for p in "$@"; do fmt+="%[pixel:p{$p}] "; done
  convert "$f" -format "$fmt" info:
}
# Clear parts of the overlay: away from its labels, its picture, the
# shade at the bottom and the lanes' left end.
CLEAR=(60,120 200,200 120,300 300,380 30,60 250,100)
video_shows() { screen; [ "$(pixels "$WORK/screen.png" "${CLEAR[@]}")" = "$(pixels "$WORK/video.png" "${CLEAR[@]}")" ]; }
# The viewer count is drawn over the video.
count_drawn() { screen; [ "$(pixels "$WORK/screen.png" 300,17)" != "$(pixels "$WORK/video.png" 300,17)" ]; }
# Share of black in the overlay's area above what the video has itself: a
# translucent window without a compositor shows black where it is clear.
black_share() {
  convert "$1" -crop 390x400+0+0 -colorspace Gray -threshold 2% -format '%[fx:1-mean]' info:
}
VIDEO_BLACK="$(black_share "$WORK/video.png")"
not_blacked_out() {
  screen
  awk -v s="$(black_share "$WORK/screen.png")" -v v="$VIDEO_BLACK" 'BEGIN { exit !(s - v < 0.02) }'
}
comments() {
  local i room
  for i in $(seq 1 "$1"); do
    for room in $(seq 100 115); do
      curl -s -o /dev/null -X POST "$BASE/_control/live/barrage" -H 'Content-Type: application/json' \
        -d "{\"room\":$room,\"event\":{\"event\":5,\"uid\":$((9000 + i)),\"nickname\":\"观众$i\",\"text\":\"第${i}条弹幕，加油！\"}}" || true
    done
    sleep 0.2
  done
}

wait_until "with a compositor the video does not show through the overlay" video_shows
count_drawn || fail "with a compositor the viewer count is not drawn"
import -window root "$OUT/overlay_composited.png"

# The compositor stops: the overlay shapes itself to what it draws.
compositor_stop
wait_until "without a compositor the overlay hides the video" video_shows
count_drawn || fail "without a compositor the viewer count is gone"
comments 6
wait_until "without a compositor flying comments black out the video" not_blacked_out
import -window root "$OUT/overlay_no_compositor.png"

# It starts again: the overlay blends, no black left behind the comments.
compositor_start
comments 6
wait_until "after the compositor came back the comments black out the video" not_blacked_out
import -window root "$OUT/overlay_compositor_back.png"
wait_until "after the compositor came back the video does not show" video_shows

# Hovering the viewer count shows the network tip for a while, left of it.
client_geometry
tip_shown() { screen; [ "$(pixels "$WORK/screen.png" 245,17)" != "$(pixels "$WORK/video.png" 245,17)" ]; }
xdotool mousemove $((OX + 200)) $((OY + 200))
sleep 0.3
xdotool mousemove $((OX + 340)) $((OY + 17))
xdotool mousemove $((OX + 342)) $((OY + 18))
wait_until "hovering the viewer count shows no network tip" tip_shown
import -window root "$OUT/overlay_tip.png"
xdotool mousemove $((OX + 200)) $((OY + 200))
for _ in $(seq 1 60); do tip_shown || break; sleep 0.1; done
not tip_shown || fail "the network tip stays"

# A click on the change-camera picture switches to the other camera;
# a click elsewhere on the video does not.
BEFORE="$(shown_page)"
xdotool mousemove $((OX + 368)) $((OY + 262)) click 1
wait_until "a click on the change-camera picture did not switch the camera" test "$(shown_page)" != "$BEFORE"
"$X_PROBE" above "$OV" "$WIN" >/dev/null || wait_until "the overlay fell below the main window" "$X_PROBE" above "$OV" "$WIN"
AFTER="$(shown_page)"
xdotool mousemove $((OX + 150)) $((OY + 250)) click 1
sleep 0.5
[ "$(shown_page)" = "$AFTER" ] || fail "a click on the video switched the camera"
xdotool mousemove $((OX + 368)) $((OY + 262)) click 1
wait_until "a second click on the change-camera picture did not switch back" test "$(shown_page)" = "$BEFORE"
wait_until "after clicks the overlay is not right above the main window" "$X_PROBE" above "$OV" "$WIN"

# The gift popup under 下载App closes on a click on the video.
gift_popup() {
  local w
  for w in $(xdotool search --pid "$CLIENT_PID" --onlyvisible '' 2>/dev/null || true); do
    [[ "$(xwininfo -id "$w" 2>/dev/null)" == *"Width: 242"*"Height: 185"* ]] && viewable "$w" && { echo "$w"; return 0; }
  done
  return 1
}
xdotool mousemove $((X + 1003)) $((Y + 53)) click 1
GIFT=""
for _ in $(seq 1 100); do GIFT="$(gift_popup || true)"; [ -n "$GIFT" ] && break; sleep 0.1; done
[ -n "$GIFT" ] || fail "下载App opened no gift popup"
import -window root "$OUT/overlay_gift_popup.png"
xdotool mousemove $((OX + 150)) $((OY + 250)) click 1
wait_until "a click on the video did not close the gift popup" not viewable "$GIFT"

# Alt+drag on the video moves the main window (the window manager's move);
# the overlay comes along and stays on the video.
xdotool mousemove $((OX + 150)) $((OY + 250))
xdotool keydown alt mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((OX + 150 + step * 20)) $((OY + 250 + step * 5)); sleep 0.05; done
xdotool mouseup 1 keyup alt
sleep 0.3
moved_together() {
  client_geometry; overlay_at
  [ "$X" -ne "$X0" ] && [ "$OX" = $((X + 430)) ] && [ "$OY" = $((Y + 155)) ]
}
X0="$X"
for _ in $(seq 1 100); do moved_together && break; sleep 0.1; done
moved_together || fail "Alt+drag did not move the window with the overlay on its video (window at $X,$Y from $X0, overlay at $OX,$OY)"
wait_until "after the move the overlay is not right above the main window" "$X_PROBE" above "$OV" "$WIN"
wait_until "after the move the video does not show through the overlay" video_shows
import -window root "$OUT/overlay_moved.png"

# A manager may move the frame without telling the window (some tell only
# at the end of a drag, or not when they frame it). The overlay still
# follows, and the window still places the pointer right: resting on the
# viewer count shows the tip.
client_geometry
X0="$X"
"$X_PROBE" move-frame "$WIN" -100 40 || fail "could not move the main window's frame"
for _ in $(seq 1 100); do moved_together && break; sleep 0.1; done
moved_together || fail "the frame moved behind the window's back; the overlay stayed (window at $X,$Y from $X0, overlay at $OX,$OY)"
xdotool mousemove $((OX + 200)) $((OY + 200))
sleep 0.3
xdotool mousemove $((OX + 340)) $((OY + 17))
xdotool mousemove $((OX + 342)) $((OY + 18))
wait_until "after a move the window was not told of, the viewer count shows no network tip" tip_shown
import -window root "$OUT/overlay_frame_moved.png"
echo "overlay_desktop: ok"
