#!/usr/bin/env bash
# Leaving a game for another room while the room list refreshes, clicked
# through the X server: log in through the QR page, play the first machine,
# click the second card, and while the question stands the list refreshes
# (a machine changes hands at the service, and its card shows it); then
# confirm. The machine played is released, the clicked room is the one
# asked for and shown (its card marked, its price on the start bar), and no
# request names a room that does not exist.
# Usage: room_leave_desktop.sh <bin folder> <x_probe> <screenshot folder>
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
source "$HERE/desktop_stack.sh"
source "$HERE/desktop_client.sh"
desktop_test_begin room_leave "$@"

desktop_start "$WORK"
service_start "$WORK" "$BIN"
ctl() { curl -s -X POST "$BASE/_control/$1" -H 'Content-Type: application/json' -d "${2:-{\}}"; }
# Without coupons the start bar shows the room's own price.
ctl user '{"uid":10001,"coupon":0}' >/dev/null
# The game never settles: no result dialog comes up under the question.
ctl result '{"mode":"never"}' >/dev/null
client_start "$WORK" "$BIN"
client_geometry

# What the service was asked from request number $1 on: "path?query?body" lines.
requests_from() {
  ctl recorded | python3 -c '
import json, sys
for r in json.load(sys.stdin)["requests"][int(sys.argv[1]):]:
    print("%s?%s?%s" % (r["path"], r["query"], r.get("body", "")))' "$1"
}
request_count() { ctl recorded | python3 -c 'import json, sys; print(len(json.load(sys.stdin)["requests"]))'; }
# Whether a line from request $1 on starts with $2.
asked_since() { requests_from "$1" | grep "^$2" >/dev/null; }
wait_asked() {
  for _ in $(seq 1 100); do asked_since "$1" "$2" && return 0; sleep 0.1; done
  fail "$3"
}
# absolute <window> <prefix>: the window's own area on the screen.
absolute() {
  local info
  info="$(xwininfo -id "$1")" || return 1
  eval "${2}X=$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")"
  eval "${2}Y=$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")"
  eval "${2}W=$(awk '/Width:/ { print $2 }' <<<"$info")"
  eval "${2}H=$(awk '/Height:/ { print $2 }' <<<"$info")"
}

# Log in: the title bar's 登录, then the QR page's scan button.
xdotool mousemove $((X + 110)) $((Y + 61)) click 1
DLG=""
for _ in $(seq 1 50); do
  for d in $(xdotool search --all --pid "$CLIENT_PID" --onlyvisible --name '^Dialog$' 2>/dev/null || true); do
    absolute "$d" D 2>/dev/null || continue
    if [ "$DW" -ge 600 ] && [ "$DW" -le 800 ]; then DLG="$d"; fi
  done
  [ -n "$DLG" ] && break
  sleep 0.2
