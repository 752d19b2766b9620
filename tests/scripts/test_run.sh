#!/usr/bin/env bash
# scripts/run without a display starts its own Xvfb and desktop; what that
# desktop writes (the window manager's log) stays in the run's own folder and
# leaves the home of whoever runs it as it was. The build, the package check,
# the stand-in service and the client are stand-ins on a private PATH and
# build folder; Xvfb, openbox, trayer and xcompmgr are the real ones.
set -uo pipefail
RUN="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

mkdir -p "$WORK/bin" "$WORK/build/bin"
printf '#!%s\nexit 0\n' "$BASH" >"$WORK/bin/cmake"
printf '#!%s\necho "install ok installed"\n' "$BASH" >"$WORK/bin/dpkg-query"
printf '#!%s\necho "listening on 127.0.0.1"\nexec sleep 600\n' "$BASH" >"$WORK/build/bin/standin-service"
# The client records what the run's folder (beside its service.ini) holds
# once the desktop is up, and ends the run.
printf '#!%s\nfind "$(dirname "$MORVIK_SERVICE_INI")" -type f >"%s/during"\n' \
  "$BASH" "$WORK" >"$WORK/build/bin/morvik32"
chmod +x "$WORK/bin"/* "$WORK/build/bin"/*

# name | the user's XDG_CACHE_HOME ("" for unset)
cases=(
  "default cache folder|"
  "cache folder of the user's own|usercache"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case_name cache <<<"$row"
  rm -rf "$WORK/home" "$WORK/usercache" "$WORK/tmp" "$WORK/during"
  mkdir -p "$WORK/home" "$WORK/usercache" "$WORK/tmp"
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
    ${cache:+XDG_CACHE_HOME="$WORK/$cache"} \
    HOME="$WORK/home" TMPDIR="$WORK/tmp" PATH="$WORK/bin:$PATH" \
    MORVIK_BUILD_DIR="$WORK/build" MORVIK_PORT=1 \
    "$BASH" "$RUN" >"$WORK/out" 2>&1
  rc=$?
  [ "$rc" = 0 ] || fail "exit $rc: $(cat "$WORK/out")"
  grep -q 'started Xvfb' "$WORK/out" || fail "no private display: $(cat "$WORK/out")"
  # The window manager did write its log, into the run's folder.
  grep -q '/openbox\.log$' "$WORK/during" 2>/dev/null \
    || fail "no openbox log in the run's folder: $(cat "$WORK/during" 2>/dev/null)"
  left="$(find "$WORK/home" "$WORK/usercache" -mindepth 1)"
  [ -z "$left" ] || fail "the run wrote into the user's folders: $left"
  left="$(find "$WORK/tmp" -mindepth 1)"
  [ -z "$left" ] || fail "the run's folder was left behind: $left"
done
[ "$failures" -eq 0 ] && echo "all run cases pass"
exit $((failures > 0))
