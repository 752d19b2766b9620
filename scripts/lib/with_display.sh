#!/usr/bin/env bash
# Runs a command on a private Xvfb display of its own (see xvfb_launch) and
# ends the display after it; the command's status is this script's.
#   with_display.sh <screen> <command> [arguments...]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/display.sh"
screen="$1"
shift
folder="$(mktemp -d)"
watcher=""
cleanup() {
  [ -z "$watcher" ] || kill "$watcher" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && { kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; }
  rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
xvfb_launch "$folder" "$screen" || exit 1
# Killed outright (a runner's time limit), this shell runs no trap: the
# display then ends when a watcher sees the shell gone.
shell=$$
( trap '' HUP INT TERM
  while kill -0 "$shell" 2>/dev/null; do sleep 1; done
  kill "$XVFB_PID" 2>/dev/null
  rm -rf "$folder" ) >/dev/null 2>&1 &
watcher=$!
"$@"
status=$?
exit "$status"
