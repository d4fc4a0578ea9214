#!/usr/bin/env bash
# The agent control program tells an answer from no answer: against a window
# that reads no messages (a hung agent) send, stop and listen fail with their
# own exit code and a line saying so, and print no result; once the window
# serves its messages again they get its answers; with no window they say so.
set -u
build=$1
source "$(dirname "$0")/setup_lib.sh"
e2e_workdir

ctl() { "$WINE" "$build/kagentctl.exe" "$@" >"$work/out.txt" 2>"$work/err.txt"; echo $? >"$work/rc.txt"; }
rc() { cat "$work/rc.txt"; }
out() { tr -d '\r' <"$work/out.txt"; }
err() { tr -d '\r' <"$work/err.txt"; }

ctl send --agent Hung.exe 7 0 --timeout 2000
[ "$(rc)" = 2 ] || fail "no window: exit code $(rc), expected 2"
grep -q 'no agent window' "$work/err.txt" || fail "no window: no line saying so: $(err)"

# a stand-in agent window whose thread reads nothing until release.txt exists
"$WINE" "$build/ktestapp.exe" --agent-window .AutoUpdate.X_Hung --ready "$(winpath "$work/ready.txt")" \
  --hang-until "$(winpath "$work/release.txt")" &
app=$!
trap 'kill "$app" 2>/dev/null; rm -rf "$work"' EXIT
wait_for 30 test -s "$work/ready.txt" || fail "the stand-in agent did not start"

for cmd in "send --agent Hung.exe 7 5" "stop --agent Hung.exe 0"; do
  ctl $cmd --timeout 2000
  [ "$(rc)" = 3 ] || fail "$cmd to a hung window: exit code $(rc), expected 3 ($(out) $(err))"
  [ -z "$(out)" ] || fail "$cmd to a hung window printed a result: $(out)"
  grep -q 'did not answer within 2000 ms' "$work/err.txt" || fail "$cmd: no line saying so: $(err)"
done
ctl listen --agent Hung.exe --for 20000 --timeout 2000
[ "$(rc)" = 3 ] || fail "listen to a hung window: exit code $(rc), expected 3"
grep -q 'did not answer' "$work/err.txt" || fail "listen: no line saying so: $(err)"

# served again: the same commands get the window's answers
touch "$work/release.txt"
answers() { ctl send --agent Hung.exe 7 5 --timeout 2000; [ "$(rc)" = 0 ] && [ "$(out)" = "result=12" ]; }
wait_for 30 answers || fail "no answer once the window reads its messages: $(rc) $(out) $(err)"
ctl send --agent Hung.exe 4 -9 --timeout 2000
[ "$(rc)" = 0 ] && [ "$(out)" = "result=-5" ] || fail "send 4 -9: $(rc) $(out) $(err)"
ctl stop --agent Hung.exe 0 --timeout 2000
[ "$(rc)" = 0 ] || fail "stop: exit code $(rc) ($(err))"
gone() { ctl send --agent Hung.exe 7 0 --timeout 2000; [ "$(rc)" = 2 ]; }
wait_for 30 gone || fail "the stand-in agent did not end on wm_ShutDown"
wait "$app" || fail "the stand-in agent ended with $?"
echo PASS