done
[ -n "$DLG" ] || fail "no log-in page"
absolute "$DLG" D
logged_in() { cat "$WORK"/client/data/MORVIK/log/*.log 2>/dev/null | grep "common query sid \*\*\*" >/dev/null; }
# The page needs a moment to load; it reacts to a click only after the
# pointer has been over it.
for _ in $(seq 1 15); do
  sleep 2
  logged_in && break
  xdotool mousemove $((DX + 322)) $((DY + 387))
  sleep 0.5
  xdotool click 1
done
logged_in || fail "log-in did not happen"
sleep 3

# The cards (two a row, 162 x 164) and the start bar's price.
card_at() { echo "162x164+$((X + 48 + 162 * ($1 % 2)))+$((Y + 127 + 164 * ($1 / 2)))"; }
price_at() { echo "130x36+$((X + 470))+$((Y + 694))"; }
# look <name> <card...>: one screenshot; the price and the named cards cut from it.
look() {
  local name="$1" c
  shift
  # Away from every card and button: nothing shows hovered.
  xdotool mousemove $((X + 1000)) $((Y + 790))
  sleep 0.5
  import -window root "$WORK/$name.png"
  convert "$WORK/$name.png" -crop "$(price_at)" +repage "$WORK/${name}_price.png"
  for c in "$@"; do convert "$WORK/$name.png" -crop "$(card_at "$c")" +repage "$WORK/${name}_card$c.png"; done
}
same() { [ "$(compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true)" = 0 ]; }

# look_until_priced <name> <other> <card...>: looks again (20 s at most)
# until its price differs from <other>'s: a busy machine shows a newly
# chosen room's price late, and only a price that never changes fails.
look_until_priced() {
  local name="$1" other="$2"
  shift 2
  for _ in $(seq 1 30); do
    look "$name" "$@"
    same "$WORK/${name}_price.png" "$WORK/${other}_price.png" || return 0
  done
}

# How room 102 (the second card) looks when chosen in peace.
client_geometry
look before 1
FROM="$(request_count)"
xdotool mousemove $((X + 294)) $((Y + 207)) click 1
wait_asked "$FROM" "common/room/info/102?" "a click on the second card did not choose room 102"
look_until_priced calm102 before 1
cp "$WORK/calm102.png" "$OUT/room_leave_calm102.png"
# Back to room 101, the first card: its price and the second card differ.
FROM="$(request_count)"
xdotool mousemove $((X + 132)) $((Y + 207)) click 1
wait_asked "$FROM" "common/room/info/101?" "a click on the first card did not choose room 101"
look_until_priced calm101 calm102 1 4
same "$WORK/calm101_price.png" "$WORK/calm102_price.png" && fail "rooms 101 and 102 show the same price"
same "$WORK/calm101_card1.png" "$WORK/calm102_card1.png" && fail "the second card looks the same chosen or not"

# Play room 101.
FROM="$(request_count)"
xdotool mousemove $((X + 734)) $((Y + 716)) click 1
wait_asked "$FROM" "game/logic/start?" "开始游戏 sent no start"
sleep 1.5
import -window root "$OUT/room_leave_playing.png"

# The second card: the question comes.
xdotool mousemove $((X + 294)) $((Y + 207)) click 1
QUESTION=""
for _ in $(seq 1 50); do
  for d in $(xdotool search --all --pid "$CLIENT_PID" --onlyvisible --name '.*' 2>/dev/null || true); do
    absolute "$d" Q 2>/dev/null || continue
    if [ "$QW" = 420 ] && [ "$QH" = 293 ]; then QUESTION="$d"; fi
  done
  [ -n "$QUESTION" ] && break
  sleep 0.1
done
[ -n "$QUESTION" ] || fail "no question when leaving a game for another room"
FROM="$(request_count)"
# Room 105 (the fifth card) changes hands while the question stands: once
# its card shows it, the list has been refreshed under the question.
look question 4
same "$WORK/question_card4.png" "$WORK/calm101_card4.png" || fail "the fifth card changed before its room did"
ctl room '{"id":105,"uid":20003}' >/dev/null
REFRESHED=""
for _ in $(seq 1 80); do
  look question 4
  if ! same "$WORK/question_card4.png" "$WORK/calm101_card4.png"; then REFRESHED=1; break; fi
  sleep 0.5
done
[ -n "$REFRESHED" ] || fail "the room list was not refreshed within 40 s"
xdotool search --all --pid "$CLIENT_PID" --onlyvisible --name '.*' 2>/dev/null | grep -x "$QUESTION" >/dev/null \
  || fail "the question closed by itself"
cp "$WORK/question.png" "$OUT/room_leave_question_refreshed.png"

# 确认.
absolute "$QUESTION" Q
xdotool mousemove $((QX + 111)) $((QY + 223)) click 1
# The room's latest catches are asked for right after the release, whichever
# room the client then takes itself for.
for _ in $(seq 1 100); do asked_since "$FROM" common/room/wawa/ && break; sleep 0.1; done
sleep 1.5
look left 1
cp "$WORK/left.png" "$OUT/room_leave_left.png"
requests_from "$FROM" >"$WORK/asked.txt"
echo "room_leave_desktop: asked after the question: $(cut -d'?' -f1 "$WORK/asked.txt" | tr '\n' ' ')"
FAULTS=()
grep -q '^game/logic/release?[^?]*?id=101&' "$WORK/asked.txt" || FAULTS+=("the machine of room 101 was not released")
if grep -E '(^|/)-1(/|\?)|\?id=-1(&|$)' "$WORK/asked.txt"; then FAULTS+=("a request names room -1"); fi
for want in common/room/info/102 common/wawa/info/2 common/room/wawa/102/1; do
  grep -q "^$want?" "$WORK/asked.txt" || FAULTS+=("room 102 was not asked for ($want)")
done
same "$WORK/left_price.png" "$WORK/calm102_price.png" || FAULTS+=("the start bar does not show room 102's price")
same "$WORK/left_card1.png" "$WORK/calm102_card1.png" || FAULTS+=("the second card is not marked as chosen")
[ ${#FAULTS[@]} = 0 ] || fail "$(IFS=';'; echo "${FAULTS[*]}")"
echo "room_leave_desktop: ok"
