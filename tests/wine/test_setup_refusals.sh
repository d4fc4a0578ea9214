#!/usr/bin/env bash
# Setups that must not run an engine: a second start of a setup that already
# runs, and a damaged package (the "Bad CRC!" box, nothing started, nothing left).
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
rec=$work/rec.txt

# --- second start while the first one runs ------------------------------------------
# (the first engine stays until the test releases it: a second start that
# waited for the first would wait into its time limit)
rm -f "$work/release"
make_setup "$work/Setup.exe" "$work/files" "/record=$(winpath "$rec") /hold-until=$(winpath "$work/release") /remove-atom"
start_viewer "$work/debug.txt"
"$WINE" "$work/Setup.exe" first &
first=$!
wait_for 20 grep -q '^cmdline=' "$rec" || fail "first setup did not start its engine"
timeout 60 "$WINE" "$work/Setup.exe" second
rc=$?
[ $rc -ne 124 ] || fail "the second start waited for the first one"
[ $rc -eq 0 ] || fail "second start exit code $rc"
kill -0 "$first" 2>/dev/null || fail "the first setup ended before the second start was over"
touch "$work/release"
wait "$first"
first_ended() { tr -d '\r' <"$work/debug.txt" | grep -qE '^[0-9]+ ==== STUB END ====> .* first<$'; }
wait_for 10 first_ended || fail "no exit line of the first setup"
second=$(tr -d '\r' <"$work/debug.txt" | grep -E '^[0-9]+ ==== STUB START ====> .* second<$' | cut -d' ' -f1)
[ -n "$second" ] || fail "no start line of the second setup"
lines=$(tr -d '\r' <"$work/debug.txt" | grep -E "^$second " | sed "s/^$second //")
echo "$lines"
[ "$(grep -c . <<<"$lines")" -eq 3 ] || fail "second setup wrote more than its start, role and exit lines"
grep -q '==== STUB END ====>' <<<"$lines" || fail "no exit line of the second setup"
[ "$(grep -c '^cmdline=' "$rec")" -eq 1 ] || fail "the engine ran more than once"

# --- a damaged package ----------------------------------------------------------------
rm -f "$rec"
# a text that compresses well, so its block is a zlib stream to damage
yes "installer payload line" | head -n 3000 >"$work/files/big.txt"
make_setup "$work/Bad.exe" "$work/files" "/record=$(winpath "$rec")"
stub_size=$(stat -c %s "$build/KelpixStub.exe")
# flip bytes in the middle of the package's blocks, behind the program image
size=$(stat -c %s "$work/Bad.exe")
at=$(( stub_size + (size - stub_size) / 2 ))
printf '\xff\x00\xff\x00\xff\x00\xff\x00' | dd of="$work/Bad.exe" bs=1 seek="$at" conv=notrunc status=none
before=$(setup_folders)
"$WINE" "$build/kwinctl.exe" answer-box --timeout 30000 --out "$(winpath "$work/box.txt")" --key RETURN \
  --shot "$(winpath "$artifacts/error-box.png")" &
ctl=$!
rc=$(exit_code "$work/Bad.exe")
wait "$ctl" || fail "no message box for the damaged package"
tr -d '\r' <"$work/box.txt"
tr -d '\r' <"$work/box.txt" | grep -q '^title=Error$' || fail "the box is not an error box"
[ -s "$artifacts/error-box.png" ] || fail "no picture of the error box"
grep -q 'Bad CRC!' "$work/box.txt" || fail "the box does not say Bad CRC!"
[ -f "$rec" ] && fail "an engine ran from a damaged package"
[ "$rc" = 1620 ] || fail "exit code $rc for a damaged package, expected 1620"
no_new_setup_folder "$before" || fail "temporary folder left behind"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
