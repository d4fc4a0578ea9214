#!/usr/bin/env bash
# The agent against hostile descriptor servers (the tests' fault server):
# - one that accepts and never answers: while the probe hangs the agent answers
#   its commands (state 1, probing), the probe fails after the no-progress
#   time-out and the agent lives on; probing again, a stop request ends it at
#   once;
# - one that sends a descriptor without end (no length) and one that announces
#   8 GiB: the probe is refused early and the agent lives on.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

srv=$work/srv
mkdir -p "$srv"
printf '[NewSetup]\r\nVersionNew=200\r\nStamp=7\r\n' >"$srv/Product.info"
start_faultserver "$srv"
base=http://127.0.0.1:$FAULT_PORT
start_viewer "$work/debug.txt"

state_is() { [ "$(agent_ctl send --agent Agent.exe 7)" = "result=$1" ]; }
debug_has() { tr -d '\r' <"$work/debug.txt" | grep -qF -- "$1"; }

# --- silent ---------------------------------------------------------------------------------
inst=$work/silent
install_product "$inst" "$base/silent"
"$WINE" "$inst/Agent.exe" /DELAY=0
asked() { [ "$(fault_requests /silent/Product.info)" -ge "$1" ]; }
wait_for 40 asked 1 || { agent_log "$inst" | tail -n 20; fail "silent: the descriptor was not asked for"; }
# a hung agent would leave kagentctl without an answer (it then prints 0); 1 is
# "probing", given while the probe waits
for _ in 1 2 3; do
  state_is 1 || fail "silent: the agent did not answer during the probe: $(agent_ctl send --agent Agent.exe 7)"
done
grep -q 'Download START: http.*/silent.Product.info' "$(agent_home "$inst")/X_Agent.log" || fail "silent: no probe in the log"
! grep -q 'Download END' "$(agent_home "$inst")/X_Agent.log" || fail "silent: the probe ended before the commands were sent"
# the no-progress time-out (30 s) ends the probe; the agent goes on
wait_for 60 debug_has "DownloadFile: Product.info --- Download stalled (no progress for 30 s)" \
  || fail "silent: the probe did not stall out"
wait_for 10 state_is 0 || fail "silent: the agent does not answer after the probe: $(agent_ctl send --agent Agent.exe 7)"
grep -q 'Download END' "$(agent_home "$inst")/X_Agent.log" || fail "silent: the probe's end is not in the log"
echo "silent: the agent answered during the probe; the probe stalled out after 30 s"

# probing again (31), the agent is stopped while the probe hangs
agent_ctl send --agent Agent.exe 31 0 >/dev/null
wait_for 20 asked 2 || fail "silent: no second probe"
state_is 1 || fail "silent: the agent did not answer during the second probe"
agent_ctl stop --agent Agent.exe 0 >/dev/null
# well within the no-progress time-out: the stop request ended the probe
wait_for 10 agent_gone || fail "silent: the stop request did not end the agent"
debug_has "DownloadFile: Download Aborted" || fail "silent: the probe was not aborted"
echo "silent: a stop request ended the agent during a probe"

# --- endless and huge descriptors -----------------------------------------------------------
for c in "endless|Product.info --- Download incomplete (the server did not report the file size)" \
         "huge|Product.info --- Download too large (more than 65536 bytes)"; do
  mode=${c%%|*} text=${c#*|}
  inst=$work/$mode
  install_product "$inst" "$base/$mode"
  "$WINE" "$inst/Agent.exe" /DELAY=0
  wait_for 40 debug_has "DownloadFile: $text" \
    || { agent_log "$inst" | tail -n 20; fail "$mode: the descriptor was not refused"; }
  [ "$(fault_requests "/$mode/Product.info")" -ge 1 ] || fail "$mode: the descriptor was not asked for"
  wait_for 10 state_is 0 || fail "$mode: the agent does not answer after the probe"
  ! grep -q 'PerformAutoUpdate() - START' "$(agent_home "$inst")/X_Agent.log" || fail "$mode: the descriptor's offer was taken"
  agent_ctl stop --agent Agent.exe 0 >/dev/null
  wait_for 10 agent_gone || fail "$mode: the agent did not end"
  echo "$mode: the descriptor was refused ($text); the agent lived on"
done

kill "$VIEWER_PID" 2>/dev/null
echo PASS
