#!/usr/bin/env bash
# A packaged setup runs its engine with the expected command line (the stub's
# switches, then the package's engine arguments, then the user's) in the folder
# it was unpacked into, returns the engine's exit code, leaves no temporary
# folder, and never removes shortcut files that descriptors lying next to it
# name (only an update the agent installs does that).
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir

rec=$work/rec.txt
make_setup "$work/Setup.exe" "$work/files" "/record=$(winpath "$rec") /exit=7 /remove-atom" \
  --info-file Product.info
echo "payload" >"$work/files/readme.txt"

# descriptors planted next to the setup: the installed one names the
# shortcuts, the published one asks to remove them
lnk=$work/Product.lnk; txt=$work/notes.txt
echo x >"$lnk"; echo x >"$txt"
printf '[UnInstall]\r\nStartUpLink=%s\r\nCheckforNewUpdateLink=%s\r\n' "$(winpath "$lnk")" "$(winpath "$txt")" \
  >"$work/Product.original"
printf '[NewSetup]\r\nRemoveStartUpShortcut=1\r\nRemoveCheckForNewUpdateShortcut=1\r\n' >"$work/Product.info"

start_viewer "$work/debug.txt"
before=$(setup_folders)
"$WINE" "$work/Setup.exe" /myarg "/two=a b"
rc=$?
[ $rc -eq 7 ] || fail "stub exit code $rc, engine exited with 7"

