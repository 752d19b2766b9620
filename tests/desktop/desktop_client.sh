# Sourced after desktop_stack.sh by the tests that drive the client on the
# desktop stack: the stand-in service and one client against it.
#   service_start <folder> <bin>   exports BASE, MORVIK_SERVICE_INI
#   client_start <folder> <bin>    sets CLIENT_PID and WIN (the main window)
#   client_geometry                sets X Y WIDTH HEIGHT of the main window
#   desktop_test_begin <name> <bin folder> <x_probe> <screenshot folder>
#                                  sets BIN, X_PROBE, OUT, WORK, the exit trap
#                                  and fail (screenshot, log, last lines)
# The caller's exit trap calls desktop_clients_stop before desktop_stop.

DESKTOP_CLIENT_PIDS=()

desktop_test_begin() {
  DESKTOP_TEST="$1"
  BIN="$(realpath "$2")"
  export X_PROBE="$(realpath "$3")"
  OUT="$(realpath -m "$4")"
  mkdir -p "$OUT"
  WORK="$(mktemp -d)"
  trap 'desktop_clients_stop; desktop_stop; rm -rf "$WORK"' EXIT
}

fail() {
  import -window root "$OUT/${DESKTOP_TEST}_failed.png" 2>/dev/null || true
  cp "$WORK/client.out" "$OUT/${DESKTOP_TEST}_failed.log" 2>/dev/null || true
  echo "${DESKTOP_TEST}_desktop: FAIL: $*" >&2
  grep -v DBG "$WORK/client.out" | tail -n 30 >&2 || true
  exit 1
}

service_start() {
  local folder="$1" bin="$2"
  "$bin/standin-service" --port 0 --data-dir "$folder/service" >"$folder/service.out" 2>"$folder/service.err" &
  DESKTOP_CLIENT_PIDS+=($!)
  for _ in $(seq 1 200); do grep -q '^listening on' "$folder/service.out" 2>/dev/null && break; sleep 0.05; done
  BASE="http://$(sed -n 's/^listening on //p' "$folder/service.out" | head -1)"
  [ "$BASE" != "http://" ] || { cat "$folder/service.err" >&2; echo "desktop: no service" >&2; return 1; }
  cat >"$folder/service.ini" <<INI
[api]
base=$BASE/
[hosts]
page=$BASE/
avatar=$BASE/avatar/
image=$BASE/image/
INI
  export MORVIK_SERVICE_INI="$folder/service.ini" MORVIK_LIVE_URL="$BASE"
}

client_start() {
  local folder="$1" bin="$2"
  mkdir -p "$folder/client/data" "$folder/client/run" "$folder/client/home"
  chmod 700 "$folder/client/run"
  if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
  HOME="$folder/client/home" XDG_DATA_HOME="$folder/client/data" XDG_RUNTIME_DIR="$folder/client/run" \
    QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu "$bin/morvik32" >"$folder/client.out" 2>&1 &
  CLIENT_PID=$!
  DESKTOP_CLIENT_PIDS+=("$CLIENT_PID")
  WIN=""
  for _ in $(seq 1 150); do
    WIN="$(main_window "$CLIENT_PID")"
    [ -n "$WIN" ] && break
    kill -0 "$CLIENT_PID" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$WIN" ] || { tail -n 40 "$folder/client.out" >&2; echo "desktop: no client window" >&2; return 1; }
}

# The main window: the window manager manages it (the overlay it does not).
# The window's native children carry its title too, so the name alone
# finds them as well, in no fixed order.
main_window() {
  local w managed
  managed="$(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*' || true)"
  for w in $(xdotool search --pid "$1" --onlyvisible --name '^Quillora$' 2>/dev/null || true); do
    grep -qx "$(printf '0x%x' "$w")" <<<"$managed" && { echo "$w"; return 0; }
  done
  return 0
}

# The comment overlay: the window over the video that bypasses the manager.
overlay_window() {
  local w info
  for w in $(xdotool search --pid "$1" --onlyvisible '' 2>/dev/null || true); do
    info="$(xwininfo -id "$w" 2>/dev/null)" || continue
    [[ "$info" == *"Override Redirect State: yes"* && "$info" == *"Width: 390"* && "$info" == *"Height: 525"* ]] \
      && { echo "$w"; return 0; }
  done
  return 0
}

# Where the server has the window's own area (xdotool's geometry adds the
# window's offset inside the manager's frame).
client_geometry() {
  local info
  info="$(xwininfo -id "$WIN")" || return 1
  X="$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")"
  Y="$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")"
  WIDTH="$(awk '/Width:/ { print $2 }' <<<"$info")"
  HEIGHT="$(awk '/Height:/ { print $2 }' <<<"$info")"
}

desktop_clients_stop() {
  local p
  for p in "${DESKTOP_CLIENT_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${DESKTOP_CLIENT_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  DESKTOP_CLIENT_PIDS=()
}
