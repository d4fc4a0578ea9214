#!/usr/bin/env bash
# The stub's start and exit lines reach the debug viewer window, and a viewer
# that stops answering cannot hang the stub.
# Runs inside winerun --shell; $1 is the Windows build tree.
set -u
build=$1
source "$(dirname "$0")/lib.sh"
wine_find_tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start_viewer() {  # start_viewer OUTFILE [--hang]
  rm -f "$work/ready"
  "$WINE" "$build/kdebugview.exe" --out "$(winpath "$1")" --ready "$(winpath "$work/ready")" "${@:2}" \
    2>>"$work/viewer-errors.txt" &
  VIEWER_PID=$!
  for _ in $(seq 100); do [ -f "$work/ready" ] && return 0; sleep 0.2; done
  fail "viewer did not start"
}

# 1. Lines arrive, whole and in order, with the command line between the marks.
start_viewer "$work/log.txt"
"$WINE" "$build/KelpixStub.exe" first "second arg"
rc=$?
# the bare stub carries no package: no engine to start (1627, cut to 8 bits)
[ $rc -eq $((1627 % 256)) ] || fail "stub exit code $rc"
# (each line is in the file before the stub goes on: the viewer writes it while
# the stub waits for its answer; the stub's last line and the empty one after it
# are looked for a while all the same, so a late line shows as missing)
for _ in $(seq 50); do grep -q 'STUB END' "$work/log.txt" && break; sleep 0.2; done
log=$(tr -d '\r' <"$work/log.txt")
echo "$log"
start=$(grep -E '^[0-9]+ ==== STUB START ====> .*KelpixStub\.exe.* first "second arg"<$' <<<"$log") \
  || fail "no start line"
end=$(grep -E '^[0-9]+ ==== STUB END ====> .*KelpixStub\.exe.* first "second arg"<$' <<<"$log") \
  || fail "no exit line"
[ "${start%% *}" = "${end%% *}" ] || fail "start and exit lines carry different process ids"
# the exit line is followed by an empty line
[ "$(tail -c 5 "$work/log.txt" | od -An -tx1 | tr -d ' \n')" = "3c0d0a0d0a" ] \
  || fail "the exit line is not followed by an empty line"
grep -q 'still exists after its message' "$work/viewer-errors.txt" && fail "atoms left behind"
kill "$VIEWER_PID" 2>/dev/null

# 2. A frozen viewer: the stub still ends, and promptly.
start_viewer "$work/hung.txt" --hang
t0=$(date +%s)
timeout 60 "$WINE" "$build/KelpixStub.exe" hung
rc=$?
t1=$(date +%s)
[ $rc -eq $((1627 % 256)) ] || fail "stub with a frozen viewer: exit code $rc"
[ $((t1 - t0)) -lt 30 ] || fail "stub waited $((t1 - t0))s on a frozen viewer"
echo "PASS"
