#!/usr/bin/env bash
# Runs the online check's tests under wine in a network of their own: a new
# network namespace (loopback only, until a test adds a route) with a wine
# prefix whose server starts there too. Wine answers from its own device
# service, which sees the network of the namespace it was started in: the
# prefix must not be in use outside when this starts.
#   private_network.sh <wine> <prefix> <test program>
# Exit 77 (skipped) where no network namespace can be made.
set -uo pipefail
wine="$1"
prefix="$2"
program="$3"
wineserver="$(dirname "$wine")/wineserver"
if ! unshare --user --map-root-user --net true 2>/dev/null; then
  echo "no network namespace can be made here: skipped"
  exit 77
fi
export WINE="$wine" WINESERVER="$wineserver" WINEPREFIX="$prefix" PROGRAM="$program"
exec unshare --user --map-root-user --net bash -c '
  unset DISPLAY
  status=0
  MORVIK_PRIVATE_NETWORK=1 "$WINE" "$PROGRAM" --gtest_filter=PrivateNetwork.AnswerFollowsTheDefaultRoute || status=1
  # The list manager switched off for this one program only.
  MORVIK_PRIVATE_NETWORK=1 WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};netprofm=" \
    "$WINE" "$PROGRAM" --gtest_filter=PrivateNetwork.ManagerThatCannotBeMadeCountsAsOnline || status=1
  # Its server must not outlive the namespace: the next run would meet it.
  "$WINESERVER" -k
  "$WINESERVER" -w
  exit "$status"'
