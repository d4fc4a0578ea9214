#!/usr/bin/env bash
# Runs inside winerun --shell (bench/solid.sh starts it):
#   solid-session.sh BUILD SOLID_SETUP TINY_SETUP NSIS TINY_NSIS OUT
# Start-to-end times of the solid setup and the tiny one with /hide, and of
# the two NSIS installers installing silently into a new folder (removed
# after each run, outside the time), alternating, best of 3 after a warm-up
# round. Writes "name value" lines to OUT.
set -u
build=$1 solid=$2 tiny=$3 nsis=$4 tinynsis=$5 out=$6
source "$(dirname "$0")/../tests/wine/setup_lib.sh"
work=$(mktemp -d /tmp/kelpix-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
now_ms() { date +%s%3N; }
min() { [ -z "$1" ] || [ "$2" -lt "$1" ] && echo "$2" || echo "$1"; }
run_ms() {  # run_ms PROGRAM ARGS...: start to end
  local t0; t0=$(now_ms)
  "$WINE" "$@" >/dev/null 2>&1
  echo $(( $(now_ms) - t0 ))
}
target=$(winpath "$work")\\nsis
best_stub="" best_tiny="" best_nsis="" best_tinynsis=""
for round in 0 1 2 3; do
  a=$(run_ms "$solid" /hide)
  b=$(run_ms "$tiny" /hide)
  rm -rf "$work/nsis"; c=$(run_ms "$nsis" /S "/D=$target")
  [ -n "$(ls -A "$work/nsis" 2>/dev/null)" ] || { echo "the NSIS installer installed nothing" >&2; exit 1; }
  rm -rf "$work/nsis"; d=$(run_ms "$tinynsis" /S "/D=$target")
  rm -rf "$work/nsis"
  echo "round $round: solid setup ${a} ms, tiny ${b} ms; NSIS ${c} ms, tiny NSIS ${d} ms" >&2
  [ "$round" -eq 0 ] && continue
  best_stub=$(min "$best_stub" "$a"); best_tiny=$(min "$best_tiny" "$b")
  best_nsis=$(min "$best_nsis" "$c"); best_tinynsis=$(min "$best_tinynsis" "$d")
done
{
  echo "stub_ms $best_stub"
  echo "stub_tiny_ms $best_tiny"
  echo "nsis_ms $best_nsis"
  echo "nsis_tiny_ms $best_tinynsis"
} >"$out"
