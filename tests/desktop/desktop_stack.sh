# Sourced by tests and scripts that need a desktop as users have one: a
# private Xvfb display with a window manager (openbox), a system-tray host
# (trayer) and a compositor (xcompmgr).
#
#   desktop_start <folder> [screen]   starts all four, waits until each is
#                                     ready, exports DISPLAY
#   compositor_start / compositor_stop
#   desktop_stop                      ends them: call it from the exit trap
#
# The stack also ends when the sourcing shell dies without running its exit
# trap (killed by a test runner's time limit): a watcher ends it then.
# X_PROBE must name the x_probe tool (built with the tests).

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/display.sh"

DESKTOP_PIDS=()
DESKTOP_COMPOSITOR=""
DESKTOP_WATCHER=""
DESKTOP_SCREEN=0

desktop_fail() { echo "desktop: $*" >&2; return 1; }

desktop_start() {
  local folder="$1" screen="${2:-1600x1000x24}"
  [ -x "${X_PROBE:-}" ] || desktop_fail "X_PROBE does not name the x_probe tool" || return 1
  for tool in Xvfb openbox trayer xcompmgr xdotool xwininfo xprop import; do
    command -v "$tool" >/dev/null || desktop_fail "$tool is missing (scripts/setup installs it)" || return 1
  done
  DESKTOP_DIR="$folder"
  # A signal ends the shell through its exit trap, which stops the stack.
  trap 'exit 143' TERM
  trap 'exit 130' INT
  xvfb_launch "$folder" "$screen" || { desktop_fail "Xvfb did not start"; return 1; }
  DESKTOP_PIDS+=("$XVFB_PID")
  desktop_record_pids
  desktop_watch

  openbox --sm-disable >"$folder/openbox.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  desktop_record_pids
  desktop_wait_wm || return 1

  trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --transparent false --tint 0x303030 >"$folder/trayer.log" 2>&1 &
  DESKTOP_PIDS+=($!)
  desktop_record_pids
  "$X_PROBE" wait-owner "_NET_SYSTEM_TRAY_S$DESKTOP_SCREEN" present 20 \
    || { cat "$folder/trayer.log" >&2; desktop_fail "the tray host did not start"; return 1; }

  compositor_start
}

# The window manager is ready once it names itself on the root window.
desktop_wait_wm() {
  for _ in $(seq 1 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then return 0; fi
    sleep 0.05
  done
  cat "$DESKTOP_DIR/openbox.log" >&2
  # Whether the display itself went away under it.
  kill -0 "${DESKTOP_PIDS[0]}" 2>/dev/null || echo "desktop: Xvfb on $DISPLAY is gone" >&2
  cat "$DESKTOP_DIR/xvfb.log" >&2
  desktop_fail "the window manager did not start"
}

compositor_start() {
  [ -z "$DESKTOP_COMPOSITOR" ] || return 0
  xcompmgr >"$DESKTOP_DIR/xcompmgr.log" 2>&1 &
  DESKTOP_COMPOSITOR=$!
  desktop_record_pids
  "$X_PROBE" wait-owner "_NET_WM_CM_S$DESKTOP_SCREEN" present 20 \
    || { cat "$DESKTOP_DIR/xcompmgr.log" >&2; desktop_fail "the compositor did not start"; return 1; }
}

compositor_stop() {
  [ -n "$DESKTOP_COMPOSITOR" ] || return 0
  kill "$DESKTOP_COMPOSITOR" 2>/dev/null || true
  wait "$DESKTOP_COMPOSITOR" 2>/dev/null || true
  DESKTOP_COMPOSITOR=""
  "$X_PROBE" wait-owner "_NET_WM_CM_S$DESKTOP_SCREEN" absent 20 || desktop_fail "the compositor did not stop"
}

# Ends the stack when this shell goes away without its exit trap.
desktop_watch() {
  local shell=$$ pids_file="$DESKTOP_DIR/desktop.pids"
  ( trap '' HUP INT TERM
    while kill -0 "$shell" 2>/dev/null; do sleep 1; done
    [ -f "$pids_file" ] && kill $(cat "$pids_file") 2>/dev/null ) >/dev/null 2>&1 &
  DESKTOP_WATCHER=$!
}

desktop_record_pids() {
  [ -n "${DESKTOP_DIR:-}" ] && [ -d "$DESKTOP_DIR" ] \
    && echo "${DESKTOP_PIDS[*]} $DESKTOP_COMPOSITOR" >"$DESKTOP_DIR/desktop.pids"
  return 0
}

desktop_stop() {
  compositor_stop 2>/dev/null || true
  local p
  # Newest first: the tray host and the manager before their display.
  for ((i = ${#DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do
    p="${DESKTOP_PIDS[$i]}"
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  DESKTOP_PIDS=()
  [ -z "$DESKTOP_WATCHER" ] || kill "$DESKTOP_WATCHER" 2>/dev/null || true
  DESKTOP_WATCHER=""
}