cmd=$(grep '^cmdline=' "$rec" | tr -d '\r' | sed 's/^cmdline=//')
echo "engine command line: $cmd"
[[ "$cmd" =~ ^\"(C:\\users\\[^\\]+\\Temp\\SETUP_[0-9]+_[0-9]+)\\Engine\.exe\"\ /TH_ID=_[0-9]+\ /OriginExe=\"Z:[^\"]*\\Setup\.exe\"\ /record=.*\ /exit=7\ /remove-atom\ /myarg\ \"/two=a\ b\"$ ]] \
  || fail "unexpected engine command line: $cmd"
unpacked=${BASH_REMATCH[1]}
cwd=$(grep '^cwd=' "$rec" | tr -d '\r' | sed 's/^cwd=//')
[ "$cwd" = "$unpacked" ] || fail "the engine's working folder is '$cwd', not the folder it was unpacked into ($unpacked)"
grep -q "==== WinExec(Engine.exe) >>" "$work/debug.txt" || fail "no engine start line in the debug output"
no_new_setup_folder "$before" || fail "temporary folder left behind: $(setup_folders)"
[ -f "$lnk" ] || fail "a plain setup removed a shortcut named by descriptors lying next to it"
[ -f "$txt" ] || fail "a plain setup removed a file named by descriptors lying next to it"

# an engine that does not remove the atom: no success, shortcuts stay
rm -f "$rec"
make_setup "$work/Fail.exe" "$work/files2" "/record=$(winpath "$rec") /exit=3" --info-file Product.info
"$WINE" "$work/Fail.exe"
rc=$?
[ $rc -eq 3 ] || fail "stub exit code $rc, engine exited with 3"
[ -f "$lnk" ] || fail "shortcut removed although the engine did not signal success"

# /hide is passed on and starts the engine hidden; the user's arguments come
# after the package's
rm -f "$rec"
"$WINE" "$work/Setup.exe" /hide
grep -q '^cmdline=.*Engine.exe" /TH_ID=_[0-9]* /OriginExe="[^"]*" /record=.* /remove-atom /hide.$' "$rec" \
  || fail "/hide not passed to the engine last: $(grep '^cmdline=' "$rec")"
# /SpanCdLvl=2 on a setup that is not the spanned restart's Y_ copy: the
# setup file stays where it is
# (a setup that deletes itself has written its delete batch before it ends, and
# the batch goes only after the file: with the setup ended, neither a new
# batch nor a missing file means no delete was ever started)
rm -f "$rec"
batches() { ls "$(prefix_temp)" | grep -i '^_DEL_ME_.*\.BAT$'; }
batches_before=$(batches)
"$WINE" "$work/Setup.exe" /SpanCdLvl=2
grep -q '^cmdline=' "$rec" || fail "no engine run with /SpanCdLvl=2"
[ -f "$work/Setup.exe" ] || fail "the setup deleted its own file after /SpanCdLvl=2"
[ "$(batches)" = "$batches_before" ] || fail "the setup started a delete batch after /SpanCdLvl=2: $(batches)"
# an exit code of 259 (the value that means "still active") ends the wait too
rm -f "$rec"
make_setup "$work/Code259.exe" "$work/files3" "/record=$(winpath "$rec") /exit=259"
timeout 60 "$WINE" "$work/Code259.exe"
rc=$?
# (a Unix exit status keeps the low 8 bits: 259 arrives as 3)
[ $rc -eq $((259 % 256)) ] || fail "exit code 259 of the engine came back as $rc"

# closing the stub window twice while the engine runs: the window goes, the
# engine keeps its files, and the folder is removed once the engine has ended.
# The engine stays until the test releases it, after the window has gone.
rm -f "$rec" "$work/release"
mkdir -p "$work/files4"
echo x >"$work/files4/keep.txt"
make_setup "$work/Close.exe" "$work/files4" \
  "/record=$(winpath "$rec") /hold-until=$(winpath "$work/release") /check-file=keep.txt /exit=5"
before=$(setup_folders)
"$WINE" "$work/Close.exe" &
stub=$!
wait_for 60 grep -q '^cmdline=' "$rec" || fail "the engine did not start"
cls=$(winpath "$work/Close.exe")
window_gone() { "$WINE" "$build/kwinctl.exe" send --class "$cls" --msg 0 >/dev/null 2>&1; [ $? -eq 1 ]; }
window_gone && fail "no stub window while the engine runs"
"$WINE" "$build/kwinctl.exe" send --class "$cls" --msg 16 >/dev/null \
  || fail "the first close request was not answered"   # WM_CLOSE: only stops downloads
"$WINE" "$build/kwinctl.exe" send --class "$cls" --msg 16 >/dev/null \
  || fail "the second close request was not answered"  # WM_CLOSE again: destroys the window
wait_for 30 window_gone || fail "the stub window stayed after the second close request"
kill -0 "$stub" 2>/dev/null || fail "the stub ended before its engine"
grep -q '^keep.txt=' "$rec" && fail "the engine ended before it was released"
touch "$work/release"
wait "$stub"
rc=$?
[ $rc -eq 5 ] || fail "exit code $rc after the close requests, engine exited with 5"
grep -q '^keep.txt=present' "$rec" || fail "the engine's files were removed while it ran"
no_new_setup_folder "$before" || fail "temporary folder left after the close requests"
# a small setup unpacks before its window would be worth reading: no window
# appears at all, watched from before the start until after the end
rm -f "$work/ended" "$work/watching"
"$WINE" "$build/kwinctl.exe" shot --class "$(winpath "$work/Fail.exe")" --timeout 120000 --delay 0 \
  --ready "$(winpath "$work/watching")" --until "$(winpath "$work/ended")" --out "$(winpath "$work/flash.png")" \
  >/dev/null 2>&1 &
watch=$!
wait_for 30 test -e "$work/watching" || fail "the window watcher did not start"
"$WINE" "$work/Fail.exe"
touch "$work/ended"
rc=0; wait "$watch" || rc=$?
[ $rc -eq 3 ] || fail "the window of a small setup was shown (kwinctl shot exit $rc, 3 is no window)"
# a package that takes a while to unpack shows its window, as users see it
# (the window comes after 300 ms of extraction; 6000 small files take well
# over a second even on a fast machine)
python3 - "$work/files5" <<'PY'
import os, sys
for i in range(6000):
    folder = os.path.join(sys.argv[1], "d%02d" % (i // 600))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%d.txt" % i), "w") as f:
        f.write(("line %d of a small file of the setup\n" % i) * 40)
PY
make_setup "$work/Large.exe" "$work/files5" "/exit=0" --activity-bar
rm -f "$work/ended" "$work/watching"
"$WINE" "$build/kwinctl.exe" shot --class "$(winpath "$work/Large.exe")" --delay 200 --timeout 120000 \
  --ready "$(winpath "$work/watching")" --until "$(winpath "$work/ended")" \
  --out "$(winpath "$artifacts/stub-window.png")" &
shot=$!
wait_for 30 test -e "$work/watching" || fail "the window watcher did not start"
"$WINE" "$work/Large.exe"
touch "$work/ended"
wait "$shot" || { tr -d '\r' <"$work/debug.txt" | grep UnCompressTime; fail "the stub window was never shown"; }
[ -s "$artifacts/stub-window.png" ] || fail "no picture of the stub window"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
