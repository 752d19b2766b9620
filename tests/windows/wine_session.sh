#!/usr/bin/env bash
# Makes the wine environment the Windows suite's own before any test runs:
# a wine server that stays up, the prefix booted (its system services
# started) and the desktop held open, all with nothing on their standard
# streams and in a session of their own. Otherwise the first test that
# needs each starts it with that test's output pipe, which ctest then waits
# on until they end, and in that test's process group.
#   wine_session.sh start <wine> <desktop holder> <folder for its marker>
#   wine_session.sh stop <wine>
# WINEPREFIX names the prefix (made here when it does not exist yet).
set -uo pipefail
action="$1"
wine="$2"
wineserver="$(dirname "$wine")/wineserver"

stop() {
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w 2>/dev/null
  return 0
}

case "$action" in
stop)
  stop
  ;;
start)
  holder="$3"
  folder="$4"
  # A server some earlier run left behind may hold its tests' pipes.
  stop
  mkdir -p "$folder" && rm -f "$folder/desktop-held" || exit 1
  # The server will not start in a prefix folder that is not there yet;
  # wineboot fills an empty one.
  mkdir -p "$WINEPREFIX" || exit 1
  setsid -w "$wineserver" -p </dev/null >/dev/null 2>&1 || { echo "the wine server did not start" >&2; exit 1; }
  if ! setsid -w "$wine" wineboot -i </dev/null >/dev/null 2>&1; then
    echo "wineboot failed" >&2
    exit 1
  fi
  cd "$folder" || exit 1
  setsid "$wine" "$holder" </dev/null >/dev/null 2>&1 &
  holder_pid=$!
  # A loaded machine may take long to bring the desktop up: the bound is
  # only there so that a desktop that never comes is reported.
  for _ in $(seq 1 1500); do
    [ -e desktop-held ] && exit 0
    kill -0 "$holder_pid" 2>/dev/null || { echo "the desktop holder ended" >&2; exit 1; }
    sleep 0.1
  done
  echo "no desktop after 150 s" >&2
  exit 1
  ;;
*)
  echo "usage: $0 start|stop <wine> ..." >&2
  exit 2
  ;;
esac
