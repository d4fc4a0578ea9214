#!/usr/bin/env bash
# Runs inside winerun --shell (bench/run.sh starts it):
#   stub-session.sh BUILD PACKAGE NATIVE_PACK SMALL_SETUP OUT TINY_SETUP TINY_NSIS
# 1. Extraction of PACKAGE by the stub under Wine, window shown and with
#    /hide, against the native `kelpix-pack extract` of the same package,
#    alternating, best of 3 after a warm-up round. The stub's figure is its
#    own "UnCompressTime" line (the fixed pauses around extraction excluded).
# 2. Time to engine: from starting SMALL_SETUP to its engine's first line,
#    shown and hidden, best of 3; and the same for the bare engine started
#    by Wine, which is Wine's own start.
# 3. Start to end: TINY_SETUP with its window allowed and with /hide, and the
#    NSIS installer TINY_NSIS, alternating, best of 3 after a warm-up round.
# Writes "name value" lines to OUT.
set -u
build=$1 package=$2 native=$3 small=$4 out=$5 tiny=$6 nsis=$7
source "$(dirname "$0")/../tests/wine/setup_lib.sh"
work=$(mktemp -d /tmp/kelpix-bench.XXXXXX)
trap 'kill "$VIEWER_PID" 2>/dev/null; rm -rf "$work"' EXIT
start_viewer "$work/debug.txt"
now_ms() { date +%s%3N; }
min() { [ -z "$1" ] || [ "$2" -lt "$1" ] && echo "$2" || echo "$1"; }

stub_extract_ms() {  # stub_extract_ms [ARGS]: UnCompressTime of one run
  : >"$work/debug.txt"
  "$WINE" "$package" "$@" >/dev/null 2>&1
  sleep 0.3
  tr -d '\r' <"$work/debug.txt" | sed -n 's/^UnCompressTime: \([0-9]*\) MS$/\1/p' | tail -n 1
}
native_ms() {
  rm -rf "$work/x"
  sync
  local t0; t0=$(now_ms)
  "$native" extract "$package" "$work/x" >/dev/null
  echo $(( $(now_ms) - t0 ))
}

best_native="" best_shown="" best_hidden=""
for round in 0 1 2 3; do
  n=$(native_ms); s=$(stub_extract_ms); h=$(stub_extract_ms /hide)
  echo "round $round: native ${n} ms, stub shown ${s} ms, stub hidden ${h} ms" >&2
  [ "$round" -eq 0 ] && continue
  best_native=$(min "$best_native" "$n"); best_shown=$(min "$best_shown" "$s"); best_hidden=$(min "$best_hidden" "$h")
done
rm -rf "$work/x"

to_engine_ms() {  # to_engine_ms PROGRAM ARGS...: start to the engine's first line
  local rec=$work/rec.txt
  rm -f "$rec"
  local t0; t0=$(now_ms)
  "$WINE" "$@" "/record=$(winpath "$rec")" >/dev/null 2>&1
  local started; started=$(tr -d '\r' <"$rec" 2>/dev/null | sed -n 's/^started=//p' | head -n 1)
  [ -n "$started" ] && echo $(( started - t0 ))
}
best_wine="" best_small_shown="" best_small_hidden=""
for round in 0 1 2 3; do
  w=$(to_engine_ms "$build/testengine.exe"); a=$(to_engine_ms "$small"); b=$(to_engine_ms "$small" /hide)
  echo "round $round: Wine start ${w} ms, small setup to engine ${a} ms shown, ${b} ms hidden" >&2
  [ "$round" -eq 0 ] && continue
  best_wine=$(min "$best_wine" "$w"); best_small_shown=$(min "$best_small_shown" "$a")
  best_small_hidden=$(min "$best_small_hidden" "$b")
done

run_ms() {  # run_ms PROGRAM ARGS...: start to end
  local t0; t0=$(now_ms)
  "$WINE" "$@" >/dev/null 2>&1
  echo $(( $(now_ms) - t0 ))
}
best_nsis="" best_tiny_shown="" best_tiny_hidden=""
for round in 0 1 2 3; do
  n=$(run_ms "$nsis"); a=$(run_ms "$tiny"); b=$(run_ms "$tiny" /hide)
  echo "round $round: NSIS ${n} ms, tiny setup ${a} ms window allowed, ${b} ms hidden" >&2
  [ "$round" -eq 0 ] && continue
  best_nsis=$(min "$best_nsis" "$n"); best_tiny_shown=$(min "$best_tiny_shown" "$a")
  best_tiny_hidden=$(min "$best_tiny_hidden" "$b")
done

{
  echo "native_extract_ms $best_native"
  echo "stub_shown_ms $best_shown"
  echo "stub_hidden_ms $best_hidden"
  echo "wine_start_ms $best_wine"
  echo "small_shown_ms $best_small_shown"
  echo "small_hidden_ms $best_small_hidden"
  echo "nsis_ms $best_nsis"
  echo "tiny_shown_ms $best_tiny_shown"
  echo "tiny_hidden_ms $best_tiny_hidden"
} >"$out"
