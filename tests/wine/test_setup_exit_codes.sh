#!/usr/bin/env bash
# Every way a setup run can fail ends with its own exit code, so that a
# scripted or hidden install can tell that nothing was installed:
#   1620 damaged package (here: a setup file cut short, as by an interrupted
#        download), with the "Bad CRC!" box
#   1603 a file could not be written (a file and a folder of one name), with the error
#        box under the package's own "Error" caption
#   1627 the engine could not be started
#   1602 the user closed the window during extraction: no engine, no folder left
# and when the engine ran, its own code, whatever it is.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
rec=$work/rec.txt
start_viewer "$work/debug.txt"
before=$(setup_folders)

# --- the engine's own code passes through in full -------------------------------------
make_setup "$work/Ok.exe" "$work/ok" "/record=$(winpath "$rec") /exit=1603"
[ "$(exit_code "$work/Ok.exe")" = 1603 ] || fail "the engine's exit code 1603 did not pass through"

# --- cut short: the stamp points past the end of the file --------------------------------
rm -f "$rec"
mkdir -p "$work/cut"
head -c 300000 /dev/urandom >"$work/cut/data.bin"
make_setup "$work/Cut.exe" "$work/cut" "/record=$(winpath "$rec")"
size=$(stat -c %s "$work/Cut.exe")
truncate -s $((size - 100000)) "$work/Cut.exe"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 30000 --out "$(winpath "$work/box.txt")" --key RETURN &
ctl=$!
rc=$(exit_code "$work/Cut.exe")
wait "$ctl" || fail "no message box for a setup file cut short"
tr -d '\r' <"$work/box.txt"
# (the package's language table is cut off with it: the caption is the default)
tr -d '\r' <"$work/box.txt" | grep -q '^title=Error$' || fail "not an error box"
grep -q 'Bad CRC!' "$work/box.txt" || fail "the box does not say Bad CRC!"
[ "$rc" = 1620 ] || fail "exit code $rc for a setup file cut short, expected 1620"
[ -f "$rec" ] && fail "an engine ran from a setup file cut short"

# --- a file Windows will not write: the error box, then 1603 ------------------------------
# "X" and the folder "x" are two names here but one on Windows: one of them
# cannot be written there
mkdir -p "$work/refused/x"
echo "a file" >"$work/refused/X"
echo "in a folder" >"$work/refused/x/y.txt"
langs=$work/langs.ini
printf '[English]\r\nError=Setup problem\r\n' >"$langs"
make_setup "$work/Refused.exe" "$work/refused" "/record=$(winpath "$rec")" --languages "$langs"
rm -f "$work/box.txt"
"$WINE" "$build/kwinctl.exe" answer-box --timeout 30000 --out "$(winpath "$work/box.txt")" --key RETURN &
ctl=$!
rc=$(exit_code "$work/Refused.exe")
wait "$ctl" || fail "no message box for a refused file"
tr -d '\r' <"$work/box.txt"
grep -q 'Unable to save Extracted File!' "$work/box.txt" || fail "the box does not say the file was not saved"
tr -d '\r' <"$work/box.txt" | grep -q '^title=Setup problem$' || fail "the box does not carry the package's Error caption"
[ "$rc" = 1603 ] || fail "exit code $rc for a refused file, expected 1603"
[ -f "$rec" ] && fail "an engine ran with a file missing"

# --- an engine that is not a program: 1627 --------------------------------------------
mkdir -p "$work/noexe"
make_setup "$work/NoExe.exe" "$work/noexe" "/record=$(winpath "$rec")"
# (make_setup put the test engine in; the package is rebuilt with text instead)
echo "not a program" >"$work/noexe/Engine.exe"
pack build --stub "$(pack_path "$build/KelpixStub.exe")" --files "$(pack_path "$work/noexe")" --engine Engine.exe \
  -q -o "$(pack_path "$work/NoExe.exe")" || fail "kelpix-pack build NoExe.exe"
rc=$(exit_code "$work/NoExe.exe" /hide)
[ "$rc" = 1627 ] || fail "exit code $rc for an engine that cannot start, expected 1627"

# --- closed during extraction: stops, starts nothing, removes its folder, 1602 -----------
# 3000 files: the close request goes out once the first ones are in the new
# folder, while most are still to be written, and the stub says how many it
# had written when it stopped
mkdir -p "$work/many"
head -c 24000000 /dev/urandom | split -b 8000 - "$work/many/part_"
total=$(ls "$work/many" | wc -l)
make_setup "$work/Many.exe" "$work/many" "/record=$(winpath "$rec")"
cls=$(winpath "$work/Many.exe")
before=$(setup_folders)
exit_code "$work/Many.exe" >"$work/many.rc" &
runner=$!
new_folder() { comm -13 <(printf '%s\n' "$before") <(setup_folders) | head -n 1; }
extracting() { local f; f=$(new_folder); [ -n "$f" ] && [ "$(ls "$f" | grep -c '^part_')" -ge 20 ]; }
wait_for 60 extracting || fail "extraction did not begin"
"$WINE" "$build/kwinctl.exe" send --class "$cls" --msg 16 >/dev/null \
  || fail "the close request was not answered"   # WM_CLOSE
wait "$runner"
rc=$(cat "$work/many.rc")
tr -d '\r' <"$work/debug.txt" | grep -E 'Extraction stopped|UnCompressTime|Setup run' | tail -n 3
[ "$rc" = 1602 ] || fail "exit code $rc after closing during extraction, expected 1602"
[ -f "$rec" ] && fail "an engine ran although the window was closed during extraction"
written=$(tr -d '\r' <"$work/debug.txt" | sed -n 's/.*Extraction stopped by a close request after \([0-9]*\) files$/\1/p' | tail -n 1)
[ -n "$written" ] || fail "the stub did not say that the close request stopped its extraction"
[ "$written" -lt "$total" ] || fail "the close request came after all $total files were written"
wait_for 10 no_new_setup_folder "$before" \
  || fail "temporary folder left after closing during extraction: $(setup_folders)"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
