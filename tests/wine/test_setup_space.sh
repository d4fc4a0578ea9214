#!/usr/bin/env bash
# A temporary drive with too little space: a small file system mounted as
# drive D: and used as TEMP. With no roomier fixed drive to move to (a file
# named C:\TEMP keeps the stub from probing C:), the stub asks the space
# question; No ends without extraction and without engine. Without the file,
# C: has room: the setup moves to a private C:\TEMP_<number> folder and
# leaves nothing on C: afterwards.
# Needs permission to mount a tmpfs (root); skipped otherwise.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
small_temp_drive
rec=$work/rec.txt

mkdir -p "$work/files"
head -c 3000000 /dev/urandom >"$work/files/data.bin"
make_setup "$work/Setup.exe" "$work/files" "/record=$(winpath "$rec") /remove-atom"
block_c_temp

start_viewer "$work/debug.txt"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 20000 --out "$(winpath "$work/box.txt")" --key N \
  --shot "$(winpath "$artifacts/question-box.png")" &
ctl=$!
"$WINE" cmd /c "set TEMP=D:\\&& set TMP=D:\\&& $(winpath "$work/Setup.exe")"
rc=$?
wait "$ctl" || { tr -d "\r" <"$work/debug.txt"; fail "no space question"; }
# No to the limited-space question: "not enough space" (ERROR_DISK_FULL)
[ $rc -eq 112 ] || fail "exit code $rc after No to the space question, expected 112"
tr -d '\r' <"$work/box.txt"
box=$(tr -d '\r' <"$work/box.txt")
grep -q '^title=Confirm$' <<<"$box" || fail "not a question"
grep -q 'Limited Free Space on your Temp Drive! (D:)' <<<"$box" || fail "the question does not name the short drive"
# the need on a drive with 4096-byte clusters, in megabytes with two decimals
need=$(stat -c %s "$work/files/data.bin" "$work/files/Engine.exe" |
  awk '{ s += int(($1 + 4095) / 4096) * 4096 } END { printf "%.2f", s / 1048576 }')
grep -q "Estimated space required on your Temp drive is:.*$need MB" <<<"$box" || fail "need of $need MB not shown"
grep -q "Free space available on your Temp drive is:.*1\.00 MB" <<<"$box" || fail "free space of 1.00 MB not shown"
grep -q 'button=&Yes' <<<"$box" && grep -q 'button=&No' <<<"$box" || fail "not a Yes/No question"
[ -f "$rec" ] && fail "the engine ran after No"
[ -z "$(ls -A "$small")" ] || fail "files extracted to the small drive after No: $(ls -A "$small")"

# --- the same setup when C: has room: it moves to a private folder there ------------
rm -f "$blocker"
"$WINE" cmd /c "set TEMP=D:\\&& set TMP=D:\\&& $(winpath "$work/Setup.exe")"
cmd=$(tr -d '\r' <"$rec" 2>/dev/null | grep '^cmdline=')
echo "$cmd"
[[ "$cmd" =~ ^cmdline=\"C:\\TEMP_[0-9]+\\Engine\.exe\" ]] || fail "the setup did not move to C:\\TEMP_<number>"
ls -d "$WINEPREFIX"/drive_c/TEMP* 2>/dev/null && fail "folders left on C: after the run"
echo PASS
