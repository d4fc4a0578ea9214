#!/usr/bin/env bash
# Shut-down methods of an update: "Don't Shut Down" leaves the product running
# and restarts nothing even with RestartProcess; "Using WM_QUIT" ends it (its
# exit code is the message's wParam); an update whose program lies outside the
# installed folders is refused before anything is closed, and that program
# keeps running. A quit
# countdown is pending all along, so the agent does not restart itself.
set -u
build=$1
source "$(dirname "$0")/agent_lib.sh"
agent_workdir

pub=$work/pub inst=$work/inst other=$work/elsewhere
mkdir -p "$pub" "$other"
PROBE_INTERVAL=-1 install_product "$inst" "$(winpath "$pub")"
cp "$build/ktestapp.exe" "$other/Product.exe"
make_update "$pub/Update.exe" "$work/record.txt"

"$WINE" "$inst/Agent.exe"
wait_for 30 agent_runs || fail "no agent"
# with a quit countdown pending, a successful update does not restart the agent
agent_ctl send --agent Agent.exe 30 100000 >/dev/null
updates() { local n; n=$(grep -c 'PerformAutoUpdate() - END    Result=TRUE' "$(agent_home "$inst")/X_Agent.log" 2>/dev/null); echo "${n:-0}"; }
more_than() { [ "$(updates)" -gt "$1" ]; }
# update VERSION STAMP KEY=VALUE...: one update offered, asked for and installed
update() {
  local before; before=$(updates)
  publish "$pub" "$(winpath "$pub")" "$@"
  agent_ctl send --agent Agent.exe 31 0 >/dev/null
  wait_for 60 more_than "$before" || { agent_log "$inst" | tail -n 20; fail "no update"; }
}

"$WINE" "$inst/Product.exe" --ready "$(winpath "$work/p1.txt")" &
p1=$!
wait_for 20 test -s "$work/p1.txt" || fail "the product did not start"
update 200 11 "ShutDownMethod=Don't Shut Down" "RestartProcess=1" "RunningProcess=$(winpath "$inst/Product.exe")"
kill -0 "$p1" 2>/dev/null || fail "Don't Shut Down ended the product"
grep -q "Method: Don't Shut Down" "$(agent_home "$inst")/X_Agent.log" || fail "no shut-down line"

update 201 12 "ShutDownMethod=Using WM_QUIT" "RunningProcess=$(winpath "$inst/Product.exe")"
wait "$p1"
rc=$?
[ "$rc" = 15 ] || fail "the product did not end by WM_QUIT (exit $rc)"
product_gone || fail "the product was started again without RestartProcess"

"$WINE" "$other/Product.exe" --ready "$(winpath "$work/p2.txt")" &
p2=$!
wait_for 20 test -s "$work/p2.txt" || fail "the other program did not start"
publish "$pub" "$(winpath "$pub")" 202 13 "ShutDownMethod=Using Terminate Process" \
  "RunningProcess=$(winpath "$other/Product.exe")"
agent_ctl send --agent Agent.exe 31 0 >/dev/null
wait_for 60 grep -q 'Update refused: RunningProcess .*elsewhere\\Product.exe lies outside the installed folders' \
  "$(agent_home "$inst")/X_Agent.log" || { agent_log "$inst" | tail -n 20; fail "an update for a program outside the installed folders was not refused"; }
kill -0 "$p2" 2>/dev/null || fail "a program outside the installed folders was terminated"
[ "$(ini_value "$inst/Product.original" VersionOriginal)" = 201 ] || fail "a refused update wrote its version"
! grep -q '\.\. WinExec - ' "$(agent_home "$inst")/X_Agent.log" || fail "the agent restarted with a quit countdown pending"
[ "$(agent_log "$inst" | grep -c ' X === START ===')" = 1 ] || fail "a second agent started"

"$WINE" "$build/kwinctl.exe" send --class KTAppMain --msg 16 >/dev/null 2>&1
agent_ctl stop --agent Agent.exe 0 >/dev/null
echo PASS
