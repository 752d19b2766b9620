# Sourced by the scripts that need a private X display.
# start_private_display <folder> [screen]: starts Xvfb on a display number
# Xvfb picks itself (so it never collides with another X server), waits until
# it accepts clients, exports DISPLAY and appends its pid to PIDS.
start_private_display() {
  local folder="$1" screen="${2:-1400x1000x24}"
  : >"$folder/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
  local pid=$!
  PIDS+=("$pid")
  # Xvfb writes the number once it is ready for clients.
  for _ in $(seq 1 100); do
    if grep -q '^[0-9][0-9]*$' "$folder/display"; then
      export DISPLAY=":$(head -1 "$folder/display")"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$(basename "$0"): Xvfb did not start:" >&2
  cat "$folder/xvfb.log" >&2
  return 1
}
