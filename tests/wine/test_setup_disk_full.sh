#!/usr/bin/env bash
# A write that fails because the drive is full. The temporary folder lies on
# a 1 MiB file system mounted as drive D:, and no other fixed drive can take
# the setup (a file named C:\TEMP keeps the stub from moving to C:). Started
# with /hide, nobody is at the screen: the stub asks no space question, the
# write of a 3 MB file fails with the drive full, no box and no window at all
# appear, the debug output says what the box would have said (with the
# write's own reason), and the run ends
# with 112 (not enough space) at once, without starting the engine and
# without leaving anything in the temporary folder.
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
# the whole exit code, with the temporary folder on D:, and the stub's windows
out=$(timeout 120 "$WINE" cmd /c "set TEMP=D:\\&& set TMP=D:\\&& $(winpath "$build/kwinctl.exe") run-watched --limit 60000 $(winpath "$work/Setup.exe") /hide" |
  tr -d '\r')
echo "$out"
rc=$(sed -n 's/^exit=//p' <<<"$out")
[ "$rc" != timeout ] || fail "the hidden setup still ran after 60 s"
grep -q '^window=' <<<"$out" && fail "windows shown with nobody at the screen: $(grep '^window=' <<<"$out")"
unshown() { tr -d '\r' <"$work/debug.txt" | grep 'No box shown (unattended): '; }
wait_for 10 unshown || { tr -d '\r' <"$work/debug.txt" | tail -n 20; fail "no debug line for the failed write"; }
line=$(unshown)
echo "$line"
tr -d '\r' <"$work/debug.txt" | grep 'Setup run:' || true
grep -q 'Confirm: ' <<<"$line" && fail "a question was asked although the setup was started with /hide"
grep -q 'Unable to save Extracted File!' <<<"$line" || fail "the line does not say that a file could not be saved"
grep -q 'D:\\SETUP_[0-9_]*\\' <<<"$line" || fail "the line does not name the file on the full drive"
# the reason is the failed write's own (the system's text for ERROR_DISK_FULL),
# taken at the write, not that of a call made after it
grep -Eq 'Unable to save Extracted File! (Disk full|There is not enough space on the disk)' <<<"$line" ||
  fail "the line does not give the failed write's own reason"
[ "$rc" = 112 ] || fail "exit code $rc for a write that failed with the drive full, expected 112"
[ -f "$rec" ] && fail "the engine ran although a file could not be written"
wait_for 10 bash -c "[ -z \"\$(ls -A '$small')\" ]" || fail "left behind in the temporary folder: $(ls -A "$small")"
ls -d "$WINEPREFIX"/drive_c/TEMP_* 2>/dev/null && fail "the setup moved to C: although C:\\TEMP is a file"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
