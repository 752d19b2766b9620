#!/usr/bin/env bash
# scripts/setup on a machine where packages are missing, as root, as a user
# with sudo and as a user without it. dpkg-query, id, sudo and apt-get are
# stand-ins on a private PATH that record what they were asked to do.
set -uo pipefail
SETUP="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

# Builds the private PATH: $1 the uid `id -u` reports, $2 "sudo" or "".
make_bin() {
  local bin="$WORK/bin"
  rm -rf "$bin"; mkdir -p "$bin"
  for tool in grep cat; do ln -s "$(command -v $tool)" "$bin/$tool"; done
  printf '#!%s\nexit 1\n' "$BASH" >"$bin/dpkg-query"   # nothing is installed
  # No foreign architecture yet; adding one is recorded.
  printf '#!%s\n[ "$1" = --print-foreign-architectures ] && exit 0\necho "dpkg $*" >>"%s/calls"\n' \
    "$BASH" "$WORK" >"$bin/dpkg"
  printf '#!%s\n[ "$1" = -u ] && echo %s\n' "$BASH" "$1" >"$bin/id"
  printf '#!%s\necho "apt-get $*" >>"%s/calls"\n' "$BASH" "$WORK" >"$bin/apt-get"
  if [ "$2" = sudo ]; then
    printf '#!%s\necho "sudo $1" >>"%s/calls"\n"$@"\n' "$BASH" "$WORK" >"$bin/sudo"
  fi
  chmod +x "$bin"/*
}

# name | argument | uid | sudo | expected exit | expected calls (grep) | expected stderr (grep)
cases=(
  "root|--windows|0||0|^apt-get install -y --no-install-recommends .*libcpp-httplib-dev.*wine32:i386|"
  "user with sudo|--windows|1000|sudo|0|^sudo apt-get$|"
  "architecture as root|--windows|0||0|^dpkg --add-architecture i386$|"
  "architecture through sudo|--windows|1000|sudo|0|^sudo dpkg$|"
  "user without sudo|--windows|1000||1|^$|needs root or sudo"
  "client only as root||0||0|^apt-get install -y --no-install-recommends .*libcpp-httplib-dev|"
  "client only without sudo||1000||1|^$|needs root or sudo"
  "unknown argument|--linux|0||2|^$|usage"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case_name arg uid sudo want_rc want_calls want_err <<<"$row"
  make_bin "$uid" "$sudo"
  : >"$WORK/calls"
  PATH="$WORK/bin" "$BASH" "$SETUP" $arg >"$WORK/out" 2>"$WORK/err"
  rc=$?
  [ "$rc" = "$want_rc" ] || fail "exit $rc, expected $want_rc; stderr: $(cat "$WORK/err")"
  if [ "$want_calls" = "^$" ]; then
    [ ! -s "$WORK/calls" ] || fail "ran: $(cat "$WORK/calls")"
  else
    grep -q -- "$want_calls" "$WORK/calls" || fail "calls were: $(cat "$WORK/calls")"
  fi
  # The i386 architecture must be there before the package lists are read.
  if [ "$arg" = --windows ] && grep -q "apt-get update" "$WORK/calls"; then
    arch_line=$(grep -n -- "dpkg --add-architecture i386" "$WORK/calls" | head -1 | cut -d: -f1)
    update_line=$(grep -n -- "apt-get update" "$WORK/calls" | head -1 | cut -d: -f1)
    [ -n "$arch_line" ] && [ "$arch_line" -lt "$update_line" ] \
      || fail "i386 not added before apt-get update: $(cat "$WORK/calls")"
  fi
  # Only the Windows suite brings wine, mingw and the i386 architecture.
  if [ -z "$arg" ] && grep -Eq 'wine|mingw|i386' "$WORK/calls" "$WORK/err"; then
    fail "the client alone asked for the Windows suite's packages: $(cat "$WORK/calls" "$WORK/err")"
  fi
  if [ -n "$want_err" ]; then
    grep -q -- "$want_err" "$WORK/err" || fail "stderr: $(cat "$WORK/err")"
  fi
  if [ "$want_err" = "needs root or sudo" ]; then
    # One line to run as root, naming every missing package (and the
    # architecture first when the Windows suite needs it).
    lines="$(grep -c 'apt-get\|dpkg' "$WORK/err")"
    [ "$lines" = 1 ] || fail "$lines command lines in: $(cat "$WORK/err")"
    if [ "$arg" = --windows ]; then
      grep -Eq '^dpkg --add-architecture i386 && apt-get update && apt-get install -y --no-install-recommends .*g\+\+.*xdotool.*wine32:i386' \
        "$WORK/err" || fail "no root line in: $(cat "$WORK/err")"
    else
      grep -Eq '^apt-get update && apt-get install -y --no-install-recommends .*g\+\+.*xdotool' "$WORK/err" \
        || fail "no root line in: $(cat "$WORK/err")"
    fi
  fi
done
[ "$failures" -eq 0 ] && echo "all setup cases pass"
exit $((failures > 0))
