# Sourced by the scripts that need a private X display.
#
# xvfb_launch <folder> [screen]: starts Xvfb on a display number it picks
# itself (so it never collides with another X server), waits until it
# accepts clients, exports DISPLAY and sets XVFB_PID.
# The server does not reset when its last client leaves: a reset drops the
# connections that arrive meanwhile, so a window manager starting while a
# probe disconnects would be turned away.
xvfb_launch() {
  local folder="$1" screen="${2:-1400x1000x24}" pid
  XVFB_PID=""
  : >"$folder/display"
  Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
  pid=$!
  # Xvfb writes the number once it is ready for clients.
  for _ in $(seq 1 200); do
    if grep -q '^[0-9][0-9]*$' "$folder/display"; then
      XVFB_PID=$pid
      export DISPLAY=":$(head -1 "$folder/display")"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$pid" 2>/dev/null || true
  echo "$(basename "$0"): Xvfb did not start:" >&2
  cat "$folder/xvfb.log" >&2
  return 1
}

# start_private_display <folder> [screen]: xvfb_launch, and its pid appended
# to PIDS.
start_private_display() {
  xvfb_launch "$@" || return 1
  PIDS+=("$XVFB_PID")
}

# start_desktop: on the current display, a window manager (openbox), a
# system-tray host (trayer) and a compositor (xcompmgr), as a desktop has;
# appends their pids to PIDS and sets COMPOSITOR_PID. The client follows a
# compositor that starts or stops later; the tray must be there first.
start_desktop() {
  openbox --sm-disable >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --transparent false --tint 0x303030 >/dev/null 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 100); do
    [ -n "$(xdotool search --classname '^trayer$' 2>/dev/null || true)" ] && break
    sleep 0.1
  done
  start_compositor
}
start_compositor() {
  xcompmgr >/dev/null 2>&1 &
  COMPOSITOR_PID=$!
  PIDS+=("$COMPOSITOR_PID")
}
stop_compositor() {
  if [ -n "${COMPOSITOR_PID:-}" ]; then
    kill "$COMPOSITOR_PID" 2>/dev/null || true
    wait "$COMPOSITOR_PID" 2>/dev/null || true
  fi
  COMPOSITOR_PID=""
}
