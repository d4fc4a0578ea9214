#!/usr/bin/env bash
# A package built to always show the temporary-drive note asks before it
# extracts, even with room to spare. No to the note cancels the setup: exit
# code 1602 (cancelled by the user, not 112: space was not short), nothing
# extracted, no engine, no folder left. With /hide the note is not shown and
# the setup runs through to its engine.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
rec=$work/rec.txt
before=$(setup_folders)
make_setup "$work/Note.exe" "$work/files" "/record=$(winpath "$rec") /remove-atom /exit=7" --always-temp-note
drive=$(winpath "$(prefix_temp)" | cut -c1)

# --- No to the note ---------------------------------------------------------------------
"$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/box.txt")" --key N \
  --shot "$(winpath "$artifacts/temp-note-box.png")" &
ctl=$!
rc=$(kwinctl_run 120 "$build" "$(winpath "$work/Note.exe")" | sed -n 's/^exit=//p')
wait "$ctl" || fail "no temporary-drive note (exit code $rc)"
box=$(tr -d '\r' <"$work/box.txt")
echo "$box"
grep -q '^title=Confirm$' <<<"$box" || fail "the note is not a question"
grep -q "Kelpix will extract files to your Temp Drive ($drive:)" <<<"$box" || fail "the note does not name the temporary drive $drive:"
grep -q 'Limited Free Space' <<<"$box" && fail "the note speaks of limited space on a roomy drive"
grep -q 'Continue with Setup?' <<<"$box" || fail "the note does not ask whether to go on"
grep -q 'button=&Yes' <<<"$box" && grep -q 'button=&No' <<<"$box" || fail "not a Yes/No question"
[ "$rc" = 1602 ] || fail "exit code $rc after No to the temporary-drive note, expected 1602"
[ -f "$rec" ] && fail "the engine ran after No"
wait_for 10 no_new_setup_folder "$before" \
  || fail "temporary folder left after No: $(setup_folders)"

# --- hidden: no note, the engine runs -----------------------------------------------------
"$WINE" "$build/kwinctl.exe" answer-box --timeout 60000 --out "$(winpath "$work/hidden-box.txt")" --key N &
ctl=$!
rc=$(kwinctl_run 120 "$build" "$(winpath "$work/Note.exe")" /hide | sed -n 's/^exit=//p')
[ "$rc" = 7 ] || fail "hidden run: exit code $rc, expected the engine's 7"
[ -f "$rec" ] || fail "hidden run: the engine did not run"
kill "$ctl" 2>/dev/null
wait "$ctl" 2>/dev/null
[ -s "$work/hidden-box.txt" ] && fail "hidden run: a box was shown: $(cat "$work/hidden-box.txt")"
echo PASS
