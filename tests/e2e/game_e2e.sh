#!/usr/bin/env bash
# One game as a player plays it, on a private X display against the
# stand-in service: log in through the QR page, start on the first
# machine, steer with real key events (taps, holds, the side camera, a key
# held for seconds with the server's auto-repeat on and the CPU loaded),
# grab with Enter and see the result; a second client watches the same
# machine. Then a start whose reply is slow, left for another room: no
# game runs anywhere and the coins are back. Saves a screenshot of each
# stage.
# Usage: game_e2e.sh <bin folder> <source folder> <screenshot folder>
set -euo pipefail
BIN="$(realpath "$1")"
SRC="$(realpath "$2")"
OUT="$(realpath -m "$3")"
mkdir -p "$OUT"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$WORK" || true
}
trap cleanup EXIT
fail() {
  echo "game_e2e: FAIL: $*" >&2
  echo "--- display ${DISPLAY:-none}: $(xdpyinfo >/dev/null 2>&1 && echo answers || echo does not answer)" >&2
  for f in "$WORK"/*.out "$WORK/xvfb.log" $(find "$WORK" -path '*/data/*' -name '*.log' 2>/dev/null); do
    echo "--- $f" >&2; tail -n 40 "$f" >&2
  done
  exit 1
}

source "$SRC/scripts/lib/display.sh"
start_private_display "$WORK" 1600x1000x24

"$BIN/standin-service" --port 0 --data-dir "$WORK/service" >"$WORK/service.out" 2>"$WORK/service.err" &
PIDS+=($!)
for _ in $(seq 1 100); do grep -q '^listening on' "$WORK/service.out" 2>/dev/null && break; sleep 0.1; done
BASE="http://$(sed -n 's/^listening on //p' "$WORK/service.out" | head -1)"
[ "$BASE" != "http://" ] || fail "no service"
ctl() { curl -s -X POST "$BASE/_control/$1" -H 'Content-Type: application/json' -d "${2:-{\}}"; }
ctl result '{"mode":"caught","unsettled_polls":2}' >/dev/null

cat >"$WORK/service.ini" <<INI
[api]
base=$BASE/
[hosts]
page=$BASE/
avatar=$BASE/avatar/
image=$BASE/image/
INI
export MORVIK_SERVICE_INI="$WORK/service.ini" MORVIK_LIVE_URL="$BASE" QT_QPA_PLATFORM=xcb
source "$SRC/scripts/lib/webengine.sh"
webengine_env xvfb

# start_client <name>: its own data and runtime folders, so the two clients
# are two users on two machines.
start_client() {
  local name="$1"
  mkdir -p "$WORK/$name/data" "$WORK/$name/run" "$WORK/$name/home"
  chmod 700 "$WORK/$name/run"
  local pid win="" attempt
  # A loaded machine's X server now and then refuses a client at start
  # (the client says "could not connect to display"): one more start then,
  # said in the output; anything else fails at once.
  for attempt in 1 2; do
    env -u PULSE_SERVER HOME="$WORK/$name/home" XDG_DATA_HOME="$WORK/$name/data" XDG_RUNTIME_DIR="$WORK/$name/run" \
      "$BIN/morvik32" >"$WORK/$name.out" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
      win="$(xdotool search --all --pid "$pid" --name '^Quillora$' 2>/dev/null | head -1 || true)"
      [ -n "$win" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    [ -n "$win" ] && break
    grep -q 'could not connect to display' "$WORK/$name.out" 2>/dev/null || break
    echo "game_e2e: $name could not connect to the display (attempt $attempt)" >&2
    cp "$WORK/$name.out" "$WORK/$name.attempt$attempt.out"
  done
  # The client's own output tells why (it may have ended already).
  [ -n "$win" ] || { kill "$pid" 2>/dev/null || true; fail "no window for $name"; }
  echo "$pid $win"
}

# The player's session has a sound server in its usual place, one that takes
# connections and hangs up at once: the client finds a server, its sounds go
# nowhere. The onlooker's has none.
mkdir -p "$WORK/player/run/pulse"
chmod 700 "$WORK/player/run"
python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(16)
while True:
    s.accept()[0].close()' "$WORK/player/run/pulse/native" >"$WORK/sound_server.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do [ -S "$WORK/player/run/pulse/native" ] && break; sleep 0.1; done
read -r PLAYER_PID WIN < <(start_client player)
PIDS+=("$PLAYER_PID")
sleep 4
# Until a web page opens, the client's windows are raster ones: no GL driver.
if grep -q -E 'libGLX_mesa|_dri\.so|libLLVM' "/proc/$PLAYER_PID/maps"; then
  fail "a GL driver was loaded before any web page"
fi
eval "$(xdotool getwindowgeometry --shell "$WIN")"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
shot() { sleep "${2:-1}"; import -window root "$OUT/$1.png"; echo "game_e2e: $OUT/$1.png"; }

# Log in: the title bar's 登录, then the QR page's scan button.
click 110 61
# The web dialog: the visible "Dialog" wider than the video overlay.
DLG=""
for _ in $(seq 1 50); do
  for d in $(xdotool search --all --pid "$PLAYER_PID" --onlyvisible --name '^Dialog$' 2>/dev/null || true); do
    [ "$(xdotool getwindowname "$d" 2>/dev/null)" = Dialog ] || continue
    eval "$(xdotool getwindowgeometry --prefix D --shell "$d")"
    if [ "$DWIDTH" -ge 600 ] && [ "$DWIDTH" -le 800 ]; then DLG="$d"; fi
  done
  [ -n "$DLG" ] && break
  sleep 0.2
done
[ -n "$DLG" ] || fail "no log-in page"
eval "$(xdotool getwindowgeometry --prefix D --shell "$DLG")"
# The page is painted: its QR code shows, black and white (a page that
# loads but is never drawn leaves the area white, or shows what lies beneath).
qr_painted() {
  local white black
  import -window root -crop "180x200+$((DX + 200))+$((DY + 105))" +repage "$WORK/qr.png" 2>/dev/null || return 1
  white="$(convert "$WORK/qr.png" -colorspace Gray -threshold 90% -format '%[fx:mean]' info:)"
  black="$(convert "$WORK/qr.png" -colorspace Gray -negate -threshold 80% -format '%[fx:mean]' info:)"
  awk -v w="$white" -v b="$black" 'BEGIN { exit !(w >= 0.2 && b >= 0.2) }'
}
for _ in $(seq 1 50); do qr_painted && break; sleep 0.3; done
qr_painted || { cp "$WORK/qr.png" "$OUT/qr_not_painted.png"; fail "the log-in page's QR code was not painted"; }
# The client's own log file holds its debug lines; the terminal only warnings.
logged_in() { cat "$WORK"/player/data/MORVIK/log/*.log 2>/dev/null | grep -q 'common query sid \*\*\*'; }
# The page needs a moment to load; a click before that does nothing.
for _ in $(seq 1 10); do
  sleep 2
  logged_in && break
  # The page reacts to a click only after the pointer has been over it.
  xdotool mousemove $((DX + 322)) $((DY + 387))
  sleep 0.5
  xdotool click 1
done
logged_in || fail "log-in did not happen"
sleep 3
shot 01_logged_in 0

# The onlooker: a second client, not logged in, on the same first machine.
read -r WATCH_PID WATCH_WIN < <(start_client onlooker)
PIDS+=("$WATCH_PID")
xdotool windowmove "$WATCH_WIN" 420 140
sleep 4
xdotool windowraise "$WIN" 2>/dev/null || true
xdotool windowmove "$WIN" 0 0
sleep 1
eval "$(xdotool getwindowgeometry --shell "$WIN")"
shot 02_start_bar

# The start button (start bar at 428,680 in the window, the button at
# 236,8 in the bar), then focus for the keys.
click $((428 + 306)) $((680 + 36))
for _ in $(seq 1 50); do
  ctl recorded '{"path":"game/logic/start"}' | grep -q '"status":200' && break
  sleep 0.2
done
sleep 1.5
shot 03_countdown_and_pad 0
xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN"

# Main camera: a tap left, a hold up well past 234 ms (every press taps
# first), a hold of right just past the threshold, released at once (the
# service is told to take it back).
xdotool key Left
sleep 0.3
xdotool keydown Up; sleep 1.6; xdotool keyup Up
sleep 0.3
xdotool keydown Right sleep 0.255 keyup Right
sleep 0.5
shot 04_steered_main 0
# The sounds so far (the music, the start, the steering) come from the media
# library beside the program, which the first of them loaded.
grep -q "$BIN/libmorvik_media.so" "/proc/$PLAYER_PID/maps" || fail "no media library loaded after the first sounds"
# The side camera: the same keys are turned by 90 degrees.
xdotool key space
sleep 0.6
xdotool key Right
sleep 0.3
xdotool keydown s; sleep 1.6; xdotool keyup s
sleep 0.5
shot 05_side_camera 0
xdotool key space
sleep 0.5
# A key held for two seconds with the server's auto-repeat on, the CPU
# loaded meanwhile (on a quiet machine the toolkit's own repeat detection
# mostly wins the race with the X queue and the fault hides): one tap,
# one hold start, one stop, whatever the repeats look like.
command -v xset >/dev/null && xset r on
HELD_FROM="$(ctl recorded | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["steering"]))')"
stress-ng --cpu "$(nproc)" --timeout 4s >/dev/null 2>&1 &
STRESS=$!
PIDS+=("$STRESS")
sleep 0.5
xdotool keydown Left
sleep 2
xdotool keyup Left
wait "$STRESS" 2>/dev/null || true
sleep 1
HELD="$(ctl recorded | python3 -c '
import json, sys
s = json.load(sys.stdin)["steering"][int(sys.argv[1]):]
# Stop or reverse is judged with the others below.
name = lambda op: "end" if op in ("rocker_stop", "rocker_reverse") else op
print(" ".join("%s:%d" % (name(e["op"]), e["direction"]) for e in sorted(s, key=lambda e: e["index"])))' "$HELD_FROM")"
echo "game_e2e: held key: $HELD"
[ "$HELD" = "rocker_click:2 rocker_start:2 end:2" ] || fail "a held key sent '$HELD'"
xdotool key Return
# result_dialog <pid>: the visible result dialog of that client, if any.
result_dialog() {
  local d
  for d in $(xdotool search --all --pid "$1" --onlyvisible --name '^Form$' 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --prefix R --shell "$d")"
    if [ "$RWIDTH" = 391 ] && [ "$RHEIGHT" = 346 ]; then echo "$d"; return; fi
  done
}
# The onlooker's small dialog stays 2 s: watched from the grab on, in the
# background, while the player's dialog is looked at (which takes seconds
# on a loaded machine). 60 s: only a result that never shows fails.
(
  for _ in $(seq 1 600); do
    d="$(result_dialog "$WATCH_PID")"
    if [ -n "$d" ]; then
      import -window root "$OUT/07_onlooker_result.png" || true
      echo "$d" >"$WORK/onlooker_result"
      break
    fi
    sleep 0.1
  done
) &
ONLOOK_WATCH=$!
PIDS+=("$ONLOOK_WATCH")
RESULT=""
for _ in $(seq 1 60); do
  RESULT="$(result_dialog "$PLAYER_PID")"
  [ -n "$RESULT" ] && break
  sleep 0.2
done
[ -n "$RESULT" ] || fail "no result dialog"
shot 06_result 0.5
echo "game_e2e: result dialog $(xdotool getwindowgeometry "$RESULT" | tr '\n' ' ')"
# The dialog itself: its two buttons are the picture's golden ones with
# the text over them (no panel of the desktop's style).
import -window "$RESULT" "$OUT/06_result_dialog.png"
echo "game_e2e: $OUT/06_result_dialog.png"
golden() {
  convert "$OUT/06_result_dialog.png" -crop "$1" +repage -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info: |
    awk '{ exit !($1 >= 200 && $2 >= 150 && $3 <= 140) }'
}
# Left ends of the share and play-again buttons, clear of their text.
golden 14x30+36+278 || fail "the share button is not golden: $(convert "$OUT/06_result_dialog.png" -crop 14x30+36+278 -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:)"
golden 14x30+180+278 || fail "the play-again button is not golden"
# And on the screen, above everything over the video.
eval "$(xdotool getwindowgeometry --prefix R --shell "$RESULT")"
convert "$OUT/06_result.png" -crop "391x346+$RX+$RY" +repage "$WORK/on_screen.png"
convert "$WORK/on_screen.png" -crop 14x30+180+278 -format '%[fx:int(255*mean.r)] %[fx:int(255*mean.g)] %[fx:int(255*mean.b)]' info: |
  awk '{ exit !($1 >= 200 && $2 >= 150 && $3 <= 140) }' || fail "the result dialog is not on the screen (06_result.png)"

# What the service saw, in the player's order (each request travels on
# its own transfer thread).
# A hold ends with "rocker_stop" when it lasted more than 50 ms from when
# the client had the service's answer to its start, else "rocker_reverse";
# a hold whose answer is still due is timed from the start's sending. From
# outside: the hold is never longer than the gap between the two requests'
# "ot" (when each was made), so a gap of 45 ms or less must be a reverse.
# It is the whole gap when the start was answered only after the end was
# made. And it is longer than 50 ms when the answer was made more than a
# second before the end (granting a busy client 950 ms to take an answer
# in). In between either is right (a slow answer makes an 81 ms gap a
# reverse). Each end is written as "end" once it passed: the holds of 1.6 s
# and 2 s are judged stops, the short hold of right a reverse unless the
# machine made its gap long (the exact threshold is api_service_tests').
GOT="$(ctl recorded | python3 -c '
import json, re, sys
rec = json.load(sys.stdin)
answered = {}
for r in rec["requests"]:
    m = re.search(r"(?:^|&)index=([0-9]+)(?:&|$)", r.get("body") or "")
    if r["path"] == "game/logic/rocker_start" and m and "answered" in r:
        answered[int(m.group(1))] = int(r["answered"])
s = sorted(rec["steering"], key=lambda e: (e["index"], e["op"] != "rocker_start"))
out, start = [], None
for e in s:
    op = e["op"]
    if op == "rocker_start":
        start = int(e["ot"])
    elif op in ("rocker_stop", "rocker_reverse"):
        end = int(e["ot"])
        gap = end - start
        a = answered.get(int(e["index"]))
        must_reverse = gap <= 45
        must_stop = a is not None and ((a > end and gap > 55) or end - a > 1000)
        how = "gap %d ms, answered %s ms before the end" % (gap, "?" if a is None else end - a)
        print("game_e2e: %s:%d after a %s" % (op, e["direction"], how), file=sys.stderr)
        if (must_reverse and op != "rocker_reverse") or (must_stop and op != "rocker_stop"):
            op = "WRONG-%s-%s" % (op, how.replace(" ", "-").replace(",", ""))
        else:
            op = "end"
    out.append("%s:%d" % (op, e["direction"]))
print(" ".join(out))')"
WANT="rocker_click:2 rocker_click:0 rocker_start:0 end:0 rocker_click:3 rocker_start:3 end:3 rocker_click:0 rocker_click:3 rocker_start:3 end:3 rocker_click:2 rocker_start:2 end:2 rocker_click:4"
echo "game_e2e: steering: $GOT"
echo "game_e2e: steering as sent: $(ctl recorded | python3 -c '
import json, sys
print(" ".join("%s:%d" % (e["op"], e["direction"]) for e in sorted(json.load(sys.stdin)["steering"], key=lambda e: e["index"])))')"
[ "$GOT" = "$WANT" ] || fail "steering was '$GOT', expected '$WANT'"

# The onlooker sees the player's result in its small dialog (2 s).
wait "$ONLOOK_WATCH" || true
ONLOOK="$(cat "$WORK/onlooker_result" 2>/dev/null || true)"
[ -n "$ONLOOK" ] || fail "the onlooker saw no result"
# The onlooker has no sound server: its music (on since it took the room)
# found that out once, said so once, and loaded nothing of the media
# framework. Unless this machine has a system-wide server or a sound device
# of its own.
if [ -S /run/pulse/native ] || compgen -G '/dev/snd/pcmC*D*p' >/dev/null; then
  echo "game_e2e: this machine has sound of its own: the onlooker's silence is not checked"
else
  [ "$(grep -c 'sounds are off' "$WORK/onlooker.out")" = 1 ] || fail "the onlooker did not say exactly once that sounds are off"
  ! grep -q 'Failed to connect' "$WORK/onlooker.out" || fail "the onlooker looked for a sound server again"
  ! grep -q 'libmorvik_media.so' "/proc/$WATCH_PID/maps" || fail "the onlooker loaded the media library"
fi
echo "game_e2e: $OUT/07_onlooker_result.png"
# The player's dialog closes by itself after its 8 seconds.
sleep 10
[ -z "$(result_dialog "$PLAYER_PID")" ] || fail "result dialog still open"
shot 08_after 0

# A start whose reply is slow (the service has taken it, the client does
# not know yet), then another room, and "leave" at the question: no game
# runs on either machine, and the coins are back.
rich() { ctl user '{"uid":10001}' | python3 -c 'import json, sys; d = json.load(sys.stdin); print(d["coin"], d["coupon"])'; }
BEFORE="$(rich)"
STARTS="$(ctl recorded '{"path":"game/logic/start"}' | python3 -c 'import json, sys; print(sum(r["path"] == "game/logic/start" for r in json.load(sys.stdin)["requests"]))')"
FROM="$(ctl recorded | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["requests"]))')"
ctl script '{"path":"game/logic/start","delay_ms":3000}' >/dev/null
click $((428 + 306)) $((680 + 36))
for _ in $(seq 1 50); do
  [ "$(ctl recorded | python3 -c 'import json, sys; print(sum(r["path"] == "game/logic/start" for r in json.load(sys.stdin)["requests"]))')" -gt "$STARTS" ] && break
  sleep 0.1
done
# The second card of the first row (小熊维尼, room 102).
click 294 207
QUESTION=""
for _ in $(seq 1 30); do
  for d in $(xdotool search --all --pid "$PLAYER_PID" --onlyvisible --name '.*' 2>/dev/null || true); do
    eval "$(xdotool getwindowgeometry --prefix Q --shell "$d")"
    if [ "$QWIDTH" = 420 ] && [ "$QHEIGHT" = 293 ]; then QUESTION="$d"; fi
  done
  [ -n "$QUESTION" ] && break
  sleep 0.1
done
[ -n "$QUESTION" ] || fail "no question when leaving a room whose start is on its way"
shot 09_leave_question 0.3
eval "$(xdotool getwindowgeometry --prefix Q --shell "$QUESTION")"
xdotool mousemove $((QX + 111)) $((QY + 223)) click 1
sleep 5
shot 10_left 0
ctl recorded | python3 -c '
import json, sys
rs = json.load(sys.stdin)["requests"][int(sys.argv[1]):]
paths = [r["path"] for r in rs]
releases = [r["body"] for r in rs if r["path"] == "game/logic/release"]
steer = [p for p in paths if p.startswith("game/logic/rocker")]
starts = [r["body"] for r in rs if r["path"] == "game/logic/start"]
print("game_e2e: after leaving: starts %s releases %s steering %d" % (starts, releases, len(steer)))
ok = starts == ["id=101"] and releases and all(r.startswith("id=101&") for r in releases) and not steer
sys.exit(0 if ok else 1)' "$FROM" || fail "the left start was not given back"
AFTER="$(rich)"
echo "game_e2e: coins and coupons before $BEFORE, after $AFTER"
[ "$AFTER" = "$BEFORE" ] || fail "the coins were not given back ($BEFORE -> $AFTER)"
# Neither machine runs a game: both free at the service, the player's
# window shows the start bar of the new room.
for room in 101 102; do
  STATE="$(curl -s "$BASE/_live/video/claw?serial=$((712190000 + 2 * room))" | python3 -c 'import json, sys; print(json.load(sys.stdin)["playing"])')"
  [ "$STATE" = False ] || fail "room $room still has a player"
done
echo "game_e2e: pass"
