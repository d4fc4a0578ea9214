#!/usr/bin/env bash
# winerun's promises, checked with scenarios that misbehave on purpose:
#   - a scenario that passes but leaves a Wine program and a detached Unix
#     program running with its output inherited: winerun ends soon after, its
#     output pipe is not held, the exit code is the scenario's, and the
#     leftover is named on stderr;
#   - a scenario that never ends: winerun ends within its limit, with 124,
#     naming what still ran (the scenario and its Wine program);
#   - nothing of either session is left running afterwards.
# usage: test_winerun_bounds.sh BUILD   (run by ctest, outside winerun)
set -u
build=$1
here=$(cd "$(dirname "$0")/.." && pwd)
winerun=$here/winerun
work=$(mktemp -d /tmp/kelpix-harness.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$work/leaves.sh" <<SCENARIO
source "$here/lib.sh"; wine_find_tools
"\$WINE" "$build/ktestapp.exe" --ready "\$(winpath "$work/app.txt")" &
for _ in \$(seq 150); do [ -f "$work/app.txt" ] && break; sleep 0.2; done
[ -f "$work/app.txt" ] || { echo "the test program did not start"; exit 9; }
setsid sleep 4242 &
echo "scenario output"
exit 3
SCENARIO
cat >"$work/overstays.sh" <<SCENARIO
source "$here/lib.sh"; wine_find_tools
"\$WINE" "$build/ktestapp.exe" --ready "\$(winpath "$work/app2.txt")" &
echo "scenario output"
sleep 4343
SCENARIO

# run NAME LIMIT: winerun on NAME.sh, its output through a pipe whose reader
# ends only when every writer has closed it; sets rc and took (seconds)
run() {
  local start; start=$(date +%s)
  timeout 200 bash -c "'$winerun' --prefix '$build/wineprefix' --timeout $2 --needs '$build/KelpixStub.exe' \
    --shell '$work/$1.sh' 2>'$work/$1.err'; echo \"rc=\$?\"" | cat >"$work/$1.out"
  took=$(( $(date +%s) - start ))
  rc=$(sed -n 's/^rc=//p' "$work/$1.out")
  [ "$rc" = 77 ] && { cat "$work/$1.out"; exit 77; }
  echo "$1: exit $rc after ${took}s"; sed 's/^/  /' "$work/$1.err"
}

run leaves 120
[ "$rc" = 3 ] || fail "leaves: exit code $rc, expected the scenario's 3"
[ "$took" -lt 90 ] || fail "leaves: took ${took}s: something held the session or its output"
grep -q '^scenario output' "$work/leaves.out" || fail "leaves: the scenario's output was not passed on"
grep -q 'still running after the session.s end' "$work/leaves.err" || fail "leaves: the leftover was not reported"
grep -q 'sleep 4242' "$work/leaves.err" || fail "leaves: the report does not name the leftover"

run overstays 60
[ "$rc" = 124 ] || fail "overstays: exit code $rc, expected 124"
[ "$took" -le 65 ] || fail "overstays: took ${took}s with a limit of 60s"
grep -q 'time limit of 60s reached' "$work/overstays.err" || fail "overstays: the time limit was not reported"
grep -q 'sleep 4343' "$work/overstays.err" || fail "overstays: the report does not name the scenario's processes"
grep -qi 'ktestapp.exe' "$work/overstays.err" || fail "overstays: the report does not name the Wine program"

sleep 1
pgrep -f 'sleep 4[23]4[23]' >/dev/null && fail "a scenario's process outlived winerun"
pgrep -f "ktestapp.exe.*$(basename "$work")" >/dev/null && fail "a Wine program outlived winerun"
echo PASS
