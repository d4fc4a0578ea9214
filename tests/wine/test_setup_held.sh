#!/usr/bin/env bash
# What a running setup holds against the other programs of its user (Wine
# enforces sharing modes, not access lists):
#   - its own file: renaming it, or writing into it, fails while it runs, and
#     works again once it has ended;
#   - its SETUP_ folder: renaming or removing it fails while the engine runs;
#   - the files it extracts are created new: a file put into its SETUP_
#     folder before the stub writes that name is never written into; the run
#     ends with 1603 and starts nothing.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir
rec=$work/rec.txt
start_viewer "$work/debug.txt"
before=$(setup_folders)
new_folder() { comm -13 <(printf '%s\n' "$before") <(setup_folders) | head -n 1; }

# --- the setup and its folder while the engine runs ----------------------------------------
make_setup "$work/Setup.exe" "$work/files" "/record=$(winpath "$rec") /hold-until=$(winpath "$work/release") /exit=5"
"$WINE" "$work/Setup.exe" >/dev/null 2>&1 &
runner=$!
wait_for 60 grep -q '^cmdline=' "$rec" || fail "the engine did not start"
folder=$(new_folder)
[ -n "$folder" ] || fail "no SETUP_ folder"
wfolder=$(winpath "$folder")
# each attempt by a Windows program of the same user
"$WINE" cmd /c "ren $(winpath "$work/Setup.exe") Other.exe" >/dev/null 2>&1
[ -f "$work/Setup.exe" ] && [ ! -e "$work/Other.exe" ] || fail "the running setup was renamed"
"$WINE" cmd /c "echo x>>$(winpath "$work/Setup.exe")" >/dev/null 2>&1
cmp -s <(tail -c 3 "$work/Setup.exe") <(printf 'x\r\n') && fail "the running setup was written into"
"$WINE" cmd /c "move $wfolder ${wfolder}_moved" >/dev/null 2>&1
[ -d "$folder" ] && [ ! -e "${folder}_moved" ] || fail "the SETUP_ folder was moved while the engine ran"
"$WINE" cmd /c "rd /s /q $wfolder" >/dev/null 2>&1
[ -d "$folder" ] || fail "the SETUP_ folder was removed while the engine ran"
echo "held while running: the setup file and $(basename "$folder")"
touch "$work/release"
wait "$runner"
wait_for 20 bash -c "[ -z \"\$(comm -13 <(printf '%s\n' '$before') <(ls -d '$(prefix_temp)'/SETUP_* 2>/dev/null))\" ]" \
  || fail "the SETUP_ folder stayed after the run"
"$WINE" cmd /c "ren $(winpath "$work/Setup.exe") Other.exe" >/dev/null 2>&1
[ -f "$work/Other.exe" ] || fail "the setup could not be renamed after its run"

# --- a file planted in the SETUP_ folder before the stub writes it ------------------------
# 3000 files named part_aaaa ... : the plant goes in as soon as the folder
# appears, under the name of the last one
rm -f "$rec"
mkdir -p "$work/many"
head -c 12000000 /dev/urandom | split -b 4000 - "$work/many/part_"
last=$(ls "$work/many" | sort | tail -n 1)
make_setup "$work/Many.exe" "$work/many" "/record=$(winpath "$rec")"
before=$(setup_folders)
exit_code "$work/Many.exe" /hide >"$work/many.rc" &
runner=$!
planted=""
for _ in $(seq 3000); do
  f=$(new_folder)
  if [ -n "$f" ]; then
    printf 'planted' >"$f/$last" 2>/dev/null && planted=$f/$last
    break
  fi
  sleep 0.01
done
[ -n "$planted" ] || fail "no SETUP_ folder to plant into"
ls "$(dirname "$planted")" | grep -c '^part_' | sed 's/^/files there when planted: /'
wait "$runner"
rc=$(cat "$work/many.rc")
[ "$rc" = 1603 ] || fail "exit code $rc with a planted file, expected 1603"
[ -f "$rec" ] && fail "an engine ran with a planted file in its folder"
tr -d '\r' <"$work/debug.txt" | grep -q "No box shown (unattended): .*$last.*Unable to save Extracted File!" \
  || fail "the refused write does not name the planted file"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
