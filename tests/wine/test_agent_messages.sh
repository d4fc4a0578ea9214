#!/usr/bin/env bash
# The plain auto-update program starts its resident X_ copy and forwards its
# switches to it as window messages: /WM_MSG= registers a window for
# notifications, /TEST= asks for an update cycle, /STOP= ends the copy, which
# then deletes itself. Both write the agent log. The copy and the log lie in
# the agent's own folder under the user's local application data; nothing is
# written beside the installed program.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
e2e_workdir

make_setup "$work/Agent.exe" "$work/files" "" --agent Agent.exe --agent-program --agent-log
home=$(agent_home "$work")
before=$(ls "$work")
xclass=.AutoUpdate.X_Agent
x_running() { "$WINE" "$build/kwinctl.exe" send --class "$xclass" --msg 0 >/dev/null 2>&1; }
x_gone() { ! x_running; }
# the X_ copy removes itself once it has ended: by its batch, or, run
# elevated, through the system at the next restart
x_file_gone() {
  if tr -d '\r' <"$home/X_Agent.log" | grep -q 'Removed at the next restart: .*X_Agent.exe'; then
    removed_at_restart "$(basename "$home")\\X_Agent.exe"
  else
    [ ! -e "$home/X_Agent.exe" ]
  fi
}

# an outside window that listens for notifications (message 2024)
"$WINE" "$build/kwinctl.exe" listen --ready "$(winpath "$work/listen.txt")" --out "$(winpath "$work/notes.txt")" \
  --msg 2024 --for 120000 &
wait_for 20 test -s "$work/listen.txt" || fail "listener did not start"
read -r listener _ <"$work/listen.txt"

start_viewer "$work/debug.txt"
# Started elevated (as Wine starts every program, with the full token) and with
# no shell whose token it could start the copy with (Wine has no shell window),
# the plain program writes no X_ copy into the user's folder, starts nothing,
# and says why in the agent log and in a debug line
"$WINE" "$work/Agent.exe" || fail "the elevated plain program failed"
[ ! -e "$home/X_Agent.exe" ] || fail "the elevated plain program wrote the X_ copy into the user's folder"
x_running && fail "the elevated plain program started the X_ copy"
[ "$(ls "$home")" = "X_Agent.log" ] || fail "the elevated plain program wrote into the user's folder: $(ls "$home")"
elevated_line='Elevated: the X_ copy is neither written nor started (no shell window): it runs as the user from the next logon'
grep -qF "$elevated_line" <(tr -d '\r' <"$home/X_Agent.log") || fail "no agent log line on the X_ copy not started"
wait_for 10 grep -qF "$elevated_line" "$work/debug.txt" || fail "no debug line on the X_ copy not started"

# with the user's unelevated shell there, it makes the copy and starts it
# with the shell's token (Wine runs it elevated all the same)
start_user_shell "$work/shell.txt"
"$WINE" "$work/Agent.exe"
[ -f "$home/X_Agent.exe" ] || fail "no X_ copy made in the agent's own folder"
wait_for 30 x_running || fail "the X_ copy does not run"

"$WINE" "$work/Agent.exe" "/WM_MSG=$listener:2024"
wait_for 20 grep -q '^51 1125' "$work/notes.txt" || fail "no notifications after /WM_MSG="
grep -Eq '^50 [1-9][0-9]*' "$work/notes.txt" || fail "notification 50 without the agent's window"

# /TEST=0 asks for one cycle (notifications 40 1 and 40 2 once it has probed)
# and nothing else: ticks go on after it, and the X_ copy still runs
"$WINE" "$work/Agent.exe" /TEST=0
wait_for 30 grep -q '^40 2' "$work/notes.txt" || fail "/TEST=0 did not start an update cycle"
mark=$(debug_mark "$work/debug.txt")
wait_for 30 ticked "$work/debug.txt" "$mark" 3 || fail "the agent's timer stopped after /TEST=0"
x_running || fail "/TEST=0 ended the agent"

"$WINE" "$work/Agent.exe" /STOP=1
wait_for 30 x_gone || fail "/STOP=1 did not end the agent"
wait_for 20 grep -q '^43 0' "$work/notes.txt" || fail "no end-of-loop notification"
# the X_ copy deletes itself once it has ended
wait_for 30 x_file_gone || fail "the X_ copy did not delete itself"

log=$(tr -d '\r' <"$home/X_Agent.log")
[ "$(ls "$work" | grep -v -e '^debug.txt$' -e '^notes.txt$' -e '^listen.txt$' -e '^shell.txt$')" = "$before" ] \
  || fail "the agent wrote beside the installed program: $(ls "$work")"
echo "$log" | tail -n 30
grep -q '   === START === .*\\Agent.exe$' <<<"$log" || fail "no start line of the plain program in the agent log"
grep -q ' X === START === .*\\AppData\\Local\\Kelpix\\Agent\.[0-9a-f]\{8\}\\X_Agent.exe$' <<<"$log" \
  || fail "no start line of the X_ copy (in the agent's own folder) in the agent log"
grep -q 'PostProcessMessage(wm_LocalMsg) to: .*X_Agent.exe - :'"$listener"':2024:' <<<"$log" || fail "no wm_LocalMsg line"
grep -q 'PostProcessMessage(wm_AgentMsg) to: .*X_Agent.exe - AU_PerformUpdateCycle (0)' <<<"$log" \
  || fail "no wm_AgentMsg line"
grep -q 'PostProcessMessage(wm_ShutDown) to: .*X_Agent.exe' <<<"$log" || fail "no wm_ShutDown line"
grep -Eq '^[0-9]{2}.[0-9]{2}.[0-9]{2} [0-9]{2}.[0-9]{2}.[0-9]{2} [ 0-9]{5}' <<<"$log" || fail "log line layout"
grep -q "Elevated: the X_ copy was started with the shell's token, as the user" <<<"$log" \
  || fail "the elevated program did not start the X_ copy with the shell's token"
kill "$VIEWER_PID" 2>/dev/null
echo PASS
