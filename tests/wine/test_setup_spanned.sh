#!/usr/bin/env bash
# A package spanned over three volumes: the first level copies itself as Y_
# into the temporary folder and restarts; the Y_ copy reads the volumes, runs
# the engine without the span switches, and removes itself and its folder.
# With a volume missing, the disk prompt appears and Cancel ends without engine.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
rec=$work/rec.txt

mkdir -p "$work/files"
head -c 2500000 /dev/urandom >"$work/files/big.bin"
mkdir -p "$work/disk"
make_setup "$work/disk/Setup.exe" "$work/files" "/record=$(winpath "$rec") /remove-atom" \
  --volume-size 1500000 --block-size 300000 --first-volume-001 --spanned
ls "$work/disk"
[ -f "$work/disk/Setup.exe.003" ] && [ ! -f "$work/disk/Setup.exe.004" ] || fail "expected three volumes"
[ -f "$work/disk/Setup.exe" ] || fail "no program for the first disk"

# (folders other tests may have left in the shared prefix are not this test's)
before=$(setup_folders)
# what the Y_ copies leave: nothing, or (run elevated, as under Wine) folders
# that hold only the copy, both removed by the system at the next restart
only_copies_left() {
  local f
  for f in $(setup_folders | grep -vxF -- "$before"); do
    [ "$(ls -A "$f")" = "Y_Setup.exe" ] || return 1
    [ "$(removed_at_restart_count "$(basename "$f")")" -ge 2 ] || return 1
  done
}

start_viewer "$work/debug.txt"
"$WINE" "$work/disk/Setup.exe" /fromuser
rc=$?
[ $rc -eq 0 ] || fail "first level exit code $rc"
wait_for 60 test -f "$rec" || fail "the engine did not run"
cmd=$(grep '^cmdline=' "$rec" | tr -d '\r')
echo "$cmd"
grep -q 'SpanCdLvl' <<<"$cmd" && fail "span level switch passed to the engine"
grep -q 'SpanDiskFName1' <<<"$cmd" && fail "span volume switch passed to the engine"
grep -q '/fromuser' <<<"$cmd" || fail "the first level's arguments were not passed on"
grep -q '/OriginExe="Z:.*\\disk\\Setup.exe"' <<<"$cmd" || fail "/OriginExe is not the first-level program"
grep -q 'Y_Setup.exe' "$work/debug.txt" || fail "no Y_ copy in the debug output"
# the Y_ copy and its folder go away after it ends: the elevated copy runs no
# batch from the temporary folder; it has the system remove both at the next
# restart, and everything else in the folder is gone now
yfolder=$(setup_folders | grep -vxF -- "$before" | head -n 1)
[ -n "$yfolder" ] || fail "no folder of the Y_ copy"
y_removed() { grep -q 'Removed at the next restart: .*Y_Setup.exe' "$work/debug.txt"; }
wait_for 60 y_removed || fail "the Y_ copy did not arrange its removal: $(grep -a 'Y_Setup' "$work/debug.txt" | tail -n 3)"
removed_at_restart "$(basename "$yfolder")\\Y_Setup.exe" || fail "the Y_ copy is not removed at the restart"
# the folder's name: once in the copy's path, once alone
[ "$(removed_at_restart_count "$(basename "$yfolder")")" -ge 2 ] || fail "its folder is not removed at the restart"
[ "$(ls -A "$yfolder")" = "Y_Setup.exe" ] || fail "the Y_ copy's folder holds more than the copy: $(ls -A "$yfolder")"

# --- started twice: each run extracts into a folder of its own ------------------------
# (the first level has no window, so a second start is not refused; before,
# the second run took over the first one's folder and emptied it under its
# running engine)
# The engines stay until the test releases them, once both run at the same time.
rm -f "$rec" "$work/release"
mkdir -p "$work/disk2"
make_setup "$work/disk2/Setup.exe" "$work/files" \
  "/record=$(winpath "$rec") /hold-until=$(winpath "$work/release") /check-file=big.bin /remove-atom" \
  --volume-size 1500000 --block-size 300000 --first-volume-001 --spanned
"$WINE" "$work/disk2/Setup.exe" /run=1
wait_for 60 grep -q '^cmdline=' "$rec" || fail "the first run's engine did not start"
"$WINE" "$work/disk2/Setup.exe" /run=2
two_engines() { [ "$(grep -c '^cmdline=' "$rec" 2>/dev/null)" -ge 2 ]; }
wait_for 60 two_engines || fail "the second run's engine did not start while the first one ran: $(tr -d '\r' <"$rec")"
grep -q '^big.bin=' "$rec" && fail "an engine ended before it was released"
touch "$work/release"
two_checks() { [ "$(grep -c '^big.bin=' "$rec" 2>/dev/null)" -ge 2 ]; }
wait_for 60 two_checks || fail "the two engines did not both finish: $(tr -d '\r' <"$rec")"
tr -d '\r' <"$rec" | grep -E '^(cmdline|big.bin)='
[ "$(grep -c '^big.bin=present' "$rec")" -eq 2 ] || fail "an engine lost its files to the other run"
folders=$(tr -d '\r' <"$rec" | grep '^cmdline=' | grep -o 'SETUP_[0-9_]*' | sort -u | wc -l)
[ "$folders" -eq 2 ] || fail "the two runs shared a folder"
wait_for 60 only_copies_left || fail "folders left after the two runs: $(setup_folders)"

# --- a missing volume: the prompt, then Cancel -------------------------------------------
rm -f "$rec" "$work/disk/Setup.exe.003"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/box.txt")" --key ESCAPE &
ctl=$!
"$WINE" "$work/disk/Setup.exe"
wait "$ctl" || fail "no disk prompt"
tr -d '\r' <"$work/box.txt"
tr -d '\r' <"$work/box.txt" | grep -q 'DISK #3' || fail "the prompt does not ask for disk 3"
wait_for 60 only_copies_left || fail "folder left after the cancelled prompt: $(setup_folders)"
[ -f "$rec" ] && fail "an engine ran although the disk prompt was cancelled"
# the copies' folders wait for a restart that does not come here: they go now,
# so scenarios sharing the prefix do not find them
for f in $(setup_folders | grep -vxF -- "$before"); do
  [ "$(ls -A "$f")" = Y_Setup.exe ] && rm -rf "$f"
done
kill "$VIEWER_PID" 2>/dev/null
echo PASS
