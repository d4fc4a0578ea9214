#!/usr/bin/env bash
# A write that fails because the drive is full. The temporary folder lies on
# a 1 MiB file system mounted as drive D:, and no other fixed drive can take
# the setup (a file named C:\TEMP keeps the stub from moving to C:). Started
# with /hide, the stub asks no space question: it extracts, the write of a
# 3 MB file fails with the drive full, the one error box says so, and the run
# ends with 112 (not enough space), without starting the engine and without
# leaving anything in the temporary folder.
# Needs permission to mount a tmpfs (root); skipped otherwise.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
small_temp_drive
rec=$work/rec.txt

mkdir -p "$work/files"
head -c 3000000 /dev/urandom >"$work/files/data.bin"
make_setup "$work/Setup.exe" "$work/files" "/record=$(winpath "$rec") /remove-atom /exit=7"
block_c_temp
[ -z "$(ls -A "$small")" ] || fail "the small drive is not empty before the run"

start_viewer "$work/debug.txt"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/box.txt")" --key RETURN \
  --shot "$(winpath "$artifacts/disk-full-box.png")" &
ctl=$!
# the whole exit code, with the temporary folder on D:
out=$(timeout 120 "$WINE" cmd /c "set TEMP=D:\\&& set TMP=D:\\&& $(winpath "$build/kwinctl.exe") run $(winpath "$work/Setup.exe") /hide" |
  tr -d '\r')
rc=$(sed -n 's/^exit=//p' <<<"$out")
wait "$ctl" || { tr -d '\r' <"$work/debug.txt" | tail -n 20; fail "no error box for the failed write (run: $out)"; }
ctl=""
box=$(tr -d '\r' <"$work/box.txt")
echo "$box"
tr -d '\r' <"$work/debug.txt" | grep 'Setup run:' || true
grep -q '^title=Confirm$' <<<"$box" && fail "a question was asked although the setup was started with /hide"
grep -q '^title=Error$' <<<"$box" || fail "the box is not an error box"
grep -q 'Unable to save Extracted File!' <<<"$box" || fail "the box does not say that a file could not be saved"
grep -q 'D:\\SETUP_[0-9_]*\\' <<<"$box" || fail "the box does not name the file on the full drive"
[ "$rc" = 112 ] || fail "exit code $rc for a write that failed with the drive full, expected 112"
[ -f "$rec" ] && fail "the engine ran although a file could not be written"
wait_for 10 bash -c "[ -z \"\$(ls -A '$small')\" ]" || fail "left behind in the temporary folder: $(ls -A "$small")"
ls -d "$WINEPREFIX"/drive_c/TEMP_* 2>/dev/null && fail "the setup moved to C: although C:\\TEMP is a file"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
